import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBrowserFakes, unreadableFile } from "../../../tests/support/browserFakes";
import { ocrLine as line } from "../../../tests/support/lineItems";
import { pngDataUrl, pngFile } from "../../../tests/support/png";
import { pptxPackageProblems } from "../../../tests/support/pptxPackageCheck";
import {
  attributesOf,
  firstAttributes,
  openPptx,
  shapesOf,
  textsOf,
  type OpenedPptx,
} from "../../../tests/support/pptxReader";
import { layoutTextBox } from "../layout/textBoxGeometry";
import { composePresentation } from "./composition";
import type { ConversionProgress, OcrLine, OcrPage, OcrResult, ProgressCallback } from "../types";

beforeEach(installBrowserFakes);
afterEach(() => vi.unstubAllGlobals());

const EMU = 914400;

function result(page: OcrPage): OcrResult {
  return { status: "ok", pages: [page] };
}

// Every deck a test composes must also be one that Office opens without a repair.
async function checkedPresentation(files: File[], results: OcrResult[], onProgress?: ProgressCallback) {
  const composed = await composePresentation(files, results, onProgress);
  expect(await pptxPackageProblems(new Uint8Array(await composed.blob.arrayBuffer()))).toEqual([]);
  return composed;
}

async function compose(files: File[], results: OcrResult[]): Promise<OpenedPptx> {
  return openPptx((await checkedPresentation(files, results)).blob);
}

async function slideShapes(pptx: OpenedPptx, slide = 1) {
  return shapesOf(await pptx.text(`ppt/slides/slide${slide}.xml`));
}

async function onlyTextShape(lines: OcrLine[], size = { width: 1920, height: 1080 }): Promise<string> {
  const pptx = await compose([pngFile("a.png", size.width, size.height)], [result({ ...size, lines })]);
  const shapes = await slideShapes(pptx);
  expect(shapes.map((s) => s.kind)).toEqual(["sp"]);
  return shapes[0].xml;
}

describe("slide size", () => {
  it.each([
    [1024, 768, 9144000],
    [1920, 1080, 12191695],
    [1080, 1920, 9144000],
  ])("a first image of %d x %d gives a slide %d EMU wide and exchanged notes", async (width, height, cx) => {
    const pptx = await compose([pngFile("a.png", width, height)], [result({})]);
    const presentation = await pptx.text("ppt/presentation.xml");
    expect(firstAttributes(presentation, "p:sldSz")).toEqual({ cx: String(cx), cy: "6858000" });
    expect(firstAttributes(presentation, "p:notesSz")).toEqual({ cx: "6858000", cy: String(cx) });
  });

  it("keeps the first image's size and stretches later pictures and boxes per axis", async () => {
    const background = pngDataUrl(4, 3);
    const pptx = await compose(
      [pngFile("wide.png", 1920, 1080), pngFile("square.png", 1000, 1000)],
      [
        result({ erasedBackground: background }),
        result({ erasedBackground: background, lines: [line("Half", 500, 500, 500, 100)] }),
      ],
    );
    const [picture, text] = await slideShapes(pptx, 2);
    expect(firstAttributes(picture.xml, "a:ext")).toEqual({ cx: "12191695", cy: "6858000" });
    expect(firstAttributes(text.xml, "a:off")).toEqual({
      x: String(Math.round(0.5 * 13.333 * EMU)),
      y: String(Math.round((0.5 * 7.5 - 0.01) * EMU)),
    });
  });
});

