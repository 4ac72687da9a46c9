// @vitest-environment happy-dom
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBrowserFakes } from "../../tests/support/browserFakes";
import { installStorage } from "../../tests/support/browserStorage";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { pngFile } from "../../tests/support/png";
import { openPptx } from "../../tests/support/pptxReader";
import { deferred, type ScriptedHost } from "../../tests/support/scriptedHost";
import {
  button,
  CACHE,
  footer,
  goTo,
  headerStatus,
  image,
  installWorkspaceHost,
  mountWorkspace,
  pick,
  queryButton,
  READY,
  settle,
  stubObjectUrls,
} from "../../tests/support/workspaceHarness";
import type { SetupProgress } from "../hostApi";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn() } }));

let host: ScriptedHost;
// Every toast in the order shown, as [kind, text].
let shown: [string, unknown][];

const commands = () => host.calls.map(([command]) => command).filter((command) => command !== "local_ocr_status");
const slides = (count: number) => Array.from({ length: count }, (_, i) => pngFile(`slide${i + 1}.png`, 64, 36));
const dot = () => screen.getByTestId("engine-status").firstElementChild!.className;

async function loadAndConvert(files: File[], path = "/workspace/images") {
  mountWorkspace(path);
  await settle();
  await pick(files);
  fireEvent.click(button("Convert to PowerPoint"));
  await settle();
}

