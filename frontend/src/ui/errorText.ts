// The text shown for a caught failure.
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
