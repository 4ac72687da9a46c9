// @vitest-environment happy-dom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { deferred, installScriptedHost, type ScriptedHost } from "../../tests/support/scriptedHost";
import type { OcrStatus, SetupProgress } from "../hostApi";
import { OcrEngineProvider } from "./OcrEngineProvider";
import { INITIAL_OCR_STATUS, useOcrEngine, type OcrEngineState } from "./ocrEngineState";

const READY: OcrStatus = {
  ...INITIAL_OCR_STATUS,
  ready: true,
  ocr_ready: true,
  message: "Local OCR engine is ready",
  venv_ready: true,
  rapid_ready: true,
};

function progress(state: SetupProgress["state"], percent: number, message = `${state} ${percent}`): SetupProgress {
  return { phase: "models", message, percent, state, bytes_downloaded: null, bytes_total: null, detail: null };
}

let host: ScriptedHost;
let renders = 0;
let engine: OcrEngineState;

function Probe() {
  renders += 1;
  engine = useOcrEngine();
  return null;
}

// Lets answers already given by the fake host reach the provider.
const settle = () => act(async () => {});
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

async function mount(status?: OcrStatus) {
  if (status) host.answer("local_ocr_status", () => status);
  const view = render(
    <OcrEngineProvider>
      <Probe />
    </OcrEngineProvider>,
  );
  await settle();
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  host = installScriptedHost();
  renders = 0;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeFakeHost();
});

describe("engine status: what readers see", () => {
  it("shows the engine's starting values before any answer, and outside a provider", async () => {
    const starting = {
      ready: false,
      sidecarReady: false,
      ocrReady: false,
      message: "Starting local OCR engine",
      model: "PP-OCRv5 mobile",
      runtime: "RapidOCR via ONNXRuntime",
      ocrProvider: "rapid",
      ocrModelType: "mobile",
      url: "http://127.0.0.1:18930",
      setupProgress: null,
    };
    host.answer("local_ocr_status", () => new Promise(() => {}));
    await mount();
    expect(engine).toMatchObject(starting);

    cleanup();
    render(<Probe />);
    expect(engine).toMatchObject(starting);
    await expect(
      Promise.all([engine.installLama(), engine.setOcrProvider("paddle"), engine.retrySetup()]),
    ).resolves.toEqual([undefined, undefined, undefined]);
    expect(host.calls.filter(([command]) => command !== "local_ocr_status")).toEqual([]);
  });

  it.each([
    [
      "a ready engine",
      READY,
      { ready: true, sidecarReady: true, ocrReady: true, message: "Local OCR engine is ready" },
    ],
    [
      "a server whose recogniser is not ready",
      { ...READY, ocr_ready: false },
      { ready: false, sidecarReady: true, ocrReady: false },
    ],
    [
      "the paddle engine with the eraser",
      { ...READY, ocr_provider: "paddle", ocr_model_type: "server", paddle_ready: true, lama_ready: true },
      { ocrProvider: "paddle", ocrModelType: "server", paddleReady: true, lamaReady: true },
    ],
  ] as const)("maps %s", async (_label, status, expected) => {
    await mount(status as OcrStatus);
    expect(engine).toMatchObject(expected);
  });

  it("shows a failed poll as unavailable and keeps every other field", async () => {
    await mount({ ...READY, lama_ready: true, ocr_provider: "paddle" });
    host.answer("local_ocr_status", () => Promise.reject("Command local_ocr_status not found"));
    await act(() => engine.refresh());
    expect(engine).toMatchObject({
      ready: false,
      sidecarReady: false,
      ocrReady: false,
      message: "Local OCR unavailable: Command local_ocr_status not found",
      lamaReady: true,
      ocrProvider: "paddle",
      venvReady: true,
    });
  });
});

