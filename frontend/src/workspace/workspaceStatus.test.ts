import { describe, expect, it } from "vitest";
import type { SetupProgress } from "../hostApi";
import { headerStatusText, statusDotClass, visibleSetupProgressOf, type HeaderInputs } from "./workspaceStatus";

function setup(
  state: SetupProgress["state"],
  message = "Downloading models",
  phase: SetupProgress["phase"] = "models",
) {
  return { phase, message, percent: 40, state, bytes_downloaded: null, bytes_total: null, detail: null };
}

const IDLE: HeaderInputs = {
  isPreparing: false,
  preparingMessage: "",
  conversionStatus: "idle",
  conversionMessage: undefined,
  visibleSetupProgress: null,
  engineReady: true,
  engineMessage: "Local OCR engine is ready",
};

describe("header status text and dot", () => {
  it.each<[string, Partial<HeaderInputs>, string | null, string]>([
    ["a ready engine, idle", {}, null, "bg-emerald-500"],
    ["a starting engine", { engineReady: false, engineMessage: "" }, "Starting local OCR engine", "bg-amber-500"],
    [
      "an engine with its message",
      { engineReady: false, engineMessage: "Restarting local OCR engine" },
      "Restarting local OCR engine",
      "bg-amber-500",
    ],
    [
      "setup progress on a ready engine",
      { visibleSetupProgress: setup("running") },
      "Downloading models",
      "bg-emerald-500",
    ],
    [
      "a failed setup step",
      { engineReady: false, visibleSetupProgress: setup("failed", "Failed to create venv") },
      "Failed to create venv",
      "bg-destructive",
    ],
    [
      "setup progress with no message",
      { engineReady: false, visibleSetupProgress: setup("running", "") },
      "",
      "bg-amber-500",
    ],
    [
      "preparing",
      { isPreparing: true, preparingMessage: "Rendering page 2/9..." },
      "Rendering page 2/9...",
      "bg-primary",
    ],
    ["preparing without a message", { isPreparing: true }, "Preparing pages...", "bg-primary"],
    [
      "preparing while the setup failed",
      { isPreparing: true, preparingMessage: "Analyzing PDF...", visibleSetupProgress: setup("failed") },
      "Analyzing PDF...",
      "bg-destructive",
    ],
    [
      "converting",
      { conversionStatus: "processing", conversionMessage: "Recognizing text 2/4" },
      "Recognizing text 2/4",
      "bg-primary",
    ],
    [
      "converting without a message",
      { conversionStatus: "processing", conversionMessage: "" },
      "Processing...",
      "bg-primary",
    ],
    [
      "converting on an engine gone away",
      { conversionStatus: "processing", engineReady: false },
      "Processing...",
      "bg-primary",
    ],
    [
      "done",
      { conversionStatus: "done", visibleSetupProgress: setup("running") },
      "PowerPoint is ready",
      "bg-emerald-500",
    ],
    [
      "done while the engine restarts",
      { conversionStatus: "done", engineReady: false },
      "PowerPoint is ready",
      "bg-amber-500",
    ],
    [
      "failed",
      { conversionStatus: "error", conversionMessage: "Unable to inspect image size" },
      "Unable to inspect image size",
      "bg-destructive",
    ],
    [
      "failed without a message",
      { conversionStatus: "error", conversionMessage: "" },
      "Conversion failed",
      "bg-destructive",
    ],
  ])("%s", (_label, inputs, text, dot) => {
    const all = { ...IDLE, ...inputs };
    expect([headerStatusText(all), statusDotClass(all)]).toEqual([text, dot]);
  });

  it("never shows the eraser's install", () => {
    const lama = setup("running", "Installing PyTorch", "lama");
    expect(visibleSetupProgressOf(lama)).toBeNull();
    expect(visibleSetupProgressOf(null)).toBeNull();
    expect(visibleSetupProgressOf(setup("failed"))).toEqual(setup("failed"));
  });
});