describe("slides", () => {
  it("puts the erased picture first, full-slide and stretched, then one text shape per row", async () => {
    const background = pngDataUrl(16, 9);
    const pptx = await compose(
      [pngFile("scan 01.png", 1920, 1080)],
      [
        result({
          erasedBackground: background,
          lines: [line("Title", 100, 100, 400, 60), line("Body", 100, 300, 400, 40)],
        }),
      ],
    );
    const slideXml = await pptx.text("ppt/slides/slide1.xml");
    expect(firstAttributes(slideXml, "a:srgbClr").val).toBe("FFFFFF");
    expect(slideXml).toMatch(/<p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"\/>/);

    const shapes = shapesOf(slideXml);
    expect(shapes.map((s) => s.kind)).toEqual(["pic", "sp", "sp"]);
    const picture = shapes[0].xml;
    expect(firstAttributes(picture, "a:off")).toEqual({ x: "0", y: "0" });
    expect(firstAttributes(picture, "a:ext")).toEqual({ cx: "12191695", cy: "6858000" });
    expect(picture).toContain("<a:stretch><a:fillRect/></a:stretch>");
    expect(picture).not.toContain("srcRect");
    expect(firstAttributes(picture, "a:picLocks").noChangeAspect).toBe("1");

    const media = pptx.names.filter((name) => name.startsWith("ppt/media/"));
    expect(media).toHaveLength(1);
    expect(media[0]).toMatch(/\.png$/);
    expect(Buffer.from(await pptx.bytes(media[0]))).toEqual(Buffer.from(background.split(",").pop()!, "base64"));
    const types = await pptx.text("[Content_Types].xml");
    expect(types).toContain('<Default Extension="png" ContentType="image/png"/>');

    const notes = await pptx.text("ppt/notesSlides/notesSlide1.xml");
    expect(textsOf(notes)).toContain("Source image: scan 01.png");
  });

  it("declares the picture under the media type its data URL names", async () => {
    const jpegBytes = Buffer.from([0xff, 0xd8, 0xff, 0xd9]).toString("base64");
    const pptx = await compose(
      [pngFile("a.png", 800, 600)],
      [result({ erasedBackground: `data:image/webp;base64,${jpegBytes}` })],
    );
    expect(pptx.names.some((name) => /^ppt\/media\/.*\.webp$/.test(name))).toBe(true);
    expect(await pptx.text("[Content_Types].xml")).toContain('<Default Extension="webp" ContentType="image/webp"/>');
  });

  it("gives each slide its own picture under the lower-case type its data URL names", async () => {
    const pictures = [
      ["PNG", Buffer.from(pngDataUrl(4, 3).split(",")[1], "base64")],
      ["jpeg", Buffer.from([0xff, 0xd8, 0xff, 0xd9])],
      ["WebP", Buffer.from("RIFF\0\0\0\0WEBP")],
    ] as const;
    const pptx = await compose(
      pictures.map((_, i) => pngFile(`${i}.png`, 800, 600)),
      pictures.map(([type, bytes]) =>
        result({ erasedBackground: `data:image/${type};base64,${bytes.toString("base64")}` }),
      ),
    );
    for (const [index, [type, bytes]] of pictures.entries()) {
      const rels = await pptx.text(`ppt/slides/_rels/slide${index + 1}.xml.rels`);
      const target = /Target="\.\.\/media\/([^"]+)"/.exec(rels)![1];
      expect(target.endsWith(`.${type.toLowerCase()}`)).toBe(true);
      expect(Buffer.from(await pptx.bytes(`ppt/media/${target}`))).toEqual(bytes);
    }
    const types = await pptx.text("[Content_Types].xml");
    expect(types).not.toMatch(/Extension="(PNG|WebP)"/);
  });

  it("places a picture of any writable type under its own name, declared once per extension", async () => {
    const named = ["gif", "GIF", "bmp", "tiff", "svg+xml", "x-icon", "vnd.microsoft.icon", "jpg", "png"];
    const bytesOf = (index: number) => Buffer.from(`picture ${index}`);
    const pptx = await compose(
      named.map((_, i) => pngFile(`${i}.png`, 800, 600)),
      named.map((type, i) =>
        result({ erasedBackground: `data:image/${type};base64,${bytesOf(i).toString("base64")}` }),
      ),
    );
    const extensions = ["gif", "gif", "bmp", "tiff", "svg+xml", "x-icon", "vnd_microsoft_icon", "jpg", "png"];
    for (const [index, extension] of extensions.entries()) {
      expect((await slideShapes(pptx, index + 1)).map((s) => s.kind)).toEqual(["pic"]);
      const rels = await pptx.text(`ppt/slides/_rels/slide${index + 1}.xml.rels`);
      const target = /Target="\.\.\/media\/([^"]+)"/.exec(rels)![1];
      expect(target.endsWith(`.${extension}`)).toBe(true);
      expect(Buffer.from(await pptx.bytes(`ppt/media/${target}`))).toEqual(bytesOf(index));
    }
    const types = await pptx.text("[Content_Types].xml");
    const imageDefaults = [...types.matchAll(/<Default Extension="([^"]*)" ContentType="(image\/[^"]*)"\/>/g)];
    expect(imageDefaults.map(([, extension, type]) => [extension, type]).sort()).toEqual([
      ["bmp", "image/bmp"],
      ["gif", "image/gif"],
      ["jpg", "image/jpg"],
      ["png", "image/png"],
      ["svg+xml", "image/svg+xml"],
      ["tiff", "image/tiff"],
      ["vnd_microsoft_icon", "image/vnd.microsoft.icon"],
      ["x-icon", "image/x-icon"],
    ]);
  });

  it.each(["svg xml", "x_icon", "", 'gif"', "gíf"])(
    "places no picture for a background of type image/%s",
    async (type) => {
      const pptx = await compose(
        [pngFile("a.png", 800, 600)],
        [result({ erasedBackground: `data:image/${type};base64,AAAA`, lines: [line("Text", 0, 0, 100, 40)] })],
      );
      expect((await slideShapes(pptx)).map((s) => s.kind)).toEqual(["sp"]);
      expect(pptx.names.filter((name) => name.startsWith("ppt/media/"))).toEqual([]);
    },
  );

  it.each([
    ["no erasedBackground", result({ lines: [line("Text", 0, 0, 100, 40)] }), ["sp"]],
    [
      "a background without base64",
      result({ erasedBackground: "data:image/png,raw", lines: [line("Text", 0, 0, 100, 40)] }),
      ["sp"],
    ],
    ["no pages", { status: "ok" }, []],
    ["an empty list of pages", { status: "ok", pages: [] }, []],
    [
      "only lines that are not placed",
      result({ lines: [line("   ", 0, 0, 1900, 1000), line("faint", 0, 0, 1900, 1000, { confidence: 0.2 })] }),
      [],
    ],
  ])("gives a white slide without a picture for %s", async (_label, answer, kinds) => {
    const pptx = await compose([pngFile("a.png", 1920, 1080)], [answer]);
    expect((await slideShapes(pptx)).map((s) => s.kind)).toEqual(kinds);
    expect(textsOf(await pptx.text("ppt/notesSlides/notesSlide1.xml"))).toContain("Source image: a.png");
  });
});

