import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appInChromium } from "./support/appServer";
import { makePdf } from "./support/minimalPdf";
import { makePng } from "./support/png";
import { openPptx, textsOf } from "./support/pptxReader";

// The workspace of the production build in headless Chromium, over a fake host in the page: a
// ready engine that answers every picture with one canned line and the picture itself as its
// erased background, a file system kept in memory, and a save dialog the test answers.

const TIMEOUT = 120_000;

const session = appInChromium(TIMEOUT);

const FAKE_HOST = `
  window.__calls = [];
  window.__disk = {};
  window.__saveTarget = "/home/ada/Decks/deck.pptx";
  const status = { ready: true, ocr_ready: true, url: "http://127.0.0.1:18930", message: "Local OCR engine is ready",
    model: "PP-OCRv5 mobile", runtime: "RapidOCR via ONNXRuntime", ocr_provider: "rapid", ocr_model_type: "mobile",
    rapid_ready: true, paddle_ready: false, venv_ready: true, lama_ready: true };
  const answers = {
    local_ocr_status: () => status,
    local_ocr_recognize: ({ file, filename }) => ({ status: "ok", pages: [{
      lines: [{ content: "Canned " + filename, confidence: 0.99, color: "#1f2937", boundingBox: { x: 40, y: 30, width: 400, height: 48 } }],
      erasedBackground: "data:image/png;base64," + file }] }),
    "plugin:path|resolve_directory": () => "/home/ada/.cache/com.vellumorix.desktop.beta",
    "plugin:fs|exists": ({ path }) => Object.keys(window.__disk).some((name) => name.startsWith(path + "/")),
    "plugin:fs|mkdir": () => null,
    // The bridge hands the host a file's bytes; the disk keeps them as read_file gives them back.
    "plugin:fs|write_file": async ({ path, data }) => {
      const bytes = data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
      window.__disk[path] = btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(""));
      return null;
    },
    "plugin:fs|read_file": ({ path }) => { if (!(path in window.__disk)) throw "No such file: " + path; return window.__disk[path]; },
    "plugin:dialog|save": () => window.__saveTarget,
    save_history_file: ({ sourcePath, sourceKind }) => ({ name: "vellumorix-" + sourceKind + "-1.pptx", path: "/h/x.pptx", size: window.__disk[sourcePath].length, modified: 1 }),
    open_file: () => null,
  };
  window.__VELLUMORIX_HOST__ = {
    invoke: async (command, args) => {
      window.__calls.push([command, command === "plugin:fs|write_file" ? { path: args.path } : args]);
      if (!answers[command]) throw "Command " + command + " not found";
      return answers[command](args);
    },
    listen: () => () => {},
  };
`;

async function open(path: string, width = 1280): Promise<Page> {
  const page = await session.browser.newPage({ viewport: { width, height: 800 } });
  await page.addInitScript(FAKE_HOST);
  await page.goto(session.origin + path);
  await page.getByRole("button", { name: /^Choose/ }).waitFor();
  return page;
}

interface Upload {
  name: string;
  mimeType: string;
  buffer: Buffer;
}

const png = (name: string, width: number, height: number): Upload => ({
  name,
  mimeType: "image/png",
  buffer: Buffer.from(makePng(width, height, (x, y) => [(x * 3) % 256, (y * 5) % 256, 160])),
});
const pdf = (name: string, pages: number): Upload => ({
  name,
  mimeType: "application/pdf",
  buffer: Buffer.from(makePdf(Array.from({ length: pages }, () => ({ width: 960, height: 540 })))),
});

const pick = (page: Page, files: Upload[]) => page.setInputFiles("[data-testid=file-input]", files);
const toastText = (page: Page, text: string) => page.locator("[data-sonner-toast]", { hasText: text }).waitFor();
const calls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __calls: [string, Record<string, unknown>][] }).__calls);
const disk = (page: Page) => page.evaluate(() => (window as unknown as { __disk: Record<string, string> }).__disk);

