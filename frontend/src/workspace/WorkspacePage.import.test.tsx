// @vitest-environment happy-dom
import { cleanup, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installStorage } from "../../tests/support/browserStorage";
import { removeFakeHost } from "../../tests/support/fakeHost";
import { deferred, type ScriptedHost } from "../../tests/support/scriptedHost";
import {
  button,
  drop,
  footer,
  goTo,
  headerStatus,
  image,
  installWorkspaceHost,
  mountWorkspace,
  pdfFile,
  pick,
  queryButton,
  settle,
  stubObjectUrls,
  thumbnails,
  type ObjectUrls,
} from "../../tests/support/workspaceHarness";
import { rasterizePdf, readPdfPageCount } from "../core/input/pdfPages";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn() } }));
vi.mock("../core/input/pdfPages", async (original) => ({
  ...(await original<typeof import("../core/input/pdfPages")>()),
  readPdfPageCount: vi.fn(),
  rasterizePdf: vi.fn(),
}));

let host: ScriptedHost;
let urls: ObjectUrls;
let debug: MockInstance<typeof console.debug>;

// A PDF of `pageCount` pages whose rendering the test may hold at its start.
function pdfOf(pageCount: number, hold?: Promise<unknown>) {
  vi.mocked(readPdfPageCount).mockImplementation(async () => {
    await hold;
    return { pageCount };
  });
  vi.mocked(rasterizePdf).mockImplementation(async (file, _scale, onPage) => {
    const pages: File[] = [];
    for (let page = 1; page <= pageCount; page++) {
      onPage?.(page, pageCount);
      pages.push(image(`${file.name.replace(/\.pdf$/i, "")}_page_${String(page).padStart(3, "0")}.png`));
    }
    return pages;
  });
}

const toasts = () => ({
  error: vi.mocked(toast.error).mock.calls.map(([text]) => text),
  success: vi.mocked(toast.success).mock.calls.map(([text]) => text),
});

beforeEach(() => {
  installStorage();
  host = installWorkspaceHost();
  urls = stubObjectUrls();
  debug = vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.mocked(toast.error).mockClear();
  vi.mocked(toast.success).mockClear();
  vi.mocked(readPdfPageCount).mockReset();
  vi.mocked(rasterizePdf).mockReset();
});

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("importing images", () => {
  it("sorts the picked images by name with one preview each and shows the first", async () => {
    mountWorkspace();
    await settle();
    await pick([image("Slide10.png"), image("slide2.png"), image("slide1.PNG")]);
    expect(thumbnails()).toEqual(["blob:slide1.PNG#0", "blob:slide2.png#1", "blob:Slide10.png#2"]);
    expect(screen.getByAltText("Slide 1").getAttribute("src")).toBe("blob:slide1.PNG#0");
    expect(screen.getByText("Slide 1 of 3")).toBeTruthy();
    expect(footer()).toBe("1 / 3One merged PowerPoint file will be created");
    // Loaded: Clear and Convert, and no way back to the chooser but Clear.
    expect(queryButton("Clear imported files")).toBeTruthy();
    expect(button("Convert to PowerPoint").disabled).toBe(false);
    expect(queryButton("Choose images")).toBeNull();
  });

  it.each<[string, string, "pick" | "drop", File[], string[], string | null]>([
    ["a text file picked", "images", "pick", [image("notes.txt", "text/plain")], [], "Choose one or more image files"],
    ["only GIFs dropped", "images", "drop", [image("anim.gif", "image/gif")], [], null],
    ["a GIF picked under an all-files filter", "images", "pick", [image("anim.gif", "image/gif")], ["anim.gif"], null],
    ["a photo.PNG dropped", "images", "drop", [image("photo.PNG", "")], ["photo.PNG"], null],
    [
      "images and a text file picked",
      "images",
      "pick",
      [image("b.png"), image("n.txt", "text/plain"), image("a.jpg", "")],
      ["a.jpg", "b.png"],
      null,
    ],
    ["two PDFs dropped", "pdf", "drop", [pdfFile("a.pdf"), pdfFile("b.pdf")], [], "Choose exactly one PDF file"],
    ["an image picked on the PDF route", "pdf", "pick", [image("a.png")], [], "Choose exactly one PDF file"],
    [
      "a PDF and a PNG dropped",
      "pdf",
      "drop",
      [pdfFile("Deck.PDF"), image("a.png")],
      ["Deck_page_001.png", "Deck_page_002.png"],
      null,
    ],
  ])("%s on the %s route", async (_label, route, how, files, loaded, error) => {
    pdfOf(2);
    mountWorkspace(`/workspace/${route}`);
    await settle();
    await (how === "pick" ? pick(files) : drop(files));
    expect(urls.created.map((url) => url.slice(5, url.indexOf("#")))).toEqual(loaded);
    expect(toasts().error).toEqual(error ? [error] : []);
    if (loaded.length === 0) expect(screen.getByRole("button", { name: /^Choose/ })).toBeTruthy();
  });
});