beforeEach(() => {
  installBrowserFakes();
  installStorage();
  host = installWorkspaceHost();
  stubObjectUrls();
  shown = [];
  for (const kind of ["error", "success", "warning"] as const) {
    vi.mocked(toast[kind]).mockImplementation((text) => shown.push([kind, text]));
  }
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(Date, "now").mockReturnValue(1765950000123);
});

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("converting", () => {
  it("shows the first file's recognition at once, then caches the package and saves it to history", async () => {
    const firstAnswer = deferred<unknown>();
    host.answer("local_ocr_recognize", () => firstAnswer.promise);
    host.answer("plugin:fs|exists", () => false);
    await loadAndConvert(slides(3));
    expect(headerStatus()).toBe("Recognizing text 1/3");
    expect(footer()).toBe("1 / 3Recognizing text 1/3");
    expect(queryButton("Convert to PowerPoint")).toBeNull();
    expect(queryButton("Clear imported files")).toBeNull();
    expect(queryButton("Next slide")).toBeNull();

    host.answer("local_ocr_recognize", () => ({ status: "ok", pages: [{ lines: [] }] }));
    firstAnswer.resolve({ status: "ok", pages: [{ lines: [] }] });
    await vi.waitFor(() => expect(shown).toEqual([["success", "Converted 3 slides"]]));

    const path = `${CACHE}/pptx/desktop-beta-1765950000123.pptx`;
    expect(commands()).toEqual([
      "local_ocr_recognize",
      "local_ocr_recognize",
      "local_ocr_recognize",
      "plugin:path|resolve_directory",
      "plugin:fs|exists",
      "plugin:fs|mkdir",
      "plugin:fs|write_file",
      "save_history_file",
    ]);
    expect(host.callsOf("local_ocr_recognize").map(({ filename, erasureMode }) => [filename, erasureMode])).toEqual([
      ["slide1.png", "standard"],
      ["slide2.png", "standard"],
      ["slide3.png", "standard"],
    ]);
    const [written] = host.callsOf("plugin:fs|write_file");
    expect(written.path).toBe(path);
    const deck = await openPptx(written.data as Blob);
    expect(deck.names.filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name))).toHaveLength(3);
    expect(host.callsOf("save_history_file")).toEqual([{ sourcePath: path, historyDir: null, sourceKind: "images" }]);

    expect(headerStatus()).toBe("PowerPoint is ready");
    expect(footer()).toBe("1 / 3PowerPoint is ready");
    expect(screen.getAllByText("PowerPoint is ready")).toHaveLength(3);
    expect(queryButton("Open in Office")).toBeTruthy();
    expect(queryButton("Save As")).toBeTruthy();
    expect(queryButton("Clear imported files")).toBeTruthy();
  });

  it("says slide, not slides, for one file, and sends the loaded kind and the stored folder", async () => {
    installStorage({ "vellumorix.historyDirectory": "/data/decks" });
    mountWorkspace();
    await settle();
    await pick(slides(1));
    await goTo("/workspace/pdf");
    fireEvent.click(button("Convert to PowerPoint"));
    await vi.waitFor(() => expect(shown).toEqual([["success", "Converted 1 slide"]]));
    expect(host.callsOf("save_history_file")[0]).toMatchObject({ historyDir: "/data/decks", sourceKind: "images" });
    expect(host.callsOf("plugin:fs|mkdir")).toEqual([]);
  });

  it.each<[string, (host: ScriptedHost) => void, File[], string, number]>([
    [
      "recognition rejects for file 2 of 4",
      (host) => {
        let call = 0;
        host.answer("local_ocr_recognize", () => {
          call += 1;
          if (call === 2) throw "Local OCR sidecar is unreachable";
          return { status: "ok", pages: [{ lines: [] }] };
        });
      },
      slides(4),
      "Local OCR sidecar is unreachable",
      2,
    ],
    [
      "the engine answers without a usable result",
      (host) => host.answer("local_ocr_recognize", () => ({ status: "error" })),
      slides(2),
      "Local OCR did not return a usable result",
      1,
    ],
    [
      "an image cannot be decoded",
      () => {},
      [image("broken.png", "image/png", "not a picture")],
      "Unable to inspect image size",
      1,
    ],
    [
      "the cache refuses the file",
      (host) =>
        host.answer("plugin:fs|write_file", () => {
          throw "forbidden path: /cache/pptx/desktop-beta-1765950000123.pptx";
        }),
      slides(1),
      "forbidden path: /cache/pptx/desktop-beta-1765950000123.pptx",
      1,
    ],
  ])("when %s: the error shows, no output, no history copy", async (_label, arrange, files, text, recognized) => {
    arrange(host);
    await loadAndConvert(files);
    await vi.waitFor(() => expect(shown).toEqual([["error", text]]));
    expect(host.callsOf("local_ocr_recognize")).toHaveLength(recognized);
    expect(host.callsOf("save_history_file")).toEqual([]);
    if (!text.startsWith("forbidden")) expect(host.callsOf("plugin:fs|write_file")).toEqual([]);
    expect(headerStatus()).toBe(text);
    expect(dot()).toContain("bg-destructive");
    expect(footer()).toMatch(/^1 \/ \d+One merged PowerPoint file will be created$/);
    expect(queryButton("Open in Office")).toBeNull();
    expect(queryButton("Convert to PowerPoint")).toBeNull();
    expect(queryButton("Clear imported files")).toBeTruthy();
  });

  it.each([
    [
      "2 of 3 slides fell back",
      ["no eraser model", undefined, "out of memory"],
      [["warning", "Precise erasure was unavailable for 2 of 3 slides; standard erasure was used: no eraser model"]],
    ],
    [
      "the one slide fell back",
      ["no eraser model"],
      [["warning", "Precise erasure was unavailable for 1 of 1 slide; standard erasure was used: no eraser model"]],
    ],
    ["no slide fell back", [undefined, undefined, undefined], []],
  ])("after the success, says once when precise erasure fell back: %s", async (_label, reasons, warnings) => {
    // The server adds the reason only when precise erasure was asked for and fell back.
    let call = 0;
    host.answer("local_ocr_recognize", () => {
      const reason = reasons[call++];
      return { status: "ok", pages: [reason === undefined ? { lines: [] } : { lines: [], erasureFallback: reason }] };
    });
    const converted = reasons.length === 1 ? "Converted 1 slide" : `Converted ${reasons.length} slides`;
    await loadAndConvert(slides(reasons.length));
    await vi.waitFor(() => expect(shown[0]).toEqual(["success", converted]));
    await settle();
    expect(shown).toEqual([["success", converted], ...warnings]);
  });

  it("still succeeds when the history copy fails, after saying so", async () => {
    host.answer("save_history_file", () => {
      throw "Unable to create history directory /data/decks: Permission denied";
    });
    await loadAndConvert(slides(2));
    await vi.waitFor(() => expect(shown).toHaveLength(2));
    expect(shown).toEqual([
      ["error", "History save failed: Unable to create history directory /data/decks: Permission denied"],
      ["success", "Converted 2 slides"],
    ]);
    expect(queryButton("Open in Office")).toBeTruthy();
  });

  it("keeps Convert disabled, with the engine's reason, until the engine is ready", async () => {
    host.answer("local_ocr_status", () => ({ ...READY, ready: false, message: "Restarting local OCR engine" }));
    mountWorkspace();
    await settle();
    await pick(slides(1));
    expect(button("Convert to PowerPoint").disabled).toBe(true);
    expect(button("Convert to PowerPoint").title).toBe("Restarting local OCR engine");
    fireEvent.click(button("Convert to PowerPoint"));
    await settle();
    expect(host.callsOf("local_ocr_recognize")).toEqual([]);
  });

  it("goes on in the background when the page is left, and the next visit starts empty", async () => {
    const answer = deferred<unknown>();
    host.answer("local_ocr_recognize", () => answer.promise);
    await loadAndConvert(slides(1));
    await goTo("/history");
    answer.resolve({ status: "ok", pages: [{ lines: [] }] });
    await vi.waitFor(() => expect(shown).toEqual([["success", "Converted 1 slide"]]));
    expect(host.callsOf("save_history_file")).toHaveLength(1);
    await goTo("/workspace/images");
    expect(screen.getByRole("button", { name: /Choose images/ })).toBeTruthy();
  });
});

