// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost } from "../tests/support/fakeHost";
import { installScriptedHost } from "../tests/support/scriptedHost";
import {
  appCacheDir,
  exists,
  mkdir,
  openDialog,
  readFile,
  relaunch,
  saveDialog,
  shellOpen,
  writeFile,
} from "./hostPlugins";

afterEach(removeFakeHost);

describe("plugin wrappers", () => {
  it.each<[string, string, () => Promise<unknown>, Record<string, unknown>, unknown, unknown]>([
    ["appCacheDir", "plugin:path|resolve_directory", () => appCacheDir(), { directory: 16 }, "/c", "/c"],
    ["exists", "plugin:fs|exists", () => exists("/c/pptx"), { path: "/c/pptx" }, false, false],
    [
      "mkdir",
      "plugin:fs|mkdir",
      () => mkdir("/c/pptx", { recursive: true }),
      { path: "/c/pptx", options: { recursive: true } },
      null,
      undefined,
    ],
    [
      "writeFile",
      "plugin:fs|write_file",
      () => writeFile("/c/a.pptx", new Uint8Array([80, 75, 3, 4, 255])),
      { path: "/c/a.pptx", data: new Uint8Array([80, 75, 3, 4, 255]) },
      null,
      undefined,
    ],
    [
      "readFile",
      "plugin:fs|read_file",
      () => readFile("/c/a.pptx"),
      { path: "/c/a.pptx" },
      "UEsDBP8=",
      new Uint8Array([80, 75, 3, 4, 255]),
    ],
    [
      "saveDialog",
      "plugin:dialog|save",
      () => saveDialog({ defaultPath: "slides.pptx", filters: [{ name: "PowerPoint", extensions: ["pptx"] }] }),
      { options: { defaultPath: "slides.pptx", filters: [{ name: "PowerPoint", extensions: ["pptx"] }] } },
      null,
      null,
    ],
    [
      "openDialog",
      "plugin:dialog|open",
      () => openDialog({ directory: true, multiple: false, title: "Choose history folder" }),
      { options: { directory: true, multiple: false, title: "Choose history folder" } },
      "/home/ada/Decks",
      "/home/ada/Decks",
    ],
    [
      "shellOpen",
      "plugin:shell|open",
      () => shellOpen("https://vellumorix.com/"),
      { path: "https://vellumorix.com/" },
      null,
      undefined,
    ],
    ["relaunch", "plugin:process|restart", () => relaunch(), {}, null, undefined],
  ])("%s calls %s", async (_name, command, call, args, answer, result) => {
    const host = installScriptedHost({ [command]: () => answer });
    await expect(call()).resolves.toEqual(result);
    expect(host.calls).toEqual([[command, args]]);
  });

  it("carries every byte value both ways", async () => {
    const bytes = new Uint8Array(256 * 257 + 1).map((_, i) => (i * 7919) % 256);
    let stored = "";
    installScriptedHost({
      "plugin:fs|write_file": (args) => void (stored = Buffer.from(args.data as Uint8Array).toString("base64")),
      "plugin:fs|read_file": () => stored,
    });
    await writeFile("/c/big.pptx", bytes);
    // Compared as one buffer: an element-by-element diff of 66 KB is slow on a loaded machine.
    expect(Buffer.from(await readFile("/c/big.pptx")).equals(Buffer.from(bytes))).toBe(true);
  });

  it("rejects with the host's text", async () => {
    installScriptedHost({
      "plugin:fs|write_file": () => {
        throw "forbidden path: /etc/deck.pptx";
      },
    });
    await expect(writeFile("/etc/deck.pptx", new Uint8Array([1]))).rejects.toThrow("forbidden path: /etc/deck.pptx");
  });
});