describe("text shapes", () => {
  it("places the 1920 x 1080 Latin example with its exact box, body and run properties", async () => {
    const shape = await onlyTextShape([line("Quarterly", 100, 200, 400, 40, { color: "#ff8800" })]);
    expect(firstAttributes(shape, "a:off")).toEqual({ x: "634984", y: "1260856" });
    expect(firstAttributes(shape, "a:ext")).toEqual({ cx: "2585657", cy: "309880" });
    expect(firstAttributes(shape, "a:prstGeom").prst).toBe("rect");
    expect(shape).toContain("<p:cNvSpPr/>");
    expect(shape).toMatch(/<a:noFill\/><a:ln><\/a:ln><\/p:spPr>/);
    expect(firstAttributes(shape, "a:bodyPr")).toEqual({
      wrap: "square",
      lIns: "0",
      tIns: "0",
      rIns: "0",
      bIns: "0",
      rtlCol: "0",
      anchor: "ctr",
    });
    expect(shape).toMatch(/<a:bodyPr[^>]*><a:normAutofit\/><\/a:bodyPr><a:lstStyle\/>/);
    expect(attributesOf(shape, "a:p")).toHaveLength(1);
    expect(attributesOf(shape, "a:pPr")).toEqual([{ indent: "0", marL: "0" }]);
    expect(shape).toContain("<a:buNone/>");
    expect(firstAttributes(shape, "a:rPr")).toEqual({ lang: "en-US", sz: "1440", dirty: "0" });
    expect(firstAttributes(shape, "a:srgbClr").val).toBe("FF8800");
    expect(firstAttributes(shape, "a:latin")).toEqual({ typeface: "Arial", pitchFamily: "34", charset: "0" });
    expect(firstAttributes(shape, "a:endParaRPr")).toEqual({ lang: "en-US", sz: "1440", dirty: "0" });
    expect(textsOf(shape)).toEqual(["Quarterly"]);
  });

  it("writes the same box in CJK at sz 1600 with the CJK face on all three scripts", async () => {
    const shape = await onlyTextShape([line("季度报告", 100, 200, 400, 40)]);
    expect(firstAttributes(shape, "a:ext")).toEqual({ cx: "2585657", cy: "309880" });
    expect(firstAttributes(shape, "a:rPr").sz).toBe("1600");
    expect(firstAttributes(shape, "a:latin")).toEqual({ typeface: "PingFang SC", pitchFamily: "34", charset: "0" });
    expect(firstAttributes(shape, "a:ea")).toEqual({ typeface: "PingFang SC", pitchFamily: "34", charset: "-122" });
    expect(firstAttributes(shape, "a:cs")).toEqual({ typeface: "PingFang SC", pitchFamily: "34", charset: "-120" });
  });

  it("rounds font sizes to hundredths of a point, halves up", async () => {
    const shape = await onlyTextShape([line("Agenda", 0, 0, 800, 60)], { width: 1024, height: 768 });
    expect(firstAttributes(shape, "a:rPr").sz).toBe("3038");
    expect(firstAttributes(shape, "a:endParaRPr").sz).toBe("3038");
  });

  it("writes a vertical CJK line as an eaVert box with a centred paragraph", async () => {
    const shape = await onlyTextShape([line("季度营收报告", 1000, 100, 60, 400)]);
    expect(firstAttributes(shape, "a:bodyPr")).toMatchObject({ anchor: "ctr", vert: "eaVert" });
    expect(firstAttributes(shape, "a:pPr").algn).toBe("ctr");
    expect(firstAttributes(shape, "a:rPr").sz).toBe("2700");
  });

  it("gives a row of two tall CJK lines the vertical size but horizontal text", async () => {
    const shape = await onlyTextShape([line("营业", 100, 100, 30, 200), line("收入", 135, 100, 30, 200)]);
    expect(firstAttributes(shape, "a:ext")).toEqual({
      cx: String(Math.round(((65 * 13.333) / 1920) * EMU + 0.08 * EMU)),
      cy: String(Math.round(((200 * 7.5) / 1080 + 0.04) * EMU)),
    });
    expect(firstAttributes(shape, "a:bodyPr").vert).toBeUndefined();
    expect(firstAttributes(shape, "a:pPr").algn).toBeUndefined();
  });

  it("writes a row of two lines as one paragraph, left to right, at the upper median size", async () => {
    // CJK heights of 30 and 50 pixels lay out at 12 and 20 points.
    const shape = await onlyTextShape([
      line("收入", 300, 100, 150, 50, { color: "#0000ff" }),
      line("营业", 100, 110, 190, 30, { color: "#ff0000", runs: [{ text: "营" }, { text: "业", color: "#00ff00" }] }),
    ]);
    expect(attributesOf(shape, "a:p")).toHaveLength(1);
    expect(attributesOf(shape, "a:pPr")).toHaveLength(1);
    expect(textsOf(shape)).toEqual(["营", "业", "收入"]);
    expect(attributesOf(shape, "a:rPr").map((a) => a.sz)).toEqual(["2000", "2000", "2000"]);
    expect(attributesOf(shape, "a:srgbClr").map((a) => a.val)).toEqual(["FF0000", "00FF00", "0000FF"]);
    expect(firstAttributes(shape, "a:endParaRPr").sz).toBe("2000");
  });

  it("keeps a vertical CJK line of several runs centred in one paragraph", async () => {
    const shape = await onlyTextShape([
      line("季度营收报告", 1000, 100, 60, 400, {
        runs: [{ text: "季度" }, { text: "营收", color: "#ff0000" }, { text: "报告" }],
      }),
    ]);
    expect(firstAttributes(shape, "a:bodyPr").vert).toBe("eaVert");
    expect(attributesOf(shape, "a:pPr")).toEqual([{ algn: "ctr", indent: "0", marL: "0" }]);
    expect(textsOf(shape)).toEqual(["季度", "营收", "报告"]);
  });

  it("colours the space between two items like the item to its right, not like that item's runs", async () => {
    const shape = await onlyTextShape([
      line("Revenue", 100, 100, 300, 40, { color: "#ff0000" }),
      line("营收", 420, 100, 80, 40, { color: "#0000ff", runs: [{ text: "营收", color: "#00ff00" }] }),
    ]);
    expect(textsOf(shape)).toEqual(["Revenue", " ", "营收"]);
    expect(attributesOf(shape, "a:srgbClr").map((a) => a.val)).toEqual(["FF0000", "0000FF", "00FF00"]);
    expect(attributesOf(shape, "a:latin").map((a) => a.typeface)).toEqual(["Arial", "Arial", "PingFang SC"]);
  });

  it("writes a box too large for the format at the largest size, its geometry as laid out", async () => {
    const box = { x: 0, y: 0, width: 1920, height: 1_000_000 };
    const shape = await onlyTextShape([line("Huge", box.x, box.y, box.width, box.height)]);
    const geometry = layoutTextBox(box, { width: 1920, height: 1080 }, { width: 13.333, height: 7.5 }, "Huge");
    expect(geometry.fontSize).toBeGreaterThan(4000);
    expect(firstAttributes(shape, "a:ext")).toEqual({
      cx: String(Math.round(geometry.w * EMU)),
      cy: String(Math.round(geometry.h * EMU)),
    });
    expect(attributesOf(shape, "a:rPr").map((a) => a.sz)).toEqual(["400000"]);
    expect(firstAttributes(shape, "a:endParaRPr").sz).toBe("400000");
  });

  it("splits a run holding an inner line feed into paragraphs, each with one set of properties", async () => {
    const shape = await onlyTextShape([
      line("x", 0, 0, 400, 40, { runs: [{ text: "one" }, { text: "two\nthree" }, { text: "four" }] }),
    ]);
    expect(textsOf(shape)).toEqual(["one", "two", "three", "four"]);
    expect(attributesOf(shape, "a:p")).toHaveLength(3);
    expect(attributesOf(shape, "a:pPr")).toHaveLength(3);
  });

  it("keeps OCR text and file names that XML forbids from making the file unreadable", async () => {
    const name = "scan\u0007\uFFFE.png";
    const pptx = await compose(
      [pngFile(name, 1920, 1080)],
      [
        result({
          lines: [
            line("Rev\u0001enue & <Q3>\uD800", 0, 0, 400, 40, { runs: [{ text: "Rev\u0001enue & <Q3>\uD800" }] }),
          ],
        }),
      ],
    );
    const forbidden =
      // eslint-disable-next-line no-control-regex -- these are the characters the test looks for
      /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    for (const part of ["ppt/slides/slide1.xml", "ppt/notesSlides/notesSlide1.xml"]) {
      const bytes = await pptx.bytes(part);
      const xml = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
      expect(xml).not.toMatch(forbidden);
    }
    expect(textsOf(await pptx.text("ppt/slides/slide1.xml"))).toEqual(["Revenue &amp; &lt;Q3&gt;"]);
    expect(textsOf(await pptx.text("ppt/notesSlides/notesSlide1.xml"))).toContain("Source image: scan.png");
  });
});

