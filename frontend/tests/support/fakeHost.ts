// Stands in for the desktop host's injected entry, the way the bridge finds it in the window.
// Only the bridge and this helper name the global. Under Node a bare window object is made; in
// a DOM environment the entry is put on the real window.

type HostEntry = NonNullable<Window["__VELLUMORIX_HOST__"]>;

const hasDom = () => typeof document !== "undefined";

export function installFakeHost(host: Partial<HostEntry>): void {
  if (hasDom()) window.__VELLUMORIX_HOST__ = host as HostEntry;
  else (globalThis as { window?: unknown }).window = { __VELLUMORIX_HOST__: host };
}

export function removeFakeHost(): void {
  if (hasDom()) delete window.__VELLUMORIX_HOST__;
  else delete (globalThis as { window?: unknown }).window;
}
