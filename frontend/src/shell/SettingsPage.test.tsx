// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from "react-router";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installColorScheme, installStorage, type FakeStorage } from "../../tests/support/browserStorage";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { deferred, installScriptedHost, type ScriptedHost } from "../../tests/support/scriptedHost";
import type { OcrStatus } from "../hostApi";
import { OcrEngineProvider } from "../workspace/OcrEngineProvider";
import { INITIAL_OCR_STATUS } from "../workspace/ocrEngineState";
import { SettingsPage } from "./SettingsPage";
import { SettingsProvider } from "./SettingsProvider";
import { useSettings, type SettingsState } from "../settings/settingsState";
import { ThemeProvider } from "./ThemeProvider";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn() } }));

const READY: OcrStatus = {
  ...INITIAL_OCR_STATUS,
  ready: true,
  ocr_ready: true,
  message: "Local OCR engine is ready",
  rapid_ready: true,
};
const DEFAULT_FOLDER = "/home/ada/.local/share/com.vellumorix.desktop.beta/History";

let host: ScriptedHost;
let storage: FakeStorage;
let settings: SettingsState;
let navigate: NavigateFunction;
let debug: MockInstance<typeof console.debug>;

function Probe() {
  settings = useSettings();
  navigate = useNavigate();
  return null;
}

async function mount(status: Partial<OcrStatus> = {}) {
  host.answer("local_ocr_status", () => ({ ...READY, ...status }));
  render(
    <MemoryRouter initialEntries={["/settings"]}>
      <ThemeProvider>
        <SettingsProvider>
          <OcrEngineProvider>
            <Probe />
            <Routes>
              <Route path="/settings" element={<SettingsPage />} />
              <Route path="/history" element={<p>History screen</p>} />
            </Routes>
          </OcrEngineProvider>
        </SettingsProvider>
      </ThemeProvider>
    </MemoryRouter>,
  );
  await settle();
}

const settle = () => act(async () => {});
const goTo = (path: string) => act(async () => void (await navigate(path)));
// A status the engine sends by itself, as after an install.
const engineSends = (status: Partial<OcrStatus>) => act(() => host.emit("local-ocr-status", { ...READY, ...status }));

// The rows as label, value line and the segments with their look.
function row(label: string) {
  const element = screen.getByText(label).closest("div")!.parentElement!;
  const value = element.querySelector("p + p")?.textContent ?? null;
  const segments = [...element.querySelectorAll<HTMLButtonElement>("[role=group] button")];
  return {
    value,
    selected: segments.filter((segment) => segment.getAttribute("aria-pressed") === "true").map((s) => s.textContent),
    disabled: segments.map((segment) => segment.disabled),
    spinning: segments.filter((segment) => segment.querySelector(".animate-spin")).map((s) => s.textContent),
    segment: (name: string) => segments.find((segment) => segment.textContent === name)!,
  };
}

const toasts = () => [
  ...vi.mocked(toast.success).mock.calls.map(([text]) => ["success", text]),
  ...vi.mocked(toast.info).mock.calls.map(([text]) => ["info", text]),
  ...vi.mocked(toast.error).mock.calls.map(([text]) => ["error", text]),
];

beforeEach(() => {
  storage = installStorage();
  installColorScheme(false);
  document.documentElement.className = "";
  host = installScriptedHost({ get_history_directory: ({ historyDir }) => historyDir ?? DEFAULT_FOLDER });
  debug = vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.mocked(toast.success).mockClear();
  vi.mocked(toast.info).mockClear();
  vi.mocked(toast.error).mockClear();
});

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("appearance", () => {
  it.each([
    [{}, "Light"],
    [{ theme: "system" }, "Light"],
    [{ theme: "dark" }, "Dark"],
  ])("with %j stored shows %s, and choosing sets that mode", async (stored, shown) => {
    storage = installStorage(stored);
    await mount();
    expect([row("Appearance").value, row("Appearance").selected]).toEqual([shown, [shown]]);
    fireEvent.click(row("Appearance").segment("Light"));
    fireEvent.click(row("Appearance").segment("Dark"));
    expect(storage.log.filter((write) => write.startsWith("set theme"))).toEqual(["set theme=light", "set theme=dark"]);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(row("Appearance").value).toBe("Dark");
  });
});

