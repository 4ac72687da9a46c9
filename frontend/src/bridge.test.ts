import { afterEach, describe, expect, expectTypeOf, it } from "vitest";
import { installFakeHost, removeFakeHost } from "../tests/support/fakeHost";
import { HOST_UNAVAILABLE, invoke, listen } from "./bridge";
import type { HistoryFile, OcrStatus, SetupProgress } from "./hostApi";

afterEach(removeFakeHost);

const progress: SetupProgress = {
  phase: "models",
  message: "Downloading models",
  percent: 7,
  state: "downloading",
  bytes_downloaded: 70,
  bytes_total: 1000,
  detail: null,
};

describe("bridge", () => {
  it("rejects with an Error when no host is present", async () => {
    await expect(invoke("local_ocr_status")).rejects.toEqual(new Error(HOST_UNAVAILABLE));
  });

  it("passes the command and arguments and resolves with the result", async () => {
    const calls: unknown[] = [];
    installFakeHost({
      invoke: async (command, args) => {
        calls.push([command, args]);
        return null;
      },
    });
    await expect(invoke("open_file", { path: "/tmp/a.pptx" })).resolves.toBeNull();
    await invoke("local_ocr_status");
    expect(calls).toEqual([
      ["open_file", { path: "/tmp/a.pptx" }],
      ["local_ocr_status", {}],
    ]);
  });

  it.each([
    ["a text", "File not found: /x", "File not found: /x"],
    ["an Error", new Error("boom"), "boom"],
    ["an object", { code: 5 }, "[object Object]"],
  ])("turns a rejection with %s into an Error with the text", async (_label, rejection, text) => {
    installFakeHost({ invoke: () => Promise.reject(rejection) });
    const failure = await invoke("open_file", { path: "x" }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
  });

  it("hands listeners the payload and stops on unlisten", () => {
    const handlers = new Set<(event: { event: string; payload: unknown }) => void>();
    installFakeHost({
      listen: (_event, handler) => {
        handlers.add(handler);
        return () => handlers.delete(handler);
      },
    });
    const seen: SetupProgress[] = [];
    const stop = listen("setup-progress", (payload) => seen.push(payload));
    handlers.forEach((h) => h({ event: "setup-progress", payload: progress }));
    stop();
    handlers.forEach((h) => h({ event: "setup-progress", payload: { ...progress, percent: 8 } }));
    expect(seen).toEqual([progress]);
  });

  // Checked by the compiler (npm run lint runs tsc), never called: each marked line must fail
  // to compile, and the others must compile.
  it("lets the compiler check command names, arguments, results and payloads", () => {
    function unused() {
      expectTypeOf(invoke("local_ocr_status")).resolves.toEqualTypeOf<OcrStatus>();
      expectTypeOf(invoke("list_history_files")).resolves.toEqualTypeOf<HistoryFile[]>();
      expectTypeOf(invoke("get_history_directory", { historyDir: null })).resolves.toEqualTypeOf<string>();
      expectTypeOf(
        invoke("save_history_file", { sourcePath: "/a.pptx", sourceKind: "pdf" }),
      ).resolves.toEqualTypeOf<HistoryFile>();
      listen("local-ocr-status", (status) => expectTypeOf(status).toEqualTypeOf<OcrStatus>());

      // @ts-expect-error: no such command
      void invoke("local_ocr_stats");
      // @ts-expect-error: open_file needs its path
      void invoke("open_file");
      // @ts-expect-error: a misspelt argument key
      void invoke("open_file", { pth: "/a.pptx" });
      // @ts-expect-error: an argument of the wrong type
      void invoke("set_ocr_provider", { provider: 1 });
      // @ts-expect-error: a source kind the host does not know
      void invoke("save_history_file", { sourcePath: "/a.pptx", sourceKind: "video" });
      // @ts-expect-error: a command without arguments takes none
      void invoke("retry_ocr_setup", { force: true });
      // @ts-expect-error: an erasure mode that does not exist
      void invoke("local_ocr_recognize", { file: "", filename: "a.png", erasureMode: "fast" });
      // @ts-expect-error: no such event
      listen("setup-progres", () => {});
    }
    expect(unused).toBeTypeOf("function");
  });
});
