import type { CommandArgs, CommandName, CommandResult, EventName, HostEvents } from "./hostApi";

// The one way the front end reaches the desktop host: named commands with one JSON object of
// arguments, and events from the host. The host injects its entry as a global object into the
// app's own page only, and this is the only module that touches it.

interface HostEvent<T> {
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

// The host rejects with a bare text; callers get one Error carrying that text unchanged.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

// Commands whose arguments may all be left out can be called without an object.
type ArgsParameter<C extends CommandName> =
  Record<never, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

// Resolves with the command's JSON result; every failure, the host's or a missing host, rejects
// with an Error whose message is the text to show.
export async function invoke<C extends CommandName>(
  command: C,
  ...[args]: ArgsParameter<C>
): Promise<CommandResult<C>> {
  const host = hostEntry();
  if (!host) throw new Error(HOST_UNAVAILABLE);
  try {
    return (await host.invoke(command, args ?? {})) as CommandResult<C>;
  } catch (reason) {
    throw asError(reason);
  }
}

// Calls `handler` with each payload of the event from now on; returns the function that stops
// listening. An event's first listener also gets, in order, what the host had of it before the page
// listened to it (a start-up step that failed while the window opened).
export function listen<E extends EventName>(event: E, handler: (payload: HostEvents[E]) => void): () => void {
  const host = hostEntry();
  if (!host) return () => {};
  return host.listen(event, (received) => handler(received.payload as HostEvents[E]));
}

// Opens a web address in the desktop's default browser; never fails. It follows a link into a new
// browsing context, which the host never opens itself but hands to the desktop's browser (the web
// view makes no such request for window.open, so a link it is): the fallback when the host's shell
// opener fails.
export async function openUrl(url: string): Promise<void> {
  const link = document.createElement("a");
  link.href = url;
  link.target = "_blank";
  link.rel = "noopener noreferrer";
  link.click();
}
