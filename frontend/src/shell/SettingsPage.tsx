import { FolderOpen, LoaderCircle } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import type { ErasureMode } from "../core/types";
import type { OcrProvider } from "../hostApi";
import { errorText } from "../ui/errorText";
import { useOcrEngine } from "../workspace/ocrEngineState";
import { SegmentedControl, SETTINGS_CLASSES, SettingRow, type SegmentOption } from "./settingsControls";
import { useTheme } from "./themeState";
import { useAppUpdate } from "./useAppUpdate";
import { useEraserModel } from "./useEraserModel";
import { useHistoryFolder } from "./useHistoryFolder";

export const THEME_OPTIONS: SegmentOption[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

export const RECOGNITION_OPTIONS: SegmentOption[] = [
  { value: "rapid", label: "Fast" },
  { value: "paddle", label: "Advance", disabled: true, title: "Coming soon" },
];

export const ERASER_OPTIONS: SegmentOption[] = [
  { value: "standard", label: "Default" },
  { value: "precise", label: "Advance" },
];

// The recognition row: the only switch offered is back to the fast local recognition.
function useProviderSwitch() {
  const { ocrProvider, setOcrProvider } = useOcrEngine();
  const [pendingProvider, setPendingProvider] = useState<OcrProvider | null>(null);

  const changeOcrProvider = async (provider: string) => {
    if (provider !== "rapid" || provider === ocrProvider || pendingProvider) return;
    setPendingProvider(provider);
    try {
      await setOcrProvider(provider);
      toast.success("Fast OCR is ready");
    } catch (failure) {
      toast.error(`Failed to switch OCR: ${errorText(failure)}`);
    } finally {
      setPendingProvider(null);
    }
  };

  return { ocrProvider, pendingProvider, changeOcrProvider };
}

// The settings screen: appearance, recognition model, text eraser, history folder and app update.
export function SettingsPage() {
  const { theme, setTheme } = useTheme();
  const folder = useHistoryFolder();
  const eraser = useEraserModel();
  const provider = useProviderSwitch();
  const update = useAppUpdate();
  const appearanceValue = theme === "dark" ? "dark" : "light";

  const chooseTheme = (mode: string) => {
    try {
      setTheme(mode);
    } catch (failure) {
      toast.error(errorText(failure));
    }
  };

  return (
    <div className={SETTINGS_CLASSES.page}>
      <h1 className={SETTINGS_CLASSES.title}>Settings</h1>
      <div className={SETTINGS_CLASSES.list}>
        <SettingRow label="Appearance" value={appearanceValue === "dark" ? "Dark" : "Light"}>
          <SegmentedControl options={THEME_OPTIONS} value={appearanceValue} onChange={chooseTheme} />
        </SettingRow>
        <SettingRow
          label="Text Recognition Model"
          value={provider.ocrProvider === "rapid" ? "Fast local recognition" : "Accurate recognition"}
        >
          <SegmentedControl
            options={RECOGNITION_OPTIONS}
            value={provider.ocrProvider}
            disabled={provider.pendingProvider !== null}
            loadingValue={provider.pendingProvider}
            onChange={(value) => void provider.changeOcrProvider(value)}
          />
        </SettingRow>
        <SettingRow
          label="Text Eraser Model"
          value={eraser.erasureMode === "standard" ? "Fast cleanup" : "Precise cleanup"}
        >
          <SegmentedControl
            options={ERASER_OPTIONS}
            value={eraser.erasureMode}
            disabled={eraser.isInstallingLama}
            loadingValue={eraser.isInstallingLama ? "precise" : null}
            onChange={(value) => void eraser.changeErasureMode(value as ErasureMode)}
          />
        </SettingRow>
        <SettingRow label="File Storage Location" value={folder.folderInUse}>
          <button
            type="button"
            className={SETTINGS_CLASSES.rowButton}
            onClick={() => void folder.chooseHistoryDirectory()}
          >
            <FolderOpen className="size-4 shrink-0" />
            <span className="truncate">Change</span>
          </button>
        </SettingRow>
        <SettingRow label="App Update" value={update.updateLabel}>
          <button
            type="button"
            className={SETTINGS_CLASSES.rowButton}
            disabled={update.isUpdateBusy}
            onClick={() => void update.runUpdateAction()}
          >
            {update.isUpdateBusy && <LoaderCircle className="size-4 shrink-0 animate-spin" />}
            <span className="truncate">{update.updateButtonLabel}</span>
          </button>
        </SettingRow>
      </div>
    </div>
  );
}
