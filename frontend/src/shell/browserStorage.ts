// The web view's persistent key-value store. Storage that is switched off or damaged can throw on
// any access; a value that cannot be read counts as absent, so the window still starts.
export function readStoredText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Failures of writes reach the caller: the user asked for that change.
export function storeText(key: string, value: string): void {
  window.localStorage.setItem(key, value);
}

export function removeStoredText(key: string): void {
  window.localStorage.removeItem(key);
}
