import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { ErasureMode } from "../core/types";
import { errorText } from "../ui/errorText";
import { useOcrEngine } from "../workspace/ocrEngineState";
import { useSettings } from "../settings/settingsState";

// The mode is never read back from storage, so a storage that refuses the write costs nothing
// but a debug line; it must not take the screen down.
function applyMode(setErasureMode: (mode: ErasureMode) => void, mode: ErasureMode): void {
  try {
    setErasureMode(mode);
  } catch (failure) {
    console.debug("[desktop-beta] erasure mode not stored", failure);
  }
}

// The eraser row's behaviour. Each visit of the settings screen starts the erasure mode from
// "standard", switches to "precise" whenever the precise eraser is ready, and installs that
// eraser in the background once the OCR environment stands. The engine's install is single-flight,
// so an install still running from an earlier visit is joined, never started twice.
export function useEraserModel() {
  const { erasureMode, setErasureMode } = useSettings();
  const { lamaReady, venvReady, installLama } = useOcrEngine();
  const [isInstallingLama, setIsInstallingLama] = useState(false);
  const erasureResetDone = useRef(false);
  const backgroundInstallTried = useRef(false);

  // The settings hand out a new setter after every change of a setting. Reaching it through a ref
  // keeps such a change from running the eraser effect again, which would turn a user's
  // "Default" straight back into "precise" while the precise eraser is installed.
  const setMode = useRef(setErasureMode);
  useEffect(() => {
    setMode.current = setErasureMode;
  }, [setErasureMode]);

  useEffect(() => {
    if (erasureResetDone.current) return;
    erasureResetDone.current = true;
    applyMode(setMode.current, "standard");
  }, []);

  useEffect(() => {
    if (lamaReady) {
      applyMode(setMode.current, "precise");
      return;
    }
    if (!venvReady || backgroundInstallTried.current) return;
    backgroundInstallTried.current = true;
    setIsInstallingLama(true);
    installLama()
      .then(
        () => applyMode(setMode.current, "precise"),
        (failure: unknown) => console.debug("[desktop-beta] background LaMa install skipped", failure),
      )
      .finally(() => setIsInstallingLama(false));
  }, [lamaReady, venvReady, installLama]);

  const changeErasureMode = async (mode: ErasureMode) => {
    if (mode === "precise" && !lamaReady) {
      // "precise" is never set without its eraser: it is installed first, one install at a time.
      if (isInstallingLama) return;
      setIsInstallingLama(true);
      try {
        await installLama();
        applyMode(setMode.current, "precise");
        toast.success("Precise erasing is ready");
      } catch (failure) {
        toast.error(`Failed to install: ${errorText(failure)}`);
      } finally {
        setIsInstallingLama(false);
      }
      return;
    }
    applyMode(setMode.current, mode);
  };

  return { erasureMode, isInstallingLama, changeErasureMode };
}