describe("package", () => {
  it("holds three slides with notes, the document properties and only DEFLATE entries", async () => {
    const before = Math.floor(Date.now() / 1000) * 1000;
    const files = ["1.png", "2.png", "3.png"].map((name) => pngFile(name, 640, 480));
    const { blob, totalSlides } = await checkedPresentation(
      files,
      files.map(() => result({ lines: [line("Hello", 10, 10, 100, 20)] })),
    );
    const after = Date.now();
    const pptx = await openPptx(blob);
    expect(totalSlides).toBe(3);
    expect(blob.type).toBe("application/vnd.openxmlformats-officedocument.presentationml.presentation");

    expect(pptx.names.filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name))).toHaveLength(3);
    expect(pptx.names.filter((name) => /^ppt\/notesSlides\/notesSlide\d+\.xml$/.test(name))).toHaveLength(3);
    expect(pptx.names.filter((name) => /^ppt\/slideMasters\/slideMaster\d+\.xml$/.test(name))).toHaveLength(1);
    expect(pptx.names.filter((name) => /^ppt\/slideLayouts\/slideLayout\d+\.xml$/.test(name))).toHaveLength(1);
    expect(pptx.names.filter((name) => name.endsWith("/"))).toEqual([]);
    expect([...pptx.methods.values()].every((method) => method === 8)).toBe(true);

    const core = await pptx.text("docProps/core.xml");
    const element = (tag: string) => core.match(new RegExp(`<${tag}[^>]*>([^<]*)</${tag}>`))?.[1];
    expect(element("dc:title")).toBe("Vellumorix export");
    expect(element("dc:subject")).toBe("Vellumorix Desktop Beta");
    expect(element("dc:creator")).toBe("Vellumorix");
    expect(element("cp:lastModifiedBy")).toBe("Vellumorix");
    expect(element("cp:revision")).toBe("1");
    for (const stamp of [element("dcterms:created")!, element("dcterms:modified")!]) {
      expect(stamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
      expect(Date.parse(stamp)).toBeGreaterThanOrEqual(before);
      expect(Date.parse(stamp)).toBeLessThanOrEqual(after);
    }

    const app = await pptx.text("docProps/app.xml");
    expect(app).toContain("<Company>Vellumorix</Company>");
    expect(app).toContain("<Slides>3</Slides>");
    expect(app).toContain("<Notes>3</Notes>");
  });

  it("reports prepare and merge for every file, then done once the file is written", async () => {
    const seen: ConversionProgress[] = [];
    const files = [pngFile("1.png", 64, 48), pngFile("2.png", 64, 48)];
    await checkedPresentation(files, [result({}), result({})], (progress) => seen.push(progress));
    expect(seen).toEqual([
      { phase: "prepare", message: "Preparing files 1/2", current: 1, total: 2 },
      { phase: "prepare", message: "Preparing files 2/2", current: 2, total: 2 },
      { phase: "merge", message: "Restoring PowerPoint 1/2", current: 1, total: 2 },
      { phase: "merge", message: "Restoring PowerPoint 2/2", current: 2, total: 2 },
      { phase: "done", message: "PowerPoint is ready", current: 2, total: 2 },
    ]);
  });
});

