import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from "react-router";
import { vi } from "vitest";
import type { OcrStatus } from "../../src/hostApi";
import { SettingsProvider } from "../../src/shell/SettingsProvider";
import { OcrEngineProvider } from "../../src/workspace/OcrEngineProvider";
import { INITIAL_OCR_STATUS } from "../../src/workspace/ocrEngineState";
import { WorkspacePage } from "../../src/workspace/WorkspacePage";
import { installScriptedHost, type ScriptedHost } from "./scriptedHost";

// The workspace page under its providers in a DOM environment, over a scripted host that answers
// like a ready engine, a writable cache and a history folder. Object URLs are stand-ins named
// after their files, so a test can read the preview order off the images.

export const READY: OcrStatus = {
  ...INITIAL_OCR_STATUS,
  ready: true,
  ocr_ready: true,
  message: "Local OCR engine is ready",
  venv_ready: true,
  rapid_ready: true,
};

export const CACHE = "/home/ada/.cache/com.vellumorix.desktop.beta";

export function installWorkspaceHost(): ScriptedHost {
  return installScriptedHost({
    local_ocr_status: () => READY,
    local_ocr_recognize: () => ({ status: "ok", pages: [{ lines: [] }] }),
    "plugin:path|resolve_directory": () => CACHE,
    "plugin:fs|exists": () => true,
    "plugin:fs|mkdir": () => null,
    "plugin:fs|write_file": () => null,
    "plugin:fs|read_file": () => "UEsDBA==",
    save_history_file: ({ sourceKind }) => ({
      name: `vellumorix-${String(sourceKind)}-1.pptx`,
      path: `/h/vellumorix-${String(sourceKind)}-1.pptx`,
      size: 4,
      modified: 1,
    }),
    open_file: () => null,
  });
}

export interface ObjectUrls {
  created: string[];
  revoked: string[];
}

export function stubObjectUrls(): ObjectUrls {
  const urls: ObjectUrls = { created: [], revoked: [] };
  vi.spyOn(URL, "createObjectURL").mockImplementation((file) => {
    const url = `blob:${(file as File).name}#${urls.created.length}`;
    urls.created.push(url);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void urls.revoked.push(url));
  return urls;
}

let navigate: NavigateFunction;

function Navigator() {
  navigate = useNavigate();
  return null;
}

export function mountWorkspace(path = "/workspace/images") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <SettingsProvider>
        <OcrEngineProvider>
          <Navigator />
          <Routes>
            <Route path="/workspace/:source" element={<WorkspacePage />} />
            <Route path="/history" element={<p>History screen</p>} />
          </Routes>
        </OcrEngineProvider>
      </SettingsProvider>
    </MemoryRouter>,
  );
}

// Lets answers already given reach the page.
export const settle = () => act(async () => {});

export async function goTo(path: string) {
  await act(async () => void (await navigate(path)));
}

export const image = (name: string, type = "image/png", content: BlobPart = "") => new File([content], name, { type });
export const pdfFile = (name = "deck.pdf") => new File(["%PDF-1.4"], name, { type: "application/pdf" });

const fileInput = () => screen.getByTestId("file-input") as HTMLInputElement;

export async function pick(files: File[]) {
  fireEvent.change(fileInput(), { target: { files } });
  await settle();
}

// Drops on the drop zone around the pick button.
export async function drop(files: File[]) {
  const zone = fileInput().parentElement!.querySelector("button")!.parentElement!;
  fireEvent.dragOver(zone, { dataTransfer: { files } });
  fireEvent.drop(zone, { dataTransfer: { files } });
  await settle();
}

export const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
export const queryButton = (name: string) => screen.queryByRole("button", { name }) as HTMLButtonElement | null;
export const headerStatus = () => screen.queryByTestId("engine-status")?.textContent ?? null;
export const footer = () => screen.getByTestId("preview-footer").textContent;
export const thumbnails = () =>
  screen.queryAllByAltText(/^Thumbnail /).map((img) => (img as HTMLImageElement).getAttribute("src"));
