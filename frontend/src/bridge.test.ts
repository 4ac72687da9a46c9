import { afterEach, describe, expect, it } from "vitest";
import { HOST_UNAVAILABLE, invoke, listen } from "./bridge";

type Host = NonNullable<Window["__VELLUMORIX_HOST__"]>;

function installHost(host: Partial<Host>) {
  (globalThis as { window?: unknown }).window = { __VELLUMORIX_HOST__: host };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("bridge", () => {
  it("rejects with a text when no host is present", async () => {
    await expect(invoke("local_ocr_status")).rejects.toBe(HOST_UNAVAILABLE);
  });

  it("passes the command and arguments and resolves with the result", async () => {
    const calls: unknown[] = [];
    installHost({
      invoke: async (command, args) => {
        calls.push([command, args]);
        return null;
      },
    });
    await expect(invoke("open_file", { path: "/tmp/a.pptx" })).resolves.toBeNull();
    expect(calls).toEqual([["open_file", { path: "/tmp/a.pptx" }]]);
  });

  it.each([
    ["a text", "File not found: /x", "File not found: /x"],
    ["an Error", new Error("boom"), "boom"],
    ["an object", { code: 5 }, "[object Object]"],
  ])("turns a rejection with %s into a text", async (_label, rejection, text) => {
    installHost({ invoke: () => Promise.reject(rejection) });
    await expect(invoke("open_file", { path: "x" })).rejects.toBe(text);
  });

  it("hands listeners the payload and stops on unlisten", () => {
    const handlers = new Set<(event: { event: string; payload: unknown }) => void>();
    installHost({
      listen: (_event, handler) => {
        handlers.add(handler);
        return () => handlers.delete(handler);
      },
    });
    const seen: unknown[] = [];
    const stop = listen<number>("setup-progress", (payload) => seen.push(payload));
    handlers.forEach((h) => h({ event: "setup-progress", payload: 7 }));
    stop();
    handlers.forEach((h) => h({ event: "setup-progress", payload: 8 }));
    expect(seen).toEqual([7]);
  });
});
