import { invoke, listen } from "./bridge";
import type { DownloadEvent, OpenDialogOptions, SaveDialogOptions, UpdateMetadata } from "./hostApi";

// The host's plugin services the screens use: the app cache folder, file access within the
// window's file-system scope, the save and open dialogs, the shell opener, the updater and the
// restart. Every failure rejects with an Error carrying the host's text ("forbidden path: …" and
// the like).

// The path service's number for the app's cache folder.
const APP_CACHE_DIRECTORY = 16;

export function appCacheDir(): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory: APP_CACHE_DIRECTORY });
}

export function exists(path: string): Promise<boolean> {
  return invoke("plugin:fs|exists", { path });
}

export async function mkdir(path: string, options: { recursive: boolean }): Promise<void> {
  await invoke("plugin:fs|mkdir", { path, options });
}

// Creates or replaces the file with exactly these bytes, which the bridge carries as they are: a
// Blob is read a piece at a time on the way, never whole.
export async function writeFile(path: string, data: Uint8Array | Blob): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await invoke("plugin:fs|read_file", { path }));
}

// The path the user chose, or null when the dialog was cancelled. The dialog itself completes a
// missing extension from the chosen filter and asks before replacing an existing file, so the
// path it gives is the one to write, as it is.
export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

// One path, several with `multiple`, or null when the dialog was cancelled.
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

// Opens a web address in the desktop's browser.
export async function shellOpen(url: string): Promise<void> {
  await invoke("plugin:shell|open", { path: url });
}

// Restarts the whole application, as after an update.
export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}

// A newer release the updater found, with the operation that downloads, verifies and installs it.
export interface Update extends UpdateMetadata {
  // Resolves once the package is installed; `onEvent` sees each step of the download.
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

// Asks the updater whether a newer release is published, allowing it `timeoutMs`; null when not.
export async function checkUpdate(timeoutMs: number): Promise<Update | null> {
  const metadata = await invoke("plugin:updater|check", { timeout: timeoutMs });
  if (!metadata) return null;
  return {
    ...metadata,
    async downloadAndInstall(onEvent) {
      // Listening starts before the call, so the first event is never missed.
      const unlisten = onEvent ? listen("update-progress", onEvent) : () => {};
      try {
        await invoke("plugin:updater|download_and_install", { rid: metadata.rid });
      } finally {
        unlisten();
      }
    },
  };
}

type Base64Decoder = { fromBase64?: (text: string) => Uint8Array };

function base64ToBytes(text: string): Uint8Array {
  const decoder = Uint8Array as Base64Decoder;
  if (decoder.fromBase64) return decoder.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
