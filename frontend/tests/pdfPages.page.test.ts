import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import {
  bundleTestPage,
  launchChromium,
  rendererRoutes,
  startTestServer,
  type TestServer,
} from "./support/chromiumHarness";
import { latin1Hex, makePdf, ucs2Hex, type PdfPageSpec } from "./support/minimalPdf";
import { makePng } from "./support/png";
import { pptxPackageProblems } from "./support/pptxPackageCheck";
import { openPptx } from "./support/pptxReader";

// PDF pages rendered by the real renderer in headless Chromium, served like the app's assets.

const TIMEOUT = 60_000;

let bundle: string;
let browser: Browser;
let server: TestServer;

beforeAll(async () => {
  bundle = await bundleTestPage();
  server = await startTestServer(bundle, rendererRoutes());
  browser = await launchChromium();
}, TIMEOUT);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage(origin: string): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => "vx" in window);
  return page;
}

interface RenderedPage {
  ink: number;
  name: string;
  type: string;
  width: number;
  height: number;
  lowerLeft: number[];
  upperRight: number[];
}

function base64(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString("base64");
}

async function rasterize(
  page: Page,
  pdf: PdfPageSpec[],
  name: string,
  scale: number | undefined,
  type = "application/pdf",
) {
  return page.evaluate(
    async ({ data, name, type, scale }) => {
      const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name, { type });
      const calls: number[][] = [];
      const onPage = (current: number, count: number) => calls.push([current, count]);
      const files = await (scale === undefined
        ? window.vx.rasterizePdf(file, undefined, onPage)
        : window.vx.rasterizePdf(file, scale, onPage));
      const pages: RenderedPage[] = [];
      for (const png of files) {
        const bitmap = await createImageBitmap(png);
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d")!;
        context.drawImage(bitmap, 0, 0);
        const pixel = (x: number, y: number) => [...context.getImageData(x, y, 1, 1).data];
        // Ink: the share of dark pixels (the page is white and red apart from its text).
        const all = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        let dark = 0;
        for (let i = 0; i < all.length; i += 4) if (Math.max(all[i], all[i + 1], all[i + 2]) < 128) dark++;
        pages.push({
          ink: dark / (bitmap.width * bitmap.height),
          name: png.name,
          type: png.type,
          width: bitmap.width,
          height: bitmap.height,
          lowerLeft: pixel(Math.floor(bitmap.width / 8), Math.floor((bitmap.height * 7) / 8)),
          upperRight: pixel(Math.floor((bitmap.width * 7) / 8), Math.floor(bitmap.height / 8)),
        });
      }
      return { pages, calls, openOptions: (globalThis as { __pdfjsOpenOptions?: unknown[] }).__pdfjsOpenOptions };
    },
    { data: base64(makePdf(pdf)), name, type, scale },
  );
}

const RED = [255, 0, 0, 255];
const WHITE = [255, 255, 255, 255];