describe("engine status: order of answers", () => {
  it("applies a failed poll to the status current when the failure arrives", async () => {
    const poll = deferred<OcrStatus>();
    host.answer("local_ocr_status", () => poll.promise);
    await mount();
    act(() => host.emit("local-ocr-status", { ...READY, lama_ready: true, model: "PP-OCRv5 server" }));
    poll.reject("connection refused");
    await settle();
    expect(engine).toMatchObject({
      ready: false,
      lamaReady: true,
      model: "PP-OCRv5 server",
      message: "Local OCR unavailable: connection refused",
    });
  });

  it("lets the answer that arrives last win, whatever order the calls went out in", async () => {
    const answers = [deferred<OcrStatus>(), deferred<OcrStatus>()];
    let next = 0;
    host.answer("local_ocr_status", () => answers[next++]?.promise ?? new Promise(() => {}));
    await mount();
    const second = engine.refresh();
    answers[1].resolve({ ...READY, message: "second call" });
    await settle();
    answers[0].resolve({ ...READY, message: "first call" });
    await act(() => second);
    expect(engine.message).toBe("first call");
  });

  it("polls every 5 s without waiting for earlier answers, and stops when unmounted", async () => {
    host.answer("local_ocr_status", () => new Promise(() => {}));
    const view = await mount();
    expect(host.callsOf("local_ocr_status")).toHaveLength(1);
    await advance(4_999);
    expect(host.callsOf("local_ocr_status")).toHaveLength(1);
    await advance(1);
    await advance(5_000);
    expect(host.callsOf("local_ocr_status")).toHaveLength(3);
    expect([host.listenerCount("setup-progress"), host.listenerCount("local-ocr-status")]).toEqual([1, 1]);
    view.unmount();
    await advance(20_000);
    expect(host.callsOf("local_ocr_status")).toHaveLength(3);
    expect([host.listenerCount("setup-progress"), host.listenerCount("local-ocr-status")]).toEqual([0, 0]);
  });

  it("takes each status event whole", async () => {
    await mount(READY);
    act(() => host.emit("local-ocr-status", { ...INITIAL_OCR_STATUS, message: "Restarting local OCR engine" }));
    expect(engine).toMatchObject({ ready: false, venvReady: false, message: "Restarting local OCR engine" });
  });
});

describe("engine status: setup progress", () => {
  it.each([
    ["ready at 55 %", progress("ready", 55), null],
    ["running at 100 %", progress("running", 100), null],
    ["downloading at 99 %", progress("downloading", 99), "downloading 99"],
    ["failed", progress("failed", 0), "failed 0"],
  ])("%s: 2 s later shows %s", async (_label, payload, after) => {
    await mount(READY);
    act(() => host.emit("setup-progress", payload));
    expect(engine.setupProgress).toEqual(payload);
    await advance(1_999);
    expect(engine.setupProgress).toEqual(payload);
    await advance(1);
    expect(engine.setupProgress?.message ?? null).toBe(after);
  });

  it("clears a newer payload when an earlier stage's timer fires, and keeps it blank until the next", async () => {
    await mount(READY);
    act(() => host.emit("setup-progress", progress("ready", 100, "runtime ready")));
    await advance(500);
    act(() => host.emit("setup-progress", progress("running", 10, "venv")));
    await advance(1_500);
    expect(engine.setupProgress).toBeNull();
    await advance(10_000);
    expect(engine.setupProgress).toBeNull();
    act(() => host.emit("setup-progress", progress("running", 20, "venv again")));
    expect(engine.setupProgress?.message).toBe("venv again");
  });

  it("never lets an earlier stage's timer wipe a failure, which carries the only Retry", async () => {
    await mount(READY);
    act(() => host.emit("setup-progress", progress("ready", 100, "runtime ready")));
    await advance(500);
    act(() => host.emit("setup-progress", progress("failed", 0, "Failed to create venv")));
    await advance(5_000);
    expect(engine.setupProgress?.message).toBe("Failed to create venv");
    act(() => host.emit("setup-progress", progress("running", 5, "next")));
    expect(engine.setupProgress?.message).toBe("next");
  });
});

