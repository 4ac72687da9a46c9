// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installStorage } from "../../tests/support/browserStorage";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { deferred, installScriptedHost, type ScriptedHost } from "../../tests/support/scriptedHost";
import type { HistoryFile } from "../hostApi";
import { formatFileSize, formatModified } from "./historyFormat";
import { HistoryPage } from "./HistoryPage";
import { SettingsProvider } from "./SettingsProvider";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn() } }));

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"],
    [1_023, "1023 B"],
    [1_024, "1.0 KB"],
    [1_280, "1.3 KB"],
    [1_536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [2_621_440, "2.5 MB"],
    [5_368_709_120, "5120.0 MB"],
  ])("%i bytes read %j", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("formatModified", () => {
  it("reads Unknown for no time and a medium date with a short time otherwise", () => {
    const when = Date.UTC(2026, 11, 17, 9, 30);
    expect([formatModified(0), formatModified(undefined)]).toEqual(["Unknown", "Unknown"]);
    expect(formatModified(when)).toBe(
      new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" }).format(new Date(when)),
    );
  });
});

const FOLDER = "/home/ada/.local/share/com.vellumorix.desktop.beta/History";
const FILES: HistoryFile[] = [
  { name: "vellumorix-pdf-1765950000000.pptx", path: `${FOLDER}/b.pptx`, size: 1_536, modified: 1_765_950_000_000 },
  { name: "vellumorix-images-1.pptx", path: `${FOLDER}/a.pptx`, size: 512, modified: 0 },
  { name: "same-time.pptx", path: `${FOLDER}/c.pptx`, size: 1_048_576, modified: 0 },
];

let host: ScriptedHost;

function mount() {
  return render(
    <SettingsProvider>
      <HistoryPage />
    </SettingsProvider>,
  );
}

const settle = () => act(async () => {});
const rowNames = () => screen.queryAllByRole("listitem").map((row) => row.querySelector("p")?.textContent);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

beforeEach(() => {
  installStorage({ "vellumorix.historyDirectory": " /data/decks " });
  host = installScriptedHost({ get_history_directory: () => FOLDER, list_history_files: () => FILES });
  vi.mocked(toast.error).mockClear();
});
afterEach(() => {
  cleanup();
  removeFakeHost();
});

describe("HistoryPage", () => {
  it("lists the files in the order given, with time and size, for the chosen folder", async () => {
    mount();
    await settle();
    expect(rowNames()).toEqual(FILES.map((file) => file.name));
    expect(screen.getByText("Unknown · 512 B")).toBeTruthy();
    expect(screen.getByText(`${formatModified(FILES[0].modified)} · 1.5 KB`)).toBeTruthy();
    expect(screen.getByText(FOLDER)).toBeTruthy();
    expect(host.callsOf("get_history_directory")).toEqual([{ historyDir: "/data/decks" }]);
    expect(host.callsOf("list_history_files")).toEqual([{ historyDir: "/data/decks" }]);
  });

  it("hides the list and disables Refresh while a load runs", async () => {
    mount();
    await settle();
    const listing = deferred<HistoryFile[]>();
    host.answer("list_history_files", () => listing.promise);
    fireEvent.click(button("Refresh"));
    expect(screen.getByText("Loading history")).toBeTruthy();
    expect(rowNames()).toEqual([]);
    expect(button("Refresh").disabled).toBe(true);
    listing.resolve(FILES.slice(0, 1));
    await settle();
    expect(rowNames()).toEqual([FILES[0].name]);
    expect(button("Refresh").disabled).toBe(false);
  });

  it.each([
    ["the listing", { list_history_files: "Unable to read history directory /data/decks: denied" }],
    ["the folder", { get_history_directory: "Unable to create history directory /data/decks: denied" }],
    [
      "both",
      {
        get_history_directory: "Unable to resolve app data directory: no home",
        list_history_files: "Unable to read history directory /data/decks: denied",
      },
    ],
  ])("a first load whose %s fails shows one toast and the empty state", async (_label, failures) => {
    for (const [command, text] of Object.entries(failures)) host.answer(command, () => Promise.reject(text));
    mount();
    await settle();
    expect(vi.mocked(toast.error).mock.calls).toEqual([[Object.values(failures)[0]]]);
    expect(screen.getByText("Loading history directory...")).toBeTruthy();
    expect(screen.getByText("No conversions yet")).toBeTruthy();
    expect(screen.getByText("Finished PowerPoint files will appear here automatically.")).toBeTruthy();
    expect(button("Open Folder").disabled).toBe(true);
  });

  it("keeps the last good folder and rows when a later load fails", async () => {
    mount();
    await settle();
    host.answer("list_history_files", () => Promise.reject("Unable to read history entry: gone"));
    fireEvent.click(button("Refresh"));
    await settle();
    expect(rowNames()).toEqual(FILES.map((file) => file.name));
    expect(screen.getByText(FOLDER)).toBeTruthy();
    expect(vi.mocked(toast.error).mock.calls).toEqual([["Unable to read history entry: gone"]]);
  });

  it("opens a file or the folder, and shows a failed open without reloading", async () => {
    host.answer("open_file", ({ path }) =>
      path === FOLDER ? null : Promise.reject(`File not found: ${String(path)}`),
    );
    mount();
    await settle();
    fireEvent.click(button("Open Folder"));
    fireEvent.click(screen.getAllByRole("button", { name: "Open" })[1]);
    await settle();
    expect(host.callsOf("open_file")).toEqual([{ path: FOLDER }, { path: FILES[1].path }]);
    expect(vi.mocked(toast.error).mock.calls).toEqual([[`Failed to open: File not found: ${FILES[1].path}`]]);
    expect(host.callsOf("list_history_files")).toHaveLength(1);
  });

  it("shows the empty state with Open Folder enabled for an empty folder", async () => {
    host.answer("list_history_files", () => []);
    mount();
    await settle();
    expect(screen.getByText("No conversions yet")).toBeTruthy();
    expect(button("Open Folder").disabled).toBe(false);
  });
});
