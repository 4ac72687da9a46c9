// The second line of a history row: when the file was last changed and how big it is.

const KIB = 1024;
const MIB = 1024 * 1024;

// One decimal, halves rounded up, a point whatever the locale; no unit above MB.
function oneDecimal(value: number): string {
  return (Math.round(value * 10) / 10).toFixed(1);
}

export function formatFileSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${oneDecimal(bytes / KIB)} KB`;
  return `${oneDecimal(bytes / MIB)} MB`;
}

// 0 is what the host sends when it cannot read the time.
export function formatModified(time: number | null | undefined): string {
  if (!time) return "Unknown";
  return new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(new Date(time));
}
