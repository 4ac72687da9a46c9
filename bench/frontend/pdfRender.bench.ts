import { bench } from "vitest";
import type { Browser, Page } from "playwright-core";
import {
  bundleTestPage,
  launchChromium,
  rendererRoutes,
  startTestServer,
  type TestServer,
} from "../../frontend/tests/support/chromiumHarness";
import { makePdf } from "../../frontend/tests/support/minimalPdf";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend
//
// Rendering a 20-page PDF (960 x 540 pt pages, 1440 x 810 pixel images) at scale 1.5 in headless
// Chromium, PNG export included. Divide the mean by 20 for the time per page.

const PAGES = 20;

const pdf = Buffer.from(makePdf(Array.from({ length: PAGES }, () => ({ width: 960, height: 540 })))).toString("base64");

interface Session {
  browser: Browser;
  server: TestServer;
  page: Page;
}

let session: Session | undefined;

// Bench hooks run around each cycle (warm-up, then measurement): the browser starts once and
// closes after the measured cycle.
async function startSession(): Promise<void> {
  if (session) return;
  const server = await startTestServer(await bundleTestPage(), rendererRoutes());
  const browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => "vx" in window);
  session = { browser, server, page };
}

async function endSession(_task: unknown, mode: "warmup" | "run"): Promise<void> {
  if (mode !== "run" || !session) return;
  await session.browser.close();
  await session.server.close();
  session = undefined;
}

bench(
  `render a ${PAGES}-page PDF at scale 1.5`,
  async () => {
    await session!.page.evaluate(async (data) => {
      const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "deck.pdf", { type: "application/pdf" });
      await window.vx.rasterizePdf(file, 1.5);
    }, pdf);
  },
  { iterations: 5, warmupIterations: 1, time: 0, throws: true, setup: startSession, teardown: endSession },
);
