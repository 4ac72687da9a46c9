import { readFileSync, writeFileSync } from "node:fs";
import type { Browser, CDPSession, Page } from "playwright-core";
import {
  bundleTestPage,
  launchChromium,
  rendererRoutes,
  startTestServer,
  type Route,
  type TestServer,
} from "../../frontend/tests/support/chromiumHarness";

// One headless Chromium with the conversion core's test page, shared by a benchmark's cycles.

export interface BrowserSession {
  browser: Browser;
  server: TestServer;
  page: Page;
  close(): Promise<void>;
  rendererPid(): Promise<number>;
  collectGarbage(): Promise<void>;
  startProfile(): Promise<void>;
  stopProfile(path: string): Promise<void>;
}

export async function openBrowserSession(extraRoutes: Record<string, Route> = {}): Promise<BrowserSession> {
  const server = await startTestServer(await bundleTestPage(), {
    ...rendererRoutes(),
    ...extraRoutes,
  });
  const browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => "vx" in window);
  const cdp: CDPSession = await page.context().newCDPSession(page);
  return {
    browser,
    server,
    page,
    async close() {
      await browser.close();
      await server.close();
    },
    // The renderer that runs the page: with the deck built, the largest of this browser's.
    async rendererPid() {
      const session = await browser.newBrowserCDPSession();
      const { processInfo } = (await session.send("SystemInfo.getProcessInfo")) as {
        processInfo: { type: string; id: number }[];
      };
      const renderers = processInfo.filter((process) => process.type === "renderer").map((process) => process.id);
      return renderers.reduce((a, b) => (residentMemory(a).current >= residentMemory(b).current ? a : b));
    },
    async collectGarbage() {
      await cdp.send("HeapProfiler.collectGarbage");
    },
    async startProfile() {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.start");
    },
    async stopProfile(path: string) {
      const { profile } = await cdp.send("Profiler.stop");
      writeFileSync(path, JSON.stringify(profile));
    },
  };
}

// Resident memory of a process in bytes, now and at its peak since the last reset.
export function residentMemory(pid: number): { current: number; peak: number } {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? NaN) * 1024;
  return { current: kib("VmRSS"), peak: kib("VmHWM") };
}

// Starts a new peak: the kernel resets the high-water mark to the current resident size.
export function resetPeakMemory(pid: number): void {
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
}
