import { createContext, useContext } from "react";
import type { OcrModelType, OcrProvider, OcrStatus, SetupProgress } from "../hostApi";

// What every screen knows of the local OCR engine, read through useOcrEngine.

export const OCR_STATUS_POLL_MS = 5_000;
export const SETUP_PROGRESS_CLEAR_MS = 2_000;

// The engine's own starting values, so the first frames agree with what it reports while it starts.
export const INITIAL_OCR_STATUS: OcrStatus = {
  ready: false,
  ocr_ready: false,
  url: "http://127.0.0.1:18930",
  message: "Starting local OCR engine",
  model: "PP-OCRv5 mobile",
  runtime: "RapidOCR via ONNXRuntime",
  ocr_provider: "rapid",
  ocr_model_type: "mobile",
  rapid_ready: false,
  paddle_ready: false,
  venv_ready: false,
  lama_ready: false,
};

export interface OcrEngineState {
  // The engine is usable: the server answered and its recogniser is ready.
  ready: boolean;
  // The server answered its last health check, whatever its recogniser said.
  sidecarReady: boolean;
  ocrReady: boolean;
  url: string;
  message: string;
  model: string;
  runtime: string;
  ocrProvider: OcrProvider;
  ocrModelType: OcrModelType;
  rapidReady: boolean;
  paddleReady: boolean;
  venvReady: boolean;
  lamaReady: boolean;
  setupProgress: SetupProgress | null;
  refresh: () => Promise<void>;
  installLama: () => Promise<void>;
  setOcrProvider: (provider: string) => Promise<void>;
  retrySetup: () => Promise<void>;
}

export function engineStateOf(
  status: OcrStatus,
  setupProgress: SetupProgress | null,
  actions: Pick<OcrEngineState, "refresh" | "installLama" | "setOcrProvider" | "retrySetup">,
): OcrEngineState {
  return {
    ready: status.ready && status.ocr_ready,
    sidecarReady: status.ready,
    ocrReady: status.ocr_ready,
    url: status.url,
    message: status.message,
    model: status.model,
    runtime: status.runtime,
    ocrProvider: status.ocr_provider,
    ocrModelType: status.ocr_model_type,
    rapidReady: status.rapid_ready,
    paddleReady: status.paddle_ready,
    venvReady: status.venv_ready,
    lamaReady: status.lama_ready,
    setupProgress,
    ...actions,
  };
}

const done = async () => {};

export const OcrEngineContext = createContext<OcrEngineState>(
  engineStateOf(INITIAL_OCR_STATUS, null, {
    refresh: done,
    installLama: done,
    setOcrProvider: done,
    retrySetup: done,
  }),
);

export function useOcrEngine(): OcrEngineState {
  return useContext(OcrEngineContext);
}
