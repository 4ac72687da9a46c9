import PptxGenJS from "pptxgenjs";
import { reportProgress } from "../conversionProgress";
import { readFileAsDataUrl } from "../input/fileReading";
import { loadImageSize } from "../input/imageSize";
import { normalizeParagraphFontSizes } from "../layout/paragraphFontSizes";
import { rowTextBox } from "../layout/rowTextBox";
import { buildRows, type LineItem } from "../layout/rows";
import { chooseSlideSize } from "../layout/slideSize";
import { layoutTextBox } from "../layout/textBoxGeometry";
import { erasedBackgroundOf, firstPage, pageSourceSize, placedLines } from "../ocr/ocrResult";
import type { ImageSize, OcrPage, OcrResult, ProgressCallback, SlideSize } from "../types";
import { picturePlaceholder, type PendingPicture } from "./pictureParts";
import { finishPackage } from "./pptxPackage";
import { xmlSafeText } from "./xmlSafeText";

export const NO_FILES_CHOSEN = "Choose at least one image";
export const UNSUPPORTED_WRITER_OUTPUT = "PowerPoint generation returned an unsupported output";

// Names the writer's custom layout only; it is not stored in the file.
export const VELLUMORIX_LOCAL = "VELLUMORIX_LOCAL";
export const SLIDE_BACKGROUND_COLOR = "FFFFFF";
export const DOCUMENT_PROPERTIES = {
  author: "Vellumorix",
  company: "Vellumorix",
  subject: "Vellumorix Desktop Beta",
  title: "Vellumorix export",
} as const;

export interface PreparedImage {
  file: File;
  size: ImageSize;
}

export interface ComposeOptions {
  // How many workers compress the package; by default the number follows the machine's cores.
  compressionWorkers?: number;
}

export interface ComposedPresentation {
  blob: Blob;
  totalSlides: number;
}

// The largest font size a run may have in the file (sz 400000, in hundredths of a point).
export const MAX_WRITTEN_FONT_SIZE = 4000;

type Slide = ReturnType<PptxGenJS["addSlide"]>;

// The picture is decoded straight from the file, only to learn its size. When it cannot be, a
// file that cannot even be read says so with the reader's error.
async function measureFile(file: File): Promise<ImageSize> {
  try {
    return await loadImageSize(file);
  } catch (error) {
    await readFileAsDataUrl(file);
    throw error;
  }
}

// The platform decodes pictures off the page's thread, so a few are measured at once. Each file
// is announced only once the one before it has been measured, and the first failure in file
// order is the one reported.
const MEASURED_AT_ONCE = 4;

export async function prepareImages(files: readonly File[], onProgress?: ProgressCallback): Promise<PreparedImage[]> {
  const sizes: Promise<ImageSize>[] = [];
  const prepared: PreparedImage[] = [];
  for (let index = 0; index < files.length; index++) {
    while (sizes.length < Math.min(files.length, index + MEASURED_AT_ONCE)) {
      const size = measureFile(files[sizes.length]);
      size.catch(() => undefined); // awaited below, in order
      sizes.push(size);
    }
    const current = index + 1;
    reportProgress(onProgress, "prepare", `Preparing files ${current}/${files.length}`, current, files.length);
    prepared.push({ file: files[index], size: await sizes[index] });
  }
  return prepared;
}

function lineItemsOf(page: OcrPage | undefined, fileName: string, source: ImageSize, slideSize: SlideSize): LineItem[] {
  return placedLines(page, fileName).map((line) => {
    const geometry = layoutTextBox(line.boundingBox, source, slideSize, line.content);
    return { line, ...geometry, normalizedFontSize: geometry.fontSize };
  });
}

// A box whose size the format cannot hold is written at the largest size it can; its geometry
// stays as laid out.
function writableFontSize(fontSize: number): number {
  return Math.min(fontSize, MAX_WRITTEN_FONT_SIZE);
}

function fillSlide(
  slide: Slide,
  image: PreparedImage,
  result: OcrResult | undefined,
  slideSize: SlideSize,
  pictures: PendingPicture[],
): void {
  slide.background = { color: SLIDE_BACKGROUND_COLOR };
  const page = firstPage(result);
  const source = pageSourceSize(page, image.size);

  const background = erasedBackgroundOf(page);
  if (background) {
    const data = picturePlaceholder(pictures.length);
    pictures.push({ background, fileName: image.file.name });
    slide.addImage({ data, x: 0, y: 0, w: slideSize.width, h: slideSize.height });
  }

  const items = normalizeParagraphFontSizes(lineItemsOf(page, image.file.name, source, slideSize));
  for (const row of buildRows(items)) {
    const { runs, options } = rowTextBox(row, source, slideSize);
    slide.addText(
      runs.map((run) => ({
        text: xmlSafeText(run.text),
        options: { ...run.options, fontSize: writableFontSize(run.options.fontSize) },
      })),
      { ...options, fontSize: writableFontSize(options.fontSize) },
    );
  }
  slide.addNotes(xmlSafeText(`Source image: ${image.file.name}`));
}

// One slide per file, in file order; the slide size follows the first image and later images
// are stretched to it.
export async function composePresentation(
  files: readonly File[],
  results: readonly OcrResult[],
  onProgress?: ProgressCallback,
  options: ComposeOptions = {},
): Promise<ComposedPresentation> {
  if (files.length === 0) throw new Error(NO_FILES_CHOSEN);
  const images = await prepareImages(files, onProgress);
  const slideSize = chooseSlideSize(images[0].size);
  const total = images.length;

  const pptx = new PptxGenJS();
  pptx.author = DOCUMENT_PROPERTIES.author;
  pptx.company = DOCUMENT_PROPERTIES.company;
  pptx.subject = DOCUMENT_PROPERTIES.subject;
  pptx.title = DOCUMENT_PROPERTIES.title;
  pptx.defineLayout({ name: VELLUMORIX_LOCAL, width: slideSize.width, height: slideSize.height });
  pptx.layout = VELLUMORIX_LOCAL;

  const pictures: PendingPicture[] = [];
  images.forEach((image, index) => {
    const current = index + 1;
    reportProgress(onProgress, "merge", `Restoring PowerPoint ${current}/${total}`, current, total);
    fillSlide(pptx.addSlide(), image, results[index], slideSize, pictures);
  });

  const written = await pptx.write({ outputType: "blob", compression: true });
  if (!(written instanceof Blob)) throw new Error(UNSUPPORTED_WRITER_OUTPUT);
  const blob = await finishPackage(written, pictures, options.compressionWorkers);

  reportProgress(onProgress, "done", "PowerPoint is ready", total, total);
  return { blob, totalSlides: total };
}
