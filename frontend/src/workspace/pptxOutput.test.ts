// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { installScriptedHost } from "../../tests/support/scriptedHost";
import { fileNameOf, saveCopyOf, writePptxToCache } from "./pptxOutput";

afterEach(removeFakeHost);

const PACKAGE_BYTES = new Uint8Array([80, 75, 3, 4, 20, 0]);
const PACKAGE = new Blob([PACKAGE_BYTES]);
const PACKAGE_BASE64 = "UEsDBBQA";

describe("writing the presentation into the cache", () => {
  it.each([
    ["creates the missing folder with its parents first", false, ["plugin:fs|mkdir"]],
    ["writes beside earlier files when the folder stands", true, []],
  ])("%s", async (_label, folderExists, created) => {
    const host = installScriptedHost({
      "plugin:path|resolve_directory": () => "C:\\Users\\ada\\AppData\\Local\\com.vellumorix.desktop.beta",
      "plugin:fs|exists": () => folderExists,
      "plugin:fs|mkdir": () => null,
      "plugin:fs|write_file": () => null,
    });
    const folder = "C:\\Users\\ada\\AppData\\Local\\com.vellumorix.desktop.beta/pptx";
    const path = await writePptxToCache(PACKAGE, () => 1765950000123);
    expect(path).toBe(`${folder}/desktop-beta-1765950000123.pptx`);
    expect(host.calls).toEqual([
      ["plugin:path|resolve_directory", { directory: 16 }],
      ["plugin:fs|exists", { path: folder }],
      ...created.map((command) => [command, { path: folder, options: { recursive: true } }]),
      ["plugin:fs|write_file", { path, data: PACKAGE }],
    ]);
  });

  it("rejects with the failing call's text", async () => {
    installScriptedHost({
      "plugin:path|resolve_directory": () => "/cache",
      "plugin:fs|exists": () => false,
      "plugin:fs|mkdir": () => {
        throw "forbidden path: /cache/pptx";
      },
    });
    await expect(writePptxToCache(PACKAGE)).rejects.toThrow("forbidden path: /cache/pptx");
  });
});

describe("saving a copy", () => {
  const DIALOG = { options: { defaultPath: "slides.pptx", filters: [{ name: "PowerPoint", extensions: ["pptx"] }] } };

  it.each([
    ["a Windows path", "C:\\Users\\ada\\Documents\\deck.pptx"],
    // The dialog had the user confirm this exact name: nothing is added to it.
    ["a name the dialog left without an extension", "/home/ada/talk"],
  ])("writes the cached bytes to exactly the chosen path: %s", async (_label, target) => {
    const host = installScriptedHost({
      "plugin:dialog|save": () => target,
      "plugin:fs|read_file": () => PACKAGE_BASE64,
      "plugin:fs|write_file": () => null,
    });
    await expect(saveCopyOf("/cache/pptx/desktop-beta-1.pptx")).resolves.toBe(target);
    expect(host.calls).toEqual([
      ["plugin:dialog|save", DIALOG],
      ["plugin:fs|read_file", { path: "/cache/pptx/desktop-beta-1.pptx" }],
      ["plugin:fs|write_file", { path: target, data: PACKAGE_BYTES }],
    ]);
  });

  it("does nothing more when the dialog is cancelled, and refuses without an output", async () => {
    const host = installScriptedHost({ "plugin:dialog|save": () => null });
    await expect(saveCopyOf("/cache/a.pptx")).resolves.toBeNull();
    await expect(saveCopyOf(null)).resolves.toBeNull();
    host.answer("plugin:dialog|save", () => "/home/ada/deck.pptx");
    await expect(saveCopyOf(null)).rejects.toThrow("No PPTX to save");
    expect(host.calls.map(([command]) => command)).toEqual([
      "plugin:dialog|save",
      "plugin:dialog|save",
      "plugin:dialog|save",
    ]);
  });
});

describe("fileNameOf", () => {
  it.each([
    ["C:\\Users\\ada\\deck.pptx", "deck.pptx"],
    ["/home/ada/deck.pptx", "deck.pptx"],
    ["C:\\Users\\ada/mixed\\deck.pptx", "deck.pptx"],
    ["deck.pptx", "deck.pptx"],
  ])("%s is %s", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});