describe("failures", () => {
  it("refuses an empty list of files", async () => {
    await expect(composePresentation([], [])).rejects.toThrow("Choose at least one image");
  });

  it("passes on the file reader's own error", async () => {
    const readerError = new Error("NotReadableError: the file changed");
    await expect(composePresentation([unreadableFile("gone.png", readerError)], [result({})])).rejects.toBe(
      readerError,
    );
  });

  const notAnImage = (name: string) => new File(["plain text"], name, { type: "image/png" });
  it.each([
    ["the first", [notAnImage("1.png"), pngFile("2.png", 64, 48), pngFile("3.png", 64, 48)], 1],
    // The third is measured beside the second and fails too, with another text: the second, first
    // in file order, is the one reported.
    [
      "the second of three",
      [pngFile("1.png", 64, 48), notAnImage("2.png"), unreadableFile("3.png", new Error("the file went away"))],
      2,
    ],
  ])("fails on %s image the page cannot decode, announcing no file after it", async (_label, files, failing) => {
    const seen: string[] = [];
    await expect(
      composePresentation(files, [result({}), result({}), result({})], (progress) => seen.push(progress.message)),
    ).rejects.toThrow(/^Unable to inspect image size$/);
    expect(seen).toEqual(Array.from({ length: failing }, (_, i) => `Preparing files ${i + 1}/3`));
  });

  it("fails with a clear error for a background whose data is not base64", async () => {
    await expect(
      composePresentation([pngFile("deck.png", 64, 48)], [result({ erasedBackground: "data:image/png;base64,@@@" })]),
    ).rejects.toThrow("The OCR result for deck.png is unusable: its erasedBackground is not valid base64");
  });

  it("fails instead of placing a line whose box values are not numbers", async () => {
    const broken = {
      content: "Total",
      confidence: 0.9,
      boundingBox: { x: null, y: 10, width: 100, height: 20 },
    } as unknown as OcrLine;
    await expect(composePresentation([pngFile("deck.png", 64, 48)], [result({ lines: [broken] })])).rejects.toThrow(
      "The OCR result for deck.png is unusable: line 1 has a boundingBox whose x is not a number",
    );
  });
});
