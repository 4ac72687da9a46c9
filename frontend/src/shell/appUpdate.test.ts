import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { installScriptedHost, type ScriptedHost } from "../../tests/support/scriptedHost";
import type { DownloadEvent } from "../hostApi";
import type { Update } from "../hostPlugins";
import { checkForUpdate, installUpdate, isNoManifestError, type UpdateProgress } from "./appUpdate";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn() } }));

let host: ScriptedHost;

beforeEach(() => {
  host = installScriptedHost({ "plugin:process|restart": () => null });
});

afterEach(removeFakeHost);

// An update whose download sends these events, then succeeds or fails.
function updateSending(events: DownloadEvent[], failure?: string): Update {
  return {
    rid: 1,
    version: "1.2.0",
    currentVersion: "1.0.0",
    date: null,
    body: null,
    async downloadAndInstall(onEvent) {
      events.forEach((event) => onEvent?.(event));
      if (failure) throw new Error(failure);
    },
  };
}

const started = (contentLength: number | null): DownloadEvent => ({ event: "Started", data: { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: "Progress", data: { chunkLength } });
const finished: DownloadEvent = { event: "Finished" };

describe("installUpdate", () => {
  it.each<[string, DownloadEvent[], (number | null)[], string[]]>([
    [
      "a first byte of 8 rounds 12.5 upward",
      [started(8), chunk(1)],
      [null, 13],
      ["Starting download", "Downloading 13%"],
    ],
    [
      "three chunks of 1,000 bytes stop at 99 until Finished",
      [started(1000), chunk(333), chunk(333), chunk(334), finished],
      [null, 33, 67, 99, 100],
      ["Starting download", "Downloading 33%", "Downloading 67%", "Downloading 99%", "Installing"],
    ],
    [
      "no content length",
      [started(null), chunk(5), chunk(5)],
      [null, null, null],
      ["Starting download", "Downloading", "Downloading"],
    ],
    ["a content length of 0", [started(0), chunk(5)], [null, null], ["Starting download", "Downloading"]],
    [
      "a second Started counts again from 0",
      [started(100), chunk(60), started(100), chunk(10)],
      [null, 60, null, 10],
      ["Starting download", "Downloading 60%", "Starting download", "Downloading 10%"],
    ],
    ["more bytes than stated show 99", [started(10), chunk(15)], [null, 99], ["Starting download", "Downloading 99%"]],
  ])("%s", async (_name, events, percents, labels) => {
    const reports: UpdateProgress[] = [];
    await installUpdate(updateSending(events), (progress) => reports.push(progress));
    expect(reports.map((report) => report.percent)).toEqual(percents);
    expect(reports.map((report) => report.label)).toEqual(labels);
  });

  it("asks for the restart only after the install succeeded, and fails with the first failure", async () => {
    await installUpdate(updateSending([finished]));
    expect(host.callsOf("plugin:process|restart")).toHaveLength(1);

    await expect(installUpdate(updateSending([], "Signature verification failed"))).rejects.toThrow(
      "Signature verification failed",
    );
    expect(host.callsOf("plugin:process|restart")).toHaveLength(1);

    host.answer("plugin:process|restart", () => Promise.reject("Command plugin:process|restart not allowed by ACL"));
    await expect(installUpdate(updateSending([finished]))).rejects.toThrow("not allowed by ACL");
  });
});

describe("checkForUpdate", () => {
  it("asks the updater with the 30 s timeout and hands on its answer and its download", async () => {
    const metadata = { rid: 4, version: "1.2.0", currentVersion: "1.0.0", date: "2026-01-02T03:04:05Z", body: "Notes" };
    host.answer("plugin:updater|check", () => metadata);
    host.answer("plugin:updater|download_and_install", () => {
      // The host sends progress while the call runs; the listener is in place by then.
      host.emit("update-progress", started(3));
      host.emit("update-progress", finished);
      return null;
    });
    const update = await checkForUpdate();
    expect(host.callsOf("plugin:updater|check")).toEqual([{ timeout: 30000 }]);
    expect(update).toMatchObject(metadata);

    const seen: DownloadEvent[] = [];
    await update!.downloadAndInstall((event) => seen.push(event));
    expect(host.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 4 }]);
    expect(seen).toEqual([started(3), finished]);
    expect(host.listenerCount("update-progress")).toBe(0);

    host.answer("plugin:updater|check", () => null);
    expect(await checkForUpdate()).toBeNull();
  });

  it.each([
    ["Could not fetch a valid release JSON from the remote", true],
    ["Updater: Could not fetch a valid release JSON (404)", true],
    ["could not fetch a valid release json", false],
    ["Could not reach the update server: Could not resolve host: updates.example", false],
  ])("reads %j as no manifest: %s", (text, noManifest) => {
    expect(isNoManifestError(new Error(text))).toBe(noManifest);
    expect(isNoManifestError(text)).toBe(noManifest);
  });
});