describe("recognition model", () => {
  it("offers nothing to switch on the fast model; the accurate one is coming", async () => {
    await mount();
    const recognition = row("Text Recognition Model");
    expect([recognition.value, recognition.selected]).toEqual(["Fast local recognition", ["Fast"]]);
    expect(recognition.segment("Advance").title).toBe("Coming soon");
    expect(recognition.segment("Advance").getAttribute("aria-disabled")).toBe("true");
    expect(recognition.disabled).toEqual([false, false]);
    fireEvent.click(recognition.segment("Fast"));
    fireEvent.click(recognition.segment("Advance"));
    await settle();
    expect(host.callsOf("set_ocr_provider")).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ["succeeds", null, [["success", "Fast OCR is ready"]], "Fast"],
    [
      "fails",
      "Local OCR sidecar did not start",
      [["error", "Failed to switch OCR: Local OCR sidecar did not start"]],
      "Advance",
    ],
  ])("a switch back from the accurate model that %s", async (_label, failure, expectedToasts, selected) => {
    const switching = deferred<null>();
    host.answer("set_ocr_provider", () => switching.promise);
    await mount({ ocr_provider: "paddle", ocr_model_type: "server" });
    expect(row("Text Recognition Model").value).toBe("Accurate recognition");
    fireEvent.click(row("Text Recognition Model").segment("Advance"));
    fireEvent.click(row("Text Recognition Model").segment("Fast"));
    await settle();
    expect(row("Text Recognition Model")).toMatchObject({
      selected: ["Advance"],
      disabled: [true, true],
      spinning: ["Fast"],
    });
    host.answer("local_ocr_status", () => ({ ...READY, ocr_provider: failure ? "paddle" : "rapid" }));
    if (failure) switching.reject(failure);
    else switching.resolve(null);
    await settle();
    expect(host.callsOf("set_ocr_provider")).toEqual([{ provider: "rapid" }]);
    expect(toasts()).toEqual(expectedToasts);
    expect(row("Text Recognition Model")).toMatchObject({
      selected: [selected],
      disabled: [false, false],
      spinning: [],
    });
  });
});

