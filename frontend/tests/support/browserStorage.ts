// Stand-ins for the web view's local storage and its colour-scheme query, for tests in a DOM
// environment. The storage records every write and removal; a broken one throws on any access,
// as a web view with storage switched off does.

export interface FakeStorage {
  entries: Map<string, string>;
  log: string[];
}

export function installStorage(initial: Record<string, string> = {}, broken = false): FakeStorage {
  const entries = new Map(Object.entries(initial));
  const log: string[] = [];
  const storage = {
    getItem: (key: string) => entries.get(key) ?? null,
    setItem: (key: string, value: string) => {
      log.push(`set ${key}=${value}`);
      entries.set(key, String(value));
    },
    removeItem: (key: string) => {
      log.push(`remove ${key}`);
      entries.delete(key);
    },
  };
  Object.defineProperty(window, "localStorage", {
    configurable: true,
    get: () => {
      if (broken) throw new DOMException("The operation is insecure.", "SecurityError");
      return storage;
    },
  });
  return { entries, log };
}

export interface FakeColorScheme {
  setDark(dark: boolean): void;
  listeners(): number;
}

export function installColorScheme(dark: boolean): FakeColorScheme {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    setDark(value) {
      dark = value;
      listeners.forEach((listener) => listener());
    },
    listeners: () => listeners.size,
  };
}