describe("the result", () => {
  async function converted() {
    await loadAndConvert(slides(2));
    await vi.waitFor(() => expect(queryButton("Save As")).toBeTruthy());
    shown = [];
  }

  it("opens the cached file, and says why when it cannot", async () => {
    await converted();
    const path = `${CACHE}/pptx/desktop-beta-1765950000123.pptx`;
    fireEvent.click(button("Open in Office"));
    await settle();
    host.answer("open_file", () => {
      throw `File not found: ${path}`;
    });
    fireEvent.click(button("Open in Office"));
    await settle();
    expect(host.callsOf("open_file")).toEqual([{ path }, { path }]);
    expect(shown).toEqual([["error", `Failed to open: File not found: ${path}`]]);
  });

  it.each<[string, string | null, (() => never) | null, [string, string][]]>([
    ["a Windows path", "C:\\Users\\ada\\Documents\\deck.pptx", null, [["success", "Saved to deck.pptx"]]],
    ["a path with forward slashes", "/home/ada/talks/deck.pptx", null, [["success", "Saved to deck.pptx"]]],
    ["a cancelled dialog", null, null, []],
    [
      "a cached file gone from disk",
      "/home/ada/deck.pptx",
      () => {
        throw "failed to open file at path: /cache/pptx/x.pptx with error: No such file or directory (os error 2)";
      },
      [["error", "failed to open file at path: /cache/pptx/x.pptx with error: No such file or directory (os error 2)"]],
    ],
  ])("Save As to %s", async (_label, target, readFails, toasts) => {
    await converted();
    const dialog = deferred<string | null>();
    host.answer("plugin:dialog|save", () => dialog.promise);
    if (readFails) host.answer("plugin:fs|read_file", readFails);
    fireEvent.click(button("Save As"));
    await settle();
    expect(button("Saving...").disabled).toBe(true);
    expect(queryButton("Clear imported files")).toBeTruthy();
    dialog.resolve(target);
    await settle();
    await settle();
    expect(shown).toEqual(toasts);
    expect(button("Save As").disabled).toBe(false);
    const writes = host.callsOf("plugin:fs|write_file").slice(1);
    expect(writes.map(({ path }) => path)).toEqual(target && !readFails ? [target] : []);
  });
});

describe("the header", () => {
  const failedSetup: SetupProgress = {
    phase: "venv",
    message: "Failed to create the OCR environment",
    percent: 0,
    state: "failed",
    bytes_downloaded: null,
    bytes_total: null,
    detail: "python exited with 1",
  };

  it("hides a failed setup at once on Retry and leaves a failed retry unreported", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      host.answer("retry_ocr_setup", () => {
        throw "Command retry_ocr_setup not allowed";
      });
      mountWorkspace();
      await settle();
      host.emit("setup-progress", failedSetup);
      await settle();
      expect(headerStatus()).toBe("Failed to create the OCR environment0%");
      expect(dot()).toContain("bg-destructive");
      fireEvent.click(button("Retry"));
      await settle();
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(headerStatus()).toBeNull();
      expect(queryButton("Retry")).toBeNull();
      expect(host.callsOf("retry_ocr_setup")).toHaveLength(1);
      expect(unhandled).not.toHaveBeenCalled();
      expect(shown).toEqual([]);
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });

  it("shows no line for a ready engine and none for the eraser's install", async () => {
    mountWorkspace();
    await settle();
    expect(headerStatus()).toBeNull();
    host.emit("setup-progress", { ...failedSetup, phase: "lama", state: "running", message: "Installing PyTorch" });
    await settle();
    expect(headerStatus()).toBeNull();
    expect(queryButton("Clear imported files")).toBeNull();
  });
});