describe("text eraser", () => {
  it("starts every visit from the standard eraser", async () => {
    await mount();
    expect(row("Text Eraser Model")).toMatchObject({ value: "Fast cleanup", selected: ["Default"] });
    expect(storage.log).toEqual(["set vellumorix.erasureMode=standard"]);
    expect(host.callsOf("install_lama")).toEqual([]);
  });

  it("turns precise when the eraser is installed, and then keeps a chosen Default", async () => {
    await mount({ venv_ready: true, lama_ready: true });
    expect(row("Text Eraser Model")).toMatchObject({ value: "Precise cleanup", selected: ["Advance"] });
    fireEvent.click(row("Text Eraser Model").segment("Default"));
    await settle();
    // Other changes of the settings, and a status that changes nothing, leave the choice alone.
    act(() => settings.setHistoryDirectory("/data/decks"));
    await engineSends({ venv_ready: true, lama_ready: true });
    await settle();
    expect(row("Text Eraser Model")).toMatchObject({ value: "Fast cleanup", selected: ["Default"] });
    expect(settings.erasureMode).toBe("standard");
    expect(host.callsOf("install_lama")).toEqual([]);
  });

  it.each([
    ["succeeds", null, "Precise cleanup", [["success", "Precise erasing is ready"]]],
    ["fails", "Failed to install PyTorch", "Fast cleanup", [["error", "Failed to install: Failed to install PyTorch"]]],
  ])("choosing Advance without the eraser installs it first; an install that %s", async (_l, failure, value, shown) => {
    const install = deferred<null>();
    host.answer("install_lama", () => install.promise);
    await mount();
    fireEvent.click(row("Text Eraser Model").segment("Advance"));
    await settle();
    expect(row("Text Eraser Model")).toMatchObject({
      value: "Fast cleanup",
      selected: ["Default"],
      disabled: [true, true],
      spinning: ["Advance"],
    });
    host.answer("local_ocr_status", () => ({ ...READY, lama_ready: !failure }));
    if (failure) install.reject(failure);
    else install.resolve(null);
    await settle();
    expect(row("Text Eraser Model")).toMatchObject({ value, disabled: [false, false], spinning: [] });
    expect(toasts()).toEqual(shown);
    expect(host.callsOf("install_lama")).toHaveLength(1);
  });

  it("installs in the background once the environment stands, once per visit, without a word", async () => {
    host.answer("install_lama", () => Promise.reject("Failed to download LaMa model"));
    await mount();
    expect(host.callsOf("install_lama")).toEqual([]);
    await engineSends({ venv_ready: true });
    await settle();
    expect(host.callsOf("install_lama")).toHaveLength(1);
    expect(debug).toHaveBeenCalledWith("[desktop-beta] background LaMa install skipped", expect.any(Error));
    expect(toasts()).toEqual([]);
    expect(row("Text Eraser Model")).toMatchObject({ value: "Fast cleanup", disabled: [false, false] });
    await engineSends({ venv_ready: true, message: "still not installed" });
    expect(host.callsOf("install_lama")).toHaveLength(1);

    await goTo("/history");
    await goTo("/settings");
    expect(host.callsOf("install_lama")).toHaveLength(2);
  });

  it("joins an install still running from an earlier visit, and sets precise when it ends after leaving", async () => {
    const install = deferred<null>();
    host.answer("install_lama", () => install.promise);
    await mount({ venv_ready: true });
    expect(row("Text Eraser Model").spinning).toEqual(["Advance"]);
    await goTo("/history");
    await goTo("/settings");
    expect(row("Text Eraser Model").spinning).toEqual(["Advance"]);
    await goTo("/history");
    host.answer("local_ocr_status", () => ({ ...READY, venv_ready: true, lama_ready: true }));
    install.resolve(null);
    await settle();
    expect(host.callsOf("install_lama")).toHaveLength(1);
    expect(settings.erasureMode).toBe("precise");
  });

  it("keeps working when the storage refuses writes", async () => {
    installStorage({}, true);
    await mount({ venv_ready: true, lama_ready: true });
    expect(row("Text Eraser Model").value).toBe("Precise cleanup");
    fireEvent.click(row("Text Eraser Model").segment("Default"));
    expect(row("Text Eraser Model").value).toBe("Fast cleanup");
  });
});

describe("history folder", () => {
  const folderLine = () => row("File Storage Location").value;

  it("shows the stored folder until the host answers, then the folder in use", async () => {
    const answer = deferred<string>();
    storage = installStorage({ "vellumorix.historyDirectory": "~/Decks" });
    host.answer("get_history_directory", () => answer.promise);
    await mount();
    expect(folderLine()).toBe("~/Decks");
    answer.resolve("/home/ada/Decks");
    await settle();
    expect(folderLine()).toBe("/home/ada/Decks");
    expect(host.callsOf("get_history_directory")).toEqual([{ historyDir: "~/Decks" }]);
  });

  it.each([
    ["the default folder", {}, DEFAULT_FOLDER],
    ["nothing when the host fails and no folder is stored", { fails: true }, null],
    ["the stored folder when the host fails", { fails: true, stored: "/data/decks" }, "/data/decks"],
  ])("shows %s", async (_label, { fails, stored }: { fails?: boolean; stored?: string }, shown) => {
    storage = installStorage(stored ? { "vellumorix.historyDirectory": stored } : {});
    if (fails) host.answer("get_history_directory", () => Promise.reject("Unable to resolve app data directory"));
    await mount();
    expect(folderLine()).toBe(shown);
    expect(toasts()).toEqual([]);
  });

  it("chooses another folder through the folder dialog, showing the old one until the new one resolves", async () => {
    host.answer("plugin:dialog|open", () => "/media/usb/Decks");
    await mount();
    const answer = deferred<string>();
    host.answer("get_history_directory", () => answer.promise);
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await settle();
    expect(host.callsOf("plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false, title: "Choose history folder" } },
    ]);
    expect(settings.historyDirectory).toBe("/media/usb/Decks");
    expect(storage.entries.get("vellumorix.historyDirectory")).toBe("/media/usb/Decks");
    expect(folderLine()).toBe(DEFAULT_FOLDER);
    answer.resolve("/media/usb/Decks");
    await settle();
    expect(folderLine()).toBe("/media/usb/Decks");
  });

  it.each([
    ["cancelled", () => null],
    ["failing", () => Promise.reject("Command plugin:dialog|open not found")],
  ])("a %s dialog changes nothing and says nothing", async (_label, answer) => {
    host.answer("plugin:dialog|open", answer);
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await settle();
    expect(settings.historyDirectory).toBeNull();
    expect(folderLine()).toBe(DEFAULT_FOLDER);
    expect(toasts()).toEqual([]);
  });
});

