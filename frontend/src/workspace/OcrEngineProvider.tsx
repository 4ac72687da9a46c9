import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { invoke, listen } from "../bridge";
import type { OcrStatus, SetupProgress } from "../hostApi";
import { errorText } from "../ui/errorText";
import {
  engineStateOf,
  INITIAL_OCR_STATUS,
  OCR_STATUS_POLL_MS,
  OcrEngineContext,
  SETUP_PROGRESS_CLEAR_MS,
} from "./ocrEngineState";

// Mirrors the engine for the whole window: polls its status, follows its two events and offers
// the actions that call its commands. Answers are applied as they arrive, the last one wins; the
// poll brings the current state back within one interval whatever was missed.
export function OcrEngineProvider({ children }: { children: ReactNode }) {
  const [engineStatus, setEngineStatus] = useState<OcrStatus>(INITIAL_OCR_STATUS);
  const [setupProgress, setSetupProgress] = useState<SetupProgress | null>(null);
  const lamaInstall = useRef<Promise<void> | null>(null);

  const refresh = useCallback(async () => {
    try {
      const status = await invoke("local_ocr_status");
      setEngineStatus(status);
    } catch (failure) {
      // Applied to the status current when the failure arrives, not the one the call started from.
      setEngineStatus((current) => ({
        ...current,
        ready: false,
        ocr_ready: false,
        message: `Local OCR unavailable: ${errorText(failure)}`,
      }));
    }
  }, []);

  const lamaReady = engineStatus.lama_ready;
  const installLama = useCallback(async () => {
    if (lamaReady) return;
    // One install at a time: a second caller, say a remounted settings screen, joins the running one.
    lamaInstall.current ??= invoke("install_lama")
      .then(refresh)
      .finally(() => {
        lamaInstall.current = null;
      });
    return lamaInstall.current;
  }, [lamaReady, refresh]);

  const { ocr_provider: currentProvider, ready, ocr_ready: ocrReady } = engineStatus;
  const setOcrProvider = useCallback(
    async (provider: string) => {
      if (provider === currentProvider && ready && ocrReady) return;
      await invoke("set_ocr_provider", { provider });
      await refresh();
    },
    [currentProvider, ready, ocrReady, refresh],
  );

  const retrySetup = useCallback(async () => {
    setSetupProgress(null);
    await invoke("retry_ocr_setup");
    await refresh();
  }, [refresh]);

  useEffect(() => {
    void refresh();
    const timer = setInterval(() => void refresh(), OCR_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  useEffect(
    () =>
      listen("setup-progress", (progress) => {
        setSetupProgress(progress);
        if (progress.state === "ready" || progress.percent >= 100) {
          // The timer clears whatever is shown when it fires, except a failure: that one carries
          // the only way to retry, so it stays until the next payload or a retry.
          setTimeout(
            () => setSetupProgress((shown) => (shown?.state === "failed" ? shown : null)),
            SETUP_PROGRESS_CLEAR_MS,
          );
        }
      }),
    [],
  );

  useEffect(() => listen("local-ocr-status", setEngineStatus), []);

  const state = engineStateOf(engineStatus, setupProgress, { refresh, installLama, setOcrProvider, retrySetup });
  return <OcrEngineContext.Provider value={state}>{children}</OcrEngineContext.Provider>;
}
