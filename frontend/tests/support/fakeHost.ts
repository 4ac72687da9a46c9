// Stands in for the desktop host's injected entry, the way the bridge finds it in the window.
// Only the bridge and this helper name the global.

type HostEntry = NonNullable<Window["__VELLUMORIX_HOST__"]>;

export function installFakeHost(host: Partial<HostEntry>): void {
  (globalThis as { window?: unknown }).window = { __VELLUMORIX_HOST__: host };
}

export function removeFakeHost(): void {
  delete (globalThis as { window?: unknown }).window;
}
