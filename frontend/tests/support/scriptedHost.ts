import { installFakeHost } from "./fakeHost";

// A fake host whose answers a test scripts per command and whose events it sends by hand. A
// command without an answer rejects the way the real host does for a command it does not know.

type Answer = (args: Record<string, unknown>) => unknown;

export interface ScriptedHost {
  calls: [string, Record<string, unknown>][];
  callsOf(command: string): Record<string, unknown>[];
  answer(command: string, answer: Answer): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installScriptedHost(answers: Record<string, Answer> = {}): ScriptedHost {
  const table = new Map(Object.entries(answers));
  const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  const calls: [string, Record<string, unknown>][] = [];
  installFakeHost({
    invoke: async (command, args) => {
      calls.push([command, args]);
      const answer = table.get(command);
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    },
    listen: (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  });
  return {
    calls,
    callsOf: (command) => calls.filter(([name]) => name === command).map(([, args]) => args),
    answer: (command, answer) => table.set(command, answer),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler({ event, payload })),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}

// A promise with its resolve and reject at hand, for answers a test releases in its own order.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