describe("app update", () => {
  const UPDATE = { rid: 1, version: "1.2.0", currentVersion: "1.0.0", date: null, body: null };
  function updateRowButton() {
    return screen.getByText("App Update").closest("div")!.parentElement!.querySelector("button")!;
  }
  // The row as its value line, its button's text, whether the button is enabled, and its spinner.
  const updateRow = () => {
    const button = updateRowButton();
    return {
      value: row("App Update").value,
      button: button.textContent,
      enabled: !button.disabled,
      spinning: button.querySelector(".animate-spin") !== null,
    };
  };
  const click = async () => {
    fireEvent.click(updateRowButton());
    await settle();
  };
  const progress = (payload: unknown) => act(() => host.emit("update-progress", payload));
  const calls = () => host.calls.map(([command]) => command).filter((command) => command.startsWith("plugin:"));

  // The update found, the Update button pressed, and the download left running.
  async function startInstall() {
    const download = deferred<null>();
    host.answer("plugin:updater|check", () => UPDATE);
    host.answer("plugin:updater|download_and_install", () => download.promise);
    host.answer("plugin:process|restart", () => null);
    await mount();
    await click();
    await click();
    return download;
  }

  it("opens ready to check and checks nothing by itself", async () => {
    await mount();
    expect(updateRow()).toEqual({ value: "Ready to check", button: "Check Update", enabled: true, spinning: false });
    expect(calls()).toEqual([]);
  });

  it.each<[string, () => unknown, object, string[][]]>([
    [
      "no newer version",
      () => null,
      { value: "Up to date", button: "Check Update" },
      [["success", "Vellumorix is up to date"]],
    ],
    [
      "version 1.2.0",
      () => UPDATE,
      { value: "Version 1.2.0 available", button: "Update" },
      [["info", "Update 1.2.0 is available"]],
    ],
    [
      "no manifest published",
      () => Promise.reject("Updater: Could not fetch a valid release JSON from the remote"),
      { value: "No update manifest", button: "Check Update" },
      [["info", "No update manifest is published yet"]],
    ],
    [
      "an unreachable server",
      () => Promise.reject("Could not reach the update server: Could not resolve host: updates.example"),
      { value: "Check failed", button: "Check Update" },
      [
        [
          "error",
          "Failed to check updates: Could not reach the update server: Could not resolve host: updates.example",
        ],
      ],
    ],
  ])("a check that finds %s", async (_name, answer, shown, expectedToasts) => {
    const check = deferred<unknown>();
    host.answer("plugin:updater|check", () => check.promise);
    await mount();
    await click();
    expect(updateRow()).toEqual({
      value: "Checking for updates",
      button: "Checking...",
      enabled: false,
      spinning: true,
    });
    await click();
    expect(host.callsOf("plugin:updater|check")).toEqual([{ timeout: 30000 }]);
    Promise.resolve().then(answer).then(check.resolve, check.reject);
    await settle();
    expect(updateRow()).toEqual({ ...shown, enabled: true, spinning: false });
    expect(toasts()).toEqual(expectedToasts);
  });

  it("installs with the download percent, then asks for the restart and stays updating", async () => {
    const download = await startInstall();
    expect(updateRow()).toEqual({ value: "Installing 1.2.0", button: "Updating...", enabled: false, spinning: true });
    expect(host.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 1 }]);
    const labels: (string | null)[] = [];
    for (const payload of [
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 333 } },
      { event: "Progress", data: { chunkLength: 333 } },
      { event: "Progress", data: { chunkLength: 334 } },
      { event: "Finished" },
    ]) {
      progress(payload);
      labels.push(updateRow().value);
    }
    expect(labels).toEqual([
      "Starting download",
      "Downloading 33%",
      "Downloading 67%",
      "Downloading 99%",
      "Installing",
    ]);
    await click();
    download.resolve(null);
    await settle();
    expect(calls()).toEqual(["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"]);
    expect(updateRow()).toEqual({ value: "Installing", button: "Updating...", enabled: false, spinning: true });
    expect(toasts()).toEqual([["info", "Update 1.2.0 is available"]]);
  });

  it.each([
    ["the download or its verification", "download"],
    ["the restart", "restart"],
  ])("a failure of %s shows Update failed, and the next click checks again", async (_name, failing) => {
    const download = await startInstall();
    if (failing === "restart") {
      host.answer("plugin:process|restart", () => Promise.reject("Command plugin:process|restart not allowed by ACL"));
      download.resolve(null);
    } else {
      download.reject("Signature verification of the update package failed: its trusted comment was altered");
    }
    await settle();
    expect(updateRow()).toEqual({ value: "Update failed", button: "Check Update", enabled: true, spinning: false });
    expect(toasts()[1]).toEqual([
      "error",
      failing === "restart"
        ? "Failed to update: Command plugin:process|restart not allowed by ACL"
        : "Failed to update: Signature verification of the update package failed: its trusted comment was altered",
    ]);
    host.answer("plugin:updater|check", () => null);
    await click();
    expect(host.callsOf("plugin:updater|check")).toHaveLength(2);
    expect(host.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(updateRow().value).toBe("Up to date");
  });

  it("shows an install that runs on coming back, and never starts a second one beside it", async () => {
    const download = await startInstall();
    progress({ event: "Started", data: { contentLength: 8 } });
    progress({ event: "Progress", data: { chunkLength: 1 } });
    await goTo("/history");
    await goTo("/settings");
    expect(updateRow()).toEqual({ value: "Downloading 13%", button: "Updating...", enabled: false, spinning: true });
    await click();
    progress({ event: "Progress", data: { chunkLength: 3 } });
    expect(updateRow().value).toBe("Downloading 50%");
    download.reject("Failed to download the update: the server answered HTTP 404 Not Found");
    await settle();
    expect(updateRow()).toEqual({ value: "Update failed", button: "Check Update", enabled: true, spinning: false });
    expect(host.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(toasts().filter(([kind]) => kind === "error")).toEqual([
      ["error", "Failed to update: Failed to download the update: the server answered HTTP 404 Not Found"],
    ]);
    // Once it has ended, a new visit starts afresh.
    await goTo("/history");
    await goTo("/settings");
    expect(updateRow().value).toBe("Ready to check");
  });

  it("forgets a check on leaving, though its toast still comes", async () => {
    const check = deferred<null>();
    host.answer("plugin:updater|check", () => check.promise);
    await mount();
    await click();
    await goTo("/history");
    await goTo("/settings");
    expect(updateRow()).toEqual({ value: "Ready to check", button: "Check Update", enabled: true, spinning: false });
    check.resolve(null);
    await settle();
    expect(updateRow().value).toBe("Ready to check");
    expect(toasts()).toEqual([["success", "Vellumorix is up to date"]]);
  });
});
