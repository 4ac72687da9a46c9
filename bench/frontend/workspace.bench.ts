import { readFileSync, readdirSync } from "node:fs";
import { afterAll, bench } from "vitest";
import { chromium, type Browser, type BrowserServer, type Page } from "playwright-core";
import { buildApp, serveApp } from "../../frontend/tests/support/appServer";
import type { TestServer } from "../../frontend/tests/support/chromiumHarness";
import { makePdf } from "../../frontend/tests/support/minimalPdf";

// Run: cd frontend && npx vitest bench --run --dir ../bench/frontend workspace
//
// The workspace of the production build in headless Chromium over a fake host that answers at
// once: importing a 100-page PDF (960 x 540 pt pages, rendered to 1440 x 810 pictures) and
// converting 50 slide-like 3840 x 2160 pictures (eight recognised lines each, the erased
// background being the picture itself). Each run opens a fresh page and prints, beside the
// time from the pick or the click to the toast that ends it: the peak resident memory of all
// the browser's processes above the loaded page, the longest gap between two frames of the
// page (how long the window could not answer), and the page's JavaScript heap after the run
// and a garbage collection, against before it (what the finished work still holds).

const PDF_PAGES = 100;
const PICTURES = 50;

const FAKE_HOST = `
  const status = { ready: true, ocr_ready: true, url: "", message: "Local OCR engine is ready", model: "", runtime: "",
    ocr_provider: "rapid", ocr_model_type: "mobile", rapid_ready: true, paddle_ready: false, venv_ready: true, lama_ready: true };
  const lines = Array.from({ length: 8 }, (_, row) => ({ content: "Revenue grew 18% year over year, line " + row,
    confidence: 0.98, color: "#1f2937", boundingBox: { x: 300, y: 520 + row * 170, width: 2100, height: 96 } }));
  const answers = {
    local_ocr_status: () => status,
    local_ocr_recognize: ({ file }) => ({ status: "ok", pages: [{ width: 3840, height: 2160, lines,
      erasedBackground: "data:image/png;base64," + file }] }),
    "plugin:path|resolve_directory": () => "/cache",
    "plugin:fs|exists": () => true,
    "plugin:fs|write_file": ({ data }) => { window.__written = data instanceof Blob ? data.size : data.length; return null; },
    save_history_file: () => ({ name: "x.pptx", path: "/h/x.pptx", size: 1, modified: 1 }),
  };
  window.__VELLUMORIX_HOST__ = {
    invoke: async (command, args) => {
      if (!answers[command]) throw "Command " + command + " not found";
      return answers[command](args);
    },
    listen: () => () => {},
  };
  // The longest gap between two frames since the last reset.
  window.__maxGap = 0;
  let last = performance.now();
  const frame = (now) => { window.__maxGap = Math.max(window.__maxGap, now - last); last = now; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
`;

interface Session {
  server: BrowserServer;
  browser: Browser;
  app: TestServer;
  remove(): void;
}

let session: Session | undefined;
const results: Record<string, { ms: number; peakMiB: number; gapMs: number; heapMiB: [number, number] }[]> = {};

async function startSession(): Promise<void> {
  if (session) return;
  const built = await buildApp();
  const app = await serveApp(built.dir);
  const server = await chromium.launchServer({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking"],
  });
  const browser = await chromium.connect(server.wsEndpoint());
  session = { server, browser, app, remove: built.remove };
}

afterAll(async () => {
  if (session) {
    await session.browser.close();
    await session.server.close();
    await session.app.close();
    session.remove();
  }
  for (const [name, runs] of Object.entries(results)) {
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    console.log(
      `${name}: median ${median(runs.map((r) => r.ms)).toFixed(0)} ms, peak +${median(runs.map((r) => r.peakMiB)).toFixed(0)} MiB,` +
        ` longest frame gap ${median(runs.map((r) => r.gapMs)).toFixed(0)} ms, JS heap ${median(runs.map((r) => r.heapMiB[0])).toFixed(0)}` +
        ` -> ${median(runs.map((r) => r.heapMiB[1])).toFixed(0)} MiB after GC; runs ${JSON.stringify(runs)}`,
    );
  }
});