describe("importing a PDF", () => {
  it("shows its progress while it renders and ignores drops meanwhile", async () => {
    const opening = deferred<void>();
    pdfOf(2, opening.promise);
    mountWorkspace("/workspace/pdf");
    await settle();
    await drop([pdfFile("Deck.pdf")]);
    const chooser = screen.getByRole("button", { name: /Preparing pages/ }) as HTMLButtonElement;
    expect(chooser.disabled).toBe(true);
    expect(chooser.textContent).toBe("Preparing pagesAnalyzing PDF...");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
    expect(headerStatus()).toBe("Analyzing PDF...");
    expect(footer).toThrow();

    await drop([pdfFile("Other.pdf")]);
    opening.resolve();
    await settle();
    expect(readPdfPageCount).toHaveBeenCalledTimes(1);
    expect(thumbnails()).toEqual(["blob:Deck_page_001.png#0", "blob:Deck_page_002.png#1"]);
    expect(toasts().success).toEqual(["Loaded 2 pages from PDF"]);
    expect(footer()).toBe("1 / 2PDF pages will be rebuilt into one PowerPoint file");
    expect(headerStatus()).toBeNull();
  });

  it("says page, not pages, for a single page", async () => {
    pdfOf(1);
    mountWorkspace("/workspace/pdf");
    await settle();
    await pick([pdfFile()]);
    expect(toasts().success).toEqual(["Loaded 1 page from PDF"]);
    expect(thumbnails()).toEqual([]);
    expect(screen.getByText("Slide 1 of 1")).toBeTruthy();
  });

  it.each([
    [
      "a damaged PDF",
      () => vi.mocked(readPdfPageCount).mockRejectedValue(new Error("Invalid PDF structure.")),
      "Invalid PDF structure.",
    ],
    ["a PDF without pages", () => pdfOf(0), "This PDF has no pages"],
    [
      "a page that cannot be drawn",
      () => {
        pdfOf(3);
        vi.mocked(rasterizePdf).mockRejectedValue(new Error("Failed to render PDF page 2"));
      },
      "Failed to render PDF page 2",
    ],
  ])("%s: an error toast, the empty workspace, and the next pick works", async (_label, arrange, text) => {
    arrange();
    mountWorkspace("/workspace/pdf");
    await settle();
    await pick([pdfFile("broken.pdf")]);
    expect(toasts()).toEqual({ error: [text], success: [] });
    expect(screen.getByRole("button", { name: /Choose PDF/ }).hasAttribute("disabled")).toBe(false);
    expect(urls.created).toEqual([]);

    pdfOf(1);
    await pick([pdfFile("good.pdf")]);
    expect(screen.getByAltText("Slide 1").getAttribute("src")).toBe("blob:good_page_001.png#0");
  });
});

describe("the page's life", () => {
  it("keeps what is loaded across the two routes and drops it on leaving", async () => {
    mountWorkspace();
    await settle();
    await pick([image("b.png"), image("a.png")]);
    await goTo("/workspace/pdf");
    expect(thumbnails()).toEqual(["blob:a.png#0", "blob:b.png#1"]);
    expect(footer()).toBe("1 / 2One merged PowerPoint file will be created");

    await goTo("/history");
    expect(urls.revoked).toEqual(["blob:a.png#0", "blob:b.png#1"]);
    await goTo("/workspace/images");
    expect(screen.getByRole("button", { name: /Choose images/ })).toBeTruthy();
  });

  it("revokes the previews when the files are cleared", async () => {
    mountWorkspace();
    await settle();
    await pick([image("a.png"), image("b.png")]);
    button("Clear imported files").click();
    await settle();
    expect(urls.revoked).toEqual(["blob:a.png#0", "blob:b.png#1"]);
    expect(screen.getByRole("button", { name: /Choose images/ })).toBeTruthy();
    cleanup();
    expect(urls.revoked).toHaveLength(2);
  });

  it("makes no previews for a PDF whose rendering ends after the page has gone", async () => {
    const opening = deferred<void>();
    pdfOf(2, opening.promise);
    mountWorkspace("/workspace/pdf");
    await settle();
    await pick([pdfFile("Deck.pdf")]);
    await goTo("/history");
    opening.resolve();
    await settle();
    expect(urls.created).toEqual([]);
    expect(toasts().success).toEqual(["Loaded 2 pages from PDF"]);
  });

  it("writes its debug line once per mount", async () => {
    mountWorkspace();
    await settle();
    await goTo("/workspace/pdf");
    expect(debug.mock.calls).toEqual([
      ["[desktop-beta] local processing ready", { pipeline: "local document pages to pptx" }],
    ]);
    expect(host.calls.some(([command]) => command === "local_ocr_status")).toBe(true);
  });
});