describe("engine status: actions", () => {
  it.each([
    ["the eraser is installed", { ...READY, lama_ready: true }, "install_lama", 0],
    ["the eraser is missing", READY, "install_lama", 1],
  ])("installLama when %s calls install_lama %i times", async (_label, status, command, times) => {
    host.answer("install_lama", () => null);
    await mount(status);
    const polls = host.callsOf("local_ocr_status").length;
    await act(() => engine.installLama());
    expect(host.callsOf(command)).toHaveLength(times);
    expect(host.callsOf("local_ocr_status")).toHaveLength(polls + times);
  });

  it.each([
    ["ocrProvider rapid and ready", READY, 0],
    ["the engine not ready", { ...READY, ready: false, ocr_ready: false }, 1],
    ["only the server up", { ...READY, ocr_ready: false }, 1],
    ["the paddle engine in use", { ...READY, ocr_provider: "paddle" }, 1],
  ] as const)("setOcrProvider('rapid') with %s calls set_ocr_provider %i times", async (_label, status, times) => {
    host.answer("set_ocr_provider", () => null);
    await mount(status as OcrStatus);
    const polls = host.callsOf("local_ocr_status").length;
    await act(() => engine.setOcrProvider("rapid"));
    expect(host.callsOf("set_ocr_provider")).toEqual(Array(times).fill({ provider: "rapid" }));
    expect(host.callsOf("local_ocr_status")).toHaveLength(polls + times);
  });

  it.each([
    ["installLama", "install_lama", "OCR engine is not set up yet. Please wait for initial setup to complete."],
    ["setOcrProvider", "set_ocr_provider", "Unsupported OCR provider: tesseract"],
    ["retrySetup", "retry_ocr_setup", "Command retry_ocr_setup not found"],
  ] as const)("%s fails with the host's text and refreshes nothing", async (action, command, text) => {
    host.answer(command, () => Promise.reject(text));
    await mount({ ...READY, ready: false });
    act(() => host.emit("setup-progress", progress("failed", 0)));
    const polls = host.callsOf("local_ocr_status").length;
    const run = action === "setOcrProvider" ? engine.setOcrProvider("tesseract") : engine[action]();
    await act(() => expect(run).rejects.toThrow(new Error(text)));
    expect(host.callsOf("local_ocr_status")).toHaveLength(polls);
    expect(engine.setupProgress === null).toBe(action === "retrySetup");
  });

  it("retrySetup clears the progress before it calls, then refreshes", async () => {
    const retry = deferred<null>();
    host.answer("retry_ocr_setup", () => retry.promise);
    await mount(READY);
    act(() => host.emit("setup-progress", progress("failed", 0)));
    let done: Promise<void> = Promise.resolve();
    act(() => void (done = engine.retrySetup()));
    expect(engine.setupProgress).toBeNull();
    const polls = host.callsOf("local_ocr_status").length;
    retry.resolve(null);
    await act(() => done);
    expect(host.callsOf("local_ocr_status")).toHaveLength(polls + 1);
  });

  it("runs one eraser install at a time, also across a flip of the eraser flag", async () => {
    const install = deferred<null>();
    host.answer("install_lama", () => install.promise);
    await mount(READY);
    const first = engine.installLama();
    const again = engine.installLama();
    act(() => host.emit("local-ocr-status", { ...READY, lama_ready: true }));
    act(() => host.emit("local-ocr-status", READY));
    const afterFlip = engine.installLama();
    expect(host.callsOf("install_lama")).toHaveLength(1);
    install.resolve(null);
    await act(() => Promise.all([first, again, afterFlip]));
    await act(() => engine.installLama());
    expect(host.callsOf("install_lama")).toHaveLength(2);
  });

  it("keeps the actions' identities until a field they read changes", async () => {
    await mount(READY);
    const before = { ...engine };
    act(() => host.emit("local-ocr-status", { ...READY, message: "still ready" }));
    expect(renders).toBeGreaterThan(1);
    expect([engine.refresh, engine.installLama, engine.setOcrProvider, engine.retrySetup]).toEqual([
      before.refresh,
      before.installLama,
      before.setOcrProvider,
      before.retrySetup,
    ]);
    act(() => host.emit("local-ocr-status", { ...READY, lama_ready: true, ocr_ready: false }));
    expect(engine.installLama).not.toBe(before.installLama);
    expect(engine.setOcrProvider).not.toBe(before.setOcrProvider);
    expect([engine.refresh, engine.retrySetup]).toEqual([before.refresh, before.retrySetup]);
  });
});