describe("PDF page images in Chromium", () => {
  it(
    "renders every page at scale 1.5 into a named PNG, announcing each page first",
    async () => {
      const page = await openPage(server.origin);
      const pdf = [
        { width: 960, height: 540 },
        { width: 595.28, height: 841.89 },
        { width: 1920, height: 1080 },
      ];
      const count = await page.evaluate(
        (data) =>
          window.vx.readPdfPageCount(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "Deck.PDF")),
        base64(makePdf(pdf)),
      );
      expect(count).toEqual({ pageCount: 3 });

      const { pages, calls, openOptions } = await rasterize(page, pdf, "Deck.PDF", 1.5);
      expect(calls).toEqual([
        [1, 3],
        [2, 3],
        [3, 3],
      ]);
      expect(pages.map((p) => [p.name, p.type, p.width, p.height])).toEqual([
        ["Deck_page_001.png", "image/png", 1440, 810],
        ["Deck_page_002.png", "image/png", 892, 1262],
        ["Deck_page_003.png", "image/png", 1920, 1080],
      ]);
      for (const rendered of pages) {
        expect(rendered.lowerLeft).toEqual(RED);
        expect(rendered.upperRight).toEqual(WHITE);
      }
      // Each operation opens its own document from the bytes, with evaluation turned off and
      // the shipped character maps and standard fonts at the page's own address.
      const opened = {
        data: "bytes",
        isEvalSupported: false,
        cMapUrl: `${server.origin}/cmaps/`,
        cMapPacked: true,
        standardFontDataUrl: `${server.origin}/standard_fonts/`,
      };
      expect(openOptions).toEqual([opened, opened]);
      // The renderer module was fetched once for both operations.
      expect(server.requests.filter((path) => path === "/pdf.min.mjs")).toHaveLength(1);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "caps the longer side at 1920 pixels, keeping at least one pixel, and honours page rotation",
    async () => {
      const page = await openPage(server.origin);
      const { pages } = await rasterize(
        page,
        [
          { width: 1920, height: 100 },
          { width: 1921, height: 100 },
          { width: 4000, height: 1 },
          { width: 200, height: 100, rotate: 90 },
        ],
        "scan",
        1,
      );
      expect(pages.map((p) => [p.name, p.width, p.height])).toEqual([
        ["scan_page_001.png", 1920, 100],
        ["scan_page_002.png", 1920, 100],
        ["scan_page_003.png", 1920, 1],
        ["scan_page_004.png", 100, 200],
      ]);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "fails with the renderer's own error for bytes that are not a PDF",
    async () => {
      const page = await openPage(server.origin);
      const failure = await page.evaluate(async () => {
        const file = new File(["%PDF-1.4 this is not really a PDF"], "broken.pdf", { type: "application/pdf" });
        return window.vx.rasterizePdf(file, 1.5).then(
          () => "resolved",
          (error: Error) => error.name,
        );
      });
      expect(failure).toBe("InvalidPDFException");
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "renders at scale 2 when the caller names none",
    async () => {
      const page = await openPage(server.origin);
      const { pages } = await rasterize(page, [{ width: 960, height: 540 }], "deck.pdf", undefined);
      expect(pages.map((p) => [p.width, p.height])).toEqual([[1920, 1080]]);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "draws pages too large for the web view's canvas straight at the smaller size",
    async () => {
      const page = await openPage(server.origin);
      // At the workspace's 1.5, the squares would need canvases of 16500 and 21600 pixels a side
      // (more than 16384 x 16384 in all); the strips exceed 32767 pixels on their longer side.
      const { pages } = await rasterize(
        page,
        [
          { width: 11000, height: 11000 },
          { width: 14400, height: 14400 },
          { width: 25000, height: 200 },
          { width: 25000, height: 0.5 },
        ],
        "poster.pdf",
        1.5,
      );
      expect(pages.map((p) => [p.name, p.width, p.height])).toEqual([
        ["poster_page_001.png", 1920, 1920],
        ["poster_page_002.png", 1920, 1920],
        ["poster_page_003.png", 1920, 15],
        ["poster_page_004.png", 1920, 1],
      ]);
      for (const rendered of pages.slice(0, 3)) {
        expect(rendered.lowerLeft).toEqual(RED);
        expect(rendered.upperRight).toEqual(WHITE);
      }
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "fails with the page's number when the web view does not draw the canvas",
    async () => {
      const page = await openPage(server.origin);
      const failure = await page.evaluate(
        async (data) => {
          // Every context belongs to a canvas that holds no pixels, as one the web view could not
          // allocate: drawing into it does nothing.
          const getContext = HTMLCanvasElement.prototype.getContext;
          HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, ...args: unknown[]) {
            const empty = document.createElement("canvas");
            empty.width = empty.height = 0;
            return (getContext as (...a: unknown[]) => RenderingContext | null).apply(empty, args);
          } as typeof getContext;
          const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "a.pdf");
          return window.vx.rasterizePdf(file, 1.5).then(
            () => "resolved",
            (error: Error) => error.message,
          );
        },
        base64(
          makePdf([
            { width: 100, height: 100 },
            { width: 100, height: 100 },
          ]),
        ),
      );
      expect(failure).toBe("Failed to render PDF page 1");
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "draws text in fonts the document does not embed: standard fonts and CJK fonts with a predefined map",
    async () => {
      const page = await openPage(server.origin);
      const line = { size: 48, x: 40, y: 110 };
      const { pages } = await rasterize(
        page,
        [
          { width: 600, height: 200 },
          {
            width: 600,
            height: 200,
            text: { font: { standard: "Helvetica" }, hex: latin1Hex("Quarterly report"), ...line },
          },
          {
            width: 600,
            height: 200,
            text: { font: { standard: "ZapfDingbats" }, hex: latin1Hex("nnnnnnnn"), ...line },
          },
          {
            width: 600,
            height: 200,
            text: {
              font: { cjk: "STSong-Light", cmap: "UniGB-UCS2-H", ordering: "GB1", supplement: 2 },
              hex: ucs2Hex("季度营业收入报告"),
              ...line,
            },
          },
        ],
        "fonts.pdf",
        1,
      );
      // Without the shipped data the CJK line is left out and the dingbats fall back to letters;
      // eight solid squares ink far more than eight letters n.
      expect(pages.map((p) => p.ink)).toEqual([
        0,
        expect.toSatisfy((ink: number) => ink > 0.02),
        expect.toSatisfy((ink: number) => ink > 0.06),
        expect.toSatisfy((ink: number) => ink > 0.02),
      ]);
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "releases the document after a failed render, and a failed release leaves the render's error",
    async () => {
      const page = await openPage(server.origin);
      const outcome = await page.evaluate(
        async (data) => {
          const state = globalThis as unknown as { __pdfjsDestroyed: number; __pdfjsFailDestroy: boolean };
          state.__pdfjsFailDestroy = true;
          const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "a.pdf");
          const broken = new File(["%PDF-1.4 this is not really a PDF"], "broken.pdf");
          const unreadable = await window.vx.rasterizePdf(broken, 1).catch((error: Error) => error.name);
          HTMLCanvasElement.prototype.getContext = () => null;
          const noCanvas = await window.vx.rasterizePdf(file, 1).catch((error: Error) => error.message);
          return { unreadable, noCanvas, destroyed: state.__pdfjsDestroyed };
        },
        base64(makePdf([{ width: 100, height: 100 }])),
      );
      expect(outcome).toEqual({
        unreadable: "InvalidPDFException",
        noCanvas: "Failed to create canvas context for PDF rendering",
        destroyed: 2,
      });
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "keeps a failed renderer load and fails every later call with the same error",
    async () => {
      const { "/pdf.worker.min.mjs": worker } = rendererRoutes();
      const broken = await startTestServer(bundle, { "/pdf.worker.min.mjs": worker });
      try {
        const page = await openPage(broken.origin);
        const outcome = await page.evaluate(async () => {
          const file = new File(["%PDF-1.4"], "a.pdf", { type: "application/pdf" });
          const first = await window.vx.readPdfPageCount(file).catch((error: Error) => error);
          const second = await window.vx.rasterizePdf(file, 1.5).catch((error: Error) => error);
          return { failed: first instanceof Error, same: first === second };
        });
        expect(outcome).toEqual({ failed: true, same: true });
        expect(broken.requests.filter((path) => path === "/pdf.min.mjs")).toHaveLength(1);
        await page.close();
      } finally {
        await broken.close();
      }
    },
    TIMEOUT,
  );
});

describe("composition in Chromium", () => {
  it(
    "measures pictures from their headers at the size an image element gives them",
    async () => {
      const page = await openPage(server.origin);
      // A JPEG's Exif segment turning it a quarter (orientation 6), and a 24-bit BMP of 5 x 3.
      const exif = [0xff, 0xe1, 0, 34, ...Buffer.from("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01", "latin1")];
      exif.push(0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0);
      const bmp = Buffer.alloc(54 + 3 * 16);
      bmp.write("BM", 0, "latin1");
      bmp.writeUInt32LE(bmp.length, 2);
      bmp.writeUInt32LE(54, 10);
      bmp.writeUInt32LE(40, 14);
      bmp.writeInt32LE(5, 18);
      bmp.writeInt32LE(3, 22);
      bmp.writeUInt16LE(1, 26);
      bmp.writeUInt16LE(24, 28);
      const sizes = await page.evaluate(
        async ({ exif, bmp }) => {
          const canvas = new OffscreenCanvas(321, 123);
          const context = canvas.getContext("2d")!;
          context.fillStyle = "#c33";
          context.fillRect(0, 0, 200, 100);
          const encoded = await Promise.all(
            [["image/png"], ["image/jpeg"], ["image/webp", 0.8], ["image/webp", 1]].map(([type, quality]) =>
              canvas.convertToBlob({ type: type as string, quality: quality as number | undefined }),
            ),
          );
          const jpeg = new Uint8Array(await encoded[1].arrayBuffer());
          const turned = new Blob([jpeg.subarray(0, 2), Uint8Array.from(exif), jpeg.subarray(2)], {
            type: "image/jpeg",
          });
          const bitmapFile = new Blob([Uint8Array.from(atob(bmp), (c) => c.charCodeAt(0))], { type: "image/bmp" });
          return Promise.all(
            [...encoded, turned, bitmapFile].map(async (picture) => {
              const image = new Image();
              image.src = URL.createObjectURL(picture);
              await image.decode();
              return {
                header: window.vx.imageSizeFromHeader(new Uint8Array(await picture.arrayBuffer())),
                measured: await window.vx.loadImageSize(picture),
                element: { width: image.naturalWidth, height: image.naturalHeight },
              };
            }),
          );
        },
        { exif, bmp: bmp.toString("base64") },
      );
      expect(sizes.map(({ element }) => [element.width, element.height])).toEqual([
        [321, 123],
        [321, 123],
        [321, 123],
        [321, 123],
        [123, 321],
        [5, 3],
      ]);
      for (const { header, measured, element } of sizes) {
        expect(header).toEqual(element);
        expect(measured).toEqual(element);
      }
      await page.close();
    },
    TIMEOUT,
  );

  it(
    "measures real images and writes parts that every XML parser accepts",
    async () => {
      const page = await openPage(server.origin);
      const outcome = await page.evaluate(
        async ({ png }) => {
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
          const file = new File([bytes], "scan\u0007 01.png", { type: "image/png" });
          const result = {
            status: "ok",
            pages: [
              {
                erasedBackground: `data:image/png;base64,${png}`,
                lines: [
                  {
                    content: "Q3 \u0001revenue & <growth>\uD800",
                    confidence: 0.9,
                    boundingBox: { x: 10, y: 10, width: 400, height: 40 },
                  },
                  {
                    content: "营业收入\uFFFF",
                    confidence: 0.9,
                    boundingBox: { x: 10, y: 100, width: 400, height: 40 },
                  },
                ],
              },
            ],
          };
          const { blob } = await window.vx.composePresentation([file], [result]);
          return btoa(String.fromCharCode(...new Uint8Array(await blob.arrayBuffer())));
        },
        { png: base64(makePng(1024, 768)) },
      );
      expect(await pptxPackageProblems(Buffer.from(outcome, "base64"))).toEqual([]);
      const JSZip = (await import("jszip")).default;
      const zip = await JSZip.loadAsync(Buffer.from(outcome, "base64"));
      const parts = Object.keys(zip.files).filter((name) => /\.(xml|rels)$/.test(name));
      const presentation = await zip.file("ppt/presentation.xml")!.async("string");
      expect(presentation).toContain('<p:sldSz cx="9144000" cy="6858000"/>');

      const documents = await Promise.all(parts.map(async (name) => [name, await zip.file(name)!.async("string")]));
      const parseErrors = await page.evaluate((documents) => {
        return documents
          .filter(
            ([, xml]) =>
              new DOMParser().parseFromString(xml, "application/xml").getElementsByTagName("parsererror").length > 0,
          )
          .map(([name]) => name);
      }, documents);
      expect(parseErrors).toEqual([]);
      await page.close();
    },
    TIMEOUT,
  );
  it(
    "compresses a deck's pictures in workers, each slide keeping its own picture",
    async () => {
      const page = await openPage(server.origin);
      const pictures = [1, 2, 3, 4, 5, 6].map((n) => base64(makePng(64 * n, 48 * n, [40 * n, 255 - 40 * n, 90])));
      // A picture that compresses to many chunks, which the worker joins.
      pictures.push(
        base64(makePng(640, 400, (x, y) => [(x * 73 + y * 151) % 256, (x * y * 31) % 251, ((x ^ y) * 7) % 241])),
      );
      const outcome = await page.evaluate(async (pictures) => {
        let workers = 0;
        const RealWorker = window.Worker;
        window.Worker = class extends RealWorker {
          constructor(url: string | URL, options?: WorkerOptions) {
            super(url, options);
            workers++;
          }
        };
        const files = pictures.map(
          (png, i) => new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], `${i}.png`, { type: "image/png" }),
        );
        const results = pictures.map((png) => ({
          status: "ok",
          pages: [{ erasedBackground: `data:image/png;base64,${png}`, lines: [] }],
        }));
        // Three workers whatever the machine's cores.
        const { blob } = await window.vx.composePresentation(files, results, undefined, { compressionWorkers: 3 });
        const bytes = await new Promise<string>((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(String(reader.result).split(",")[1]);
          reader.readAsDataURL(blob);
        });
        return { workers, bytes };
      }, pictures);
      expect(outcome.workers).toBe(3);
      const bytes = Buffer.from(outcome.bytes, "base64");
      expect(await pptxPackageProblems(bytes)).toEqual([]);
      const pptx = await openPptx(new Blob([bytes]));
      expect([...pptx.methods.values()].every((method) => method === 8)).toBe(true);
      for (const [index, png] of pictures.entries()) {
        const rels = await pptx.text(`ppt/slides/_rels/slide${index + 1}.xml.rels`);
        const target = /Target="\.\.\/media\/([^"]+)"/.exec(rels)![1];
        expect(Buffer.from(await pptx.bytes(`ppt/media/${target}`))).toEqual(Buffer.from(png, "base64"));
      }
      await page.close();
    },
    TIMEOUT,
  );
  it(
    "compresses on the page's own thread when workers cannot start",
    async () => {
      const page = await openPage(server.origin);
      const png = base64(makePng(64, 48, [200, 30, 30]));
      const outcome = await page.evaluate(async (png) => {
        window.Worker = class {
          constructor() {
            throw new DOMException("Workers are not allowed here", "SecurityError");
          }
        } as unknown as typeof Worker;
        const file = new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], "a.png", { type: "image/png" });
        const result = { status: "ok", pages: [{ erasedBackground: `data:image/png;base64,${png}`, lines: [] }] };
        // Asks for workers whatever the machine's cores, so the fallback is what runs.
        const { blob } = await window.vx.composePresentation([file], [result], undefined, { compressionWorkers: 3 });
        return btoa(String.fromCharCode(...new Uint8Array(await blob.arrayBuffer())));
      }, png);
      const bytes = Buffer.from(outcome, "base64");
      expect(await pptxPackageProblems(bytes)).toEqual([]);
      const pptx = await openPptx(new Blob([bytes]));
      const media = pptx.names.filter((name) => name.startsWith("ppt/media/"));
      expect(media).toHaveLength(1);
      expect(Buffer.from(await pptx.bytes(media[0]))).toEqual(Buffer.from(png, "base64"));
      await page.close();
    },
    TIMEOUT,
  );
});
