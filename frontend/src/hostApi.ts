import type { ErasureMode, OcrResult } from "./core/types";

// What the desktop host offers the page: its commands, each with its arguments and result, and
// its events, each with its payload. Types only; `bridge.ts` calls them. Argument keys are
// camelCase, the host's own records snake_case, as the host writes them. An argument that may
// be null may also be left out.

export type OcrProvider = "rapid" | "paddle";
export type OcrModelType = "mobile" | "server";
export type SourceKind = "images" | "pdf";

// The engine's status, as local_ocr_status answers and "local-ocr-status" carries it. The engine
// is usable only when `ready` and `ocr_ready` both hold.
export interface OcrStatus {
  ready: boolean;
  ocr_ready: boolean;
  url: string;
  message: string;
  model: string;
  runtime: string;
  ocr_provider: OcrProvider;
  ocr_model_type: OcrModelType;
  rapid_ready: boolean;
  paddle_ready: boolean;
  venv_ready: boolean;
  lama_ready: boolean;
}

export type SetupPhase = "runtime" | "venv" | "models" | "verify" | "paddle" | "lama";
export type SetupState = "running" | "downloading" | "ready" | "failed";

// One step of the engine's provisioning, as "setup-progress" carries it; all seven fields are
// always present.
export interface SetupProgress {
  phase: SetupPhase;
  message: string;
  percent: number;
  state: SetupState;
  bytes_downloaded: number | null;
  bytes_total: number | null;
  detail: string | null;
}

// A presentation in the history folder; `modified` is in Unix milliseconds, 0 when unknown.
export interface HistoryFile {
  name: string;
  path: string;
  size: number;
  modified: number;
}

// A newer release the updater found: `rid` names it to download_and_install; `date` and `body`
// are the manifest's "pub_date" and "notes".
export interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

// One step of an update's download, as "update-progress" carries it: the length the server
// states, each new stretch of bytes, and the end of the download (before verification and
// install).
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

type NoArgs = Record<string, never>;

// A file type offered by the save and open dialogs: its label and its extensions, without dots.
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface HostCommands {
  local_ocr_status: { args: NoArgs; result: OcrStatus };
  install_lama: { args: NoArgs; result: null };
  set_ocr_provider: { args: { provider: string }; result: null };
  retry_ocr_setup: { args: NoArgs; result: null };
  // `file` is the base64 of the image file's bytes; the result is the OCR server's answer as it
  // came, not yet checked.
  local_ocr_recognize: {
    args: { file: string; filename: string; erasureMode?: ErasureMode | null };
    result: OcrResult;
  };
  get_history_directory: { args: { historyDir?: string | null }; result: string };
  list_history_files: { args: { historyDir?: string | null }; result: HistoryFile[] };
  save_history_file: {
    args: { sourcePath: string; historyDir?: string | null; sourceKind: SourceKind };
    result: HistoryFile;
  };
  open_file: { args: { path: string }; result: null };

  // Plugin commands, under their keys "plugin:<plugin>|<command>"; the host admits each call only
  // within the window's grant and file-system scope. A file's contents go to the host as bytes
  // (the bridge carries a Uint8Array or a Blob as it is) and come back as base64 text.
  // `directory` names one of the host's base folders by number (the app cache is 16).
  "plugin:path|resolve_directory": { args: { directory: number }; result: string };
  "plugin:fs|exists": { args: { path: string }; result: boolean };
  "plugin:fs|mkdir": { args: { path: string; options: { recursive: boolean } }; result: null };
  "plugin:fs|write_file": { args: { path: string; data: Uint8Array | Blob }; result: null };
  "plugin:fs|read_file": { args: { path: string }; result: string };
  // Null when the user cancels.
  "plugin:dialog|save": { args: { options: SaveDialogOptions }; result: string | null };
  "plugin:dialog|open": { args: { options: OpenDialogOptions }; result: string | string[] | null };
  "plugin:shell|open": { args: { path: string }; result: null };
  "plugin:process|restart": { args: NoArgs; result: null };
  // `timeout` in milliseconds; null when no newer release is offered.
  "plugin:updater|check": { args: { timeout: number }; result: UpdateMetadata | null };
  // Resolves once the package is verified and installed; progress comes as "update-progress".
  "plugin:updater|download_and_install": { args: { rid: number }; result: null };
}

export type CommandName = keyof HostCommands;
export type CommandArgs<C extends CommandName> = HostCommands[C]["args"];
export type CommandResult<C extends CommandName> = HostCommands[C]["result"];

export interface HostEvents {
  "setup-progress": SetupProgress;
  "local-ocr-status": OcrStatus;
  "update-progress": DownloadEvent;
}

export type EventName = keyof HostEvents;
