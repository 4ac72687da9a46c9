// The one way the front end reaches the desktop host: named commands with one JSON object of
// arguments, and events from the host. The host injects its entry as a global object into the
// app's own page only.

export interface HostEvent<T> {
  event: string;
  payload: T;
}

interface HostEntry {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): () => void;
}

declare global {
  interface Window {
    __VELLUMORIX_HOST__?: HostEntry;
  }
}

export const HOST_UNAVAILABLE = "The Vellumorix desktop host is not available";

function hostEntry(): HostEntry | undefined {
  return typeof window === "undefined" ? undefined : window.__VELLUMORIX_HOST__;
}

export function isHostAvailable(): boolean {
  return hostEntry() !== undefined;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Resolves with the command's JSON result; rejects with the host's error text, always a string.
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = hostEntry();
  if (!host) throw HOST_UNAVAILABLE;
  try {
    return (await host.invoke(command, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

// Calls `handler` with each payload of the event from now on; returns the function that stops
// listening. Events sent before the call are not delivered.
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  const host = hostEntry();
  if (!host) return () => {};
  return host.listen(event, (received) => handler(received.payload as T));
}