describe("the workspace in Chromium", () => {
  it(
    "imports a real PDF, converts it end to end and saves a copy",
    async () => {
      const page = await open("/workspace/pdf");
      // Every percent the preparing track shows, in order.
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { __percents: string[] }).__percents = seen;
        new MutationObserver(() => {
          const value = document.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow");
          if (value && seen.at(-1) !== value) seen.push(value);
        }).observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      await pick(page, [pdf("Quarterly.pdf", 3)]);
      await toastText(page, "Loaded 3 pages from PDF");
      const percents = await page.evaluate(() => (window as unknown as { __percents: string[] }).__percents);
      expect(percents.map(Number)).toEqual([...percents.map(Number)].sort((a, b) => a - b));
      expect(percents).toEqual(expect.arrayContaining(["0", "38", "67", "95"]));
      const thumbs = page.getByRole("complementary", { name: "Slides" }).getByRole("img");
      expect(await thumbs.count()).toBe(3);
      expect(await page.getByTestId("preview-footer").textContent()).toBe(
        "1 / 3PDF pages will be rebuilt into one PowerPoint file",
      );

      await page.getByRole("button", { name: "Convert to PowerPoint" }).click();
      await toastText(page, "Converted 3 slides");
      const written = Object.entries(await disk(page));
      expect(written).toHaveLength(1);
      const [cachePath, data] = written[0];
      expect(cachePath).toMatch(/^\/home\/ada\/\.cache\/com\.vellumorix\.desktop\.beta\/pptx\/desktop-beta-\d+\.pptx$/);
      const deck = await openPptx(new Blob([Buffer.from(data, "base64")]));
      const slides = deck.names.filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name)).sort();
      expect(slides).toHaveLength(3);
      expect(textsOf(await deck.text("ppt/slides/slide2.xml"))).toEqual(["Canned Quarterly_page_002.png"]);
      const made = await calls(page);
      expect(made.filter(([command]) => command === "local_ocr_recognize").map(([, args]) => args.filename)).toEqual([
        "Quarterly_page_001.png",
        "Quarterly_page_002.png",
        "Quarterly_page_003.png",
      ]);
      expect(made.filter(([command]) => command === "save_history_file").map(([, args]) => args)).toEqual([
        { sourcePath: cachePath, historyDir: null, sourceKind: "pdf" },
      ]);
      expect(await page.getByTestId("engine-status").textContent()).toBe("PowerPoint is ready");

      await page.getByRole("button", { name: "Save As" }).click();
      await toastText(page, "Saved to deck.pptx");
      expect((await disk(page))["/home/ada/Decks/deck.pptx"]).toBe(data);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "keeps no conversion result once the deck is written, which holds each picture once",
    async () => {
      const page = await session.browser.newPage({ viewport: { width: 1280, height: 800 } });
      await page.addInitScript(FAKE_HOST);
      // Weak references to every recognition answer: the page keeps none of them alive.
      await page.addInitScript(`
        const host = window.__VELLUMORIX_HOST__;
        const invoke = host.invoke;
        window.__answers = [];
        host.invoke = async (command, args) => {
          const answer = await invoke(command, args);
          if (command === "local_ocr_recognize") window.__answers.push(new WeakRef(answer));
          return answer;
        };
      `);
      await page.goto(session.origin + "/workspace/images");
      const pictures = [1, 2, 3, 4, 5].map((n) => png(`slide${n}.png`, 160 + n, 90));
      await pick(page, pictures);
      await page.getByRole("button", { name: "Convert to PowerPoint" }).click();
      await toastText(page, "Converted 5 slides");

      const devTools = await page.context().newCDPSession(page);
      await devTools.send("HeapProfiler.collectGarbage");
      const held = await page.evaluate(() =>
        (window as unknown as { __answers: WeakRef<object>[] }).__answers.map((ref) => ref.deref() !== undefined),
      );
      expect(held).toEqual([false, false, false, false, false]);

      const written = Object.values(await disk(page));
      expect(written).toHaveLength(1);
      const deck = await openPptx(new Blob([Buffer.from(written[0], "base64")]));
      const copies = pictures.map(() => 0);
      for (const name of deck.names) {
        const bytes = Buffer.from(await deck.bytes(name));
        pictures.forEach((picture, index) => (copies[index] += picture.buffer.equals(bytes) ? 1 : 0));
      }
      expect(copies).toEqual([1, 1, 1, 1, 1]);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "takes files dragged onto the drop zone, and nothing dropped anywhere else",
    async () => {
      const page = await open("/workspace/images");
      const files = [png("b.png", 160, 90), png("a.png", 160, 90), png("notes.gif", 8, 8)];
      const transfer = await page.evaluateHandle(
        (files) => {
          const data = new DataTransfer();
          for (const { name, type, base64 } of files) {
            data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type }));
          }
          return data;
        },
        files.map(({ name, mimeType, buffer }) => ({ name, type: mimeType, base64: buffer.toString("base64") })),
      );
      const zone = page.locator("[data-testid=file-input] + header + div button").locator("..");

      // Outside the zone a drop is refused, and the page stays where it is.
      const outside = await page.locator("aside nav").evaluate((nav, transfer) => {
        const over = new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer });
        const drop = new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer });
        nav.dispatchEvent(over);
        nav.dispatchEvent(drop);
        return [over.defaultPrevented, transfer.dropEffect, drop.defaultPrevented];
      }, transfer);
      expect(outside).toEqual([true, "none", true]);
      expect(await page.getByAltText("Slide 1").count()).toBe(0);

      await zone.dispatchEvent("dragover", { dataTransfer: transfer });
      expect(await zone.getAttribute("data-drag-over")).toBe("true");
      expect(await zone.evaluate((element) => getComputedStyle(element).boxShadow)).not.toBe("none");
      const dropped = await zone.evaluate((element, transfer) => {
        const drop = new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer });
        element.dispatchEvent(drop);
        return drop.defaultPrevented;
      }, transfer);
      expect(dropped).toBe(true);
      await page.getByAltText("Slide 1").waitFor();
      expect(await page.getByRole("complementary", { name: "Slides" }).getByRole("img").count()).toBe(2);
      expect(page.url()).toBe(`${session.origin}/workspace/images`);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "shows the thumbnail strip on a wide window only, pictures whole in the preview and cropped in the strip",
    async () => {
      const page = await open("/workspace/images");
      await pick(page, [png("wide.png", 320, 180), png("square.png", 200, 150), png("tall.png", 90, 160)]);
      const strip = page.getByRole("complementary", { name: "Slides" });
      await strip.waitFor();
      expect(await strip.evaluate((aside) => aside.getBoundingClientRect().width)).toBe(152);
      await strip.getByRole("button", { name: /Slide 3/ }).click();
      expect(await page.getByTestId("slide-position").textContent()).toBe("Slide 3 of 3");
      const fit = (alt: string) => page.getByAltText(alt).evaluate((img) => getComputedStyle(img).objectFit);
      expect([await fit("Slide 3"), await fit("Thumbnail 2")]).toEqual(["contain", "cover"]);
      expect(await page.getByRole("button", { name: "Next slide" }).isDisabled()).toBe(true);

      await page.setViewportSize({ width: 1000, height: 800 });
      expect(await strip.isVisible()).toBe(false);
      await page.getByRole("button", { name: "Previous slide" }).click();
      expect(await page.getByTestId("slide-position").textContent()).toBe("Slide 2 of 3");
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "reports bad files and stays ready for the next pick",
    async () => {
      const page = await open("/workspace/pdf");
      const damaged = { name: "damaged.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\nnot really") };
      const empty = { name: "empty.pdf", mimeType: "application/pdf", buffer: Buffer.from(makePdf([])) };
      const errors = page.locator("[data-sonner-toast][data-type=error]");
      for (const [file, text] of [
        [damaged, "Invalid PDF structure."],
        [empty, "This PDF has no pages"],
        [png("slide.png", 16, 9), "Choose exactly one PDF file"],
      ] as const) {
        const before = await errors.count();
        await pick(page, [file]);
        await page.waitForFunction(
          (before) => document.querySelectorAll("[data-sonner-toast][data-type=error]").length > before,
          before,
        );
        expect(await errors.first().textContent()).toBe(text);
        await page.getByRole("button", { name: /Choose PDF/ }).waitFor();
      }
      await pick(page, [pdf("good.pdf", 1)]);
      await toastText(page, "Loaded 1 page from PDF");

      // A picture that cannot be decoded fails the conversion where the slides are composed.
      await page.getByRole("link", { name: "Images" }).click();
      await page.getByRole("button", { name: "Clear imported files" }).click();
      await pick(page, [{ name: "broken.png", mimeType: "image/png", buffer: Buffer.from("not a picture") }]);
      await page.getByRole("button", { name: "Convert to PowerPoint" }).click();
      await toastText(page, "Unable to inspect image size");
      expect(await page.getByTestId("engine-status").textContent()).toBe("Unable to inspect image size");
      expect(await disk(page)).toEqual({});
      await page.close();
    },
    TIMEOUT,
  );
});