// Resident memory of the browser process and all its descendants, in MiB.
function treeResidentMiB(root: number): number {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    const pid = Number(entry);
    if (!pid) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(pid, Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  let kib = 0;
  for (const pid of parents.keys()) {
    let ancestor: number | undefined = pid;
    while (ancestor && ancestor !== root) ancestor = parents.get(ancestor);
    if (ancestor !== root) continue;
    try {
      const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      kib += rss ? Number(rss[1]) : 0;
    } catch {
      // The process ended meanwhile.
    }
  }
  return kib / 1024;
}

async function heapMiB(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize / 2 ** 20;
}

// Times `work` and samples the browser's memory meanwhile.
async function measure(name: string, page: Page, work: () => Promise<void>): Promise<void> {
  const root = session!.server.process().pid!;
  const heapBefore = await heapMiB(page);
  const base = treeResidentMiB(root);
  let peak = base;
  const sampler = setInterval(() => (peak = Math.max(peak, treeResidentMiB(root))), 50);
  await page.evaluate(() => ((window as unknown as { __maxGap: number }).__maxGap = 0));
  const start = performance.now();
  try {
    await work();
  } finally {
    clearInterval(sampler);
  }
  const ms = performance.now() - start;
  const gapMs = await page.evaluate(() => (window as unknown as { __maxGap: number }).__maxGap);
  (results[name] ??= []).push({ ms, peakMiB: peak - base, gapMs, heapMiB: [heapBefore, await heapMiB(page)] });
}

async function openWorkspace(path: string): Promise<Page> {
  const page = await session!.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(FAKE_HOST);
  await page.goto(session!.app.origin + path);
  await page.getByRole("button", { name: /^Choose/ }).waitFor();
  return page;
}

const pdf = Buffer.from(makePdf(Array.from({ length: PDF_PAGES }, () => ({ width: 960, height: 540 }))));

bench(
  `import a ${PDF_PAGES}-page PDF`,
  async () => {
    const page = await openWorkspace("/workspace/pdf");
    await measure(`import a ${PDF_PAGES}-page PDF`, page, async () => {
      await page.setInputFiles("[data-testid=file-input]", {
        name: "deck.pdf",
        mimeType: "application/pdf",
        buffer: pdf,
      });
      await page.getByText(`Loaded ${PDF_PAGES} pages from PDF`).waitFor({ timeout: 300_000 });
    });
    await page.close();
  },
  { iterations: 3, warmupIterations: 0, time: 0, throws: true, setup: startSession },
);

bench(
  `convert ${PICTURES} pictures of 3840 x 2160`,
  async () => {
    const page = await openWorkspace("/workspace/images");
    // Slide-like pictures drawn in the page: a title band, bullet text and a photo-like block.
    await page.evaluate(async (count) => {
      const transfer = new DataTransfer();
      for (let i = 0; i < count; i++) {
        const canvas = new OffscreenCanvas(3840, 2160);
        const context = canvas.getContext("2d")!;
        context.fillStyle = "#f8fafc";
        context.fillRect(0, 0, 3840, 2160);
        context.fillStyle = `hsl(${(i * 47) % 360} 60% 35%)`;
        context.fillRect(0, 0, 3840, 420);
        context.fillStyle = "#1f2937";
        context.font = "96px sans-serif";
        for (let row = 0; row < 8; row++)
          context.fillText(`Revenue grew 18% year over year, line ${row}`, 300, 600 + row * 170);
        const gradient = context.createLinearGradient(2600, 600, 3600, 1900);
        gradient.addColorStop(0, `hsl(${(i * 91) % 360} 70% 60%)`);
        gradient.addColorStop(1, "#0f172a");
        context.fillStyle = gradient;
        context.fillRect(2600, 600, 1000, 1300);
        const blob = await canvas.convertToBlob({ type: "image/png" });
        transfer.items.add(new File([blob], `slide${String(i + 1).padStart(2, "0")}.png`, { type: "image/png" }));
      }
      const input = document.querySelector<HTMLInputElement>("[data-testid=file-input]")!;
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
    }, PICTURES);
    await page.getByAltText("Slide 1").waitFor();
    await measure(`convert ${PICTURES} pictures of 3840 x 2160`, page, async () => {
      await page.getByRole("button", { name: "Convert to PowerPoint" }).click();
      await page.getByText(`Converted ${PICTURES} slides`).waitFor({ timeout: 600_000 });
    });
    await page.close();
  },
  { iterations: 3, warmupIterations: 0, time: 0, throws: true, setup: startSession },
);
