import JSZip from "jszip";
import type { ErasedBackground } from "../ocr/ocrResult";
import { DeflatePool, type Deflated } from "./deflate";
import { ZipBlobWriter } from "./zipBlobWriter";

export const PPTX_MEDIA_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

const SLIDE_PART = /^ppt\/slides\/slide\d+\.xml$/;
const MEDIA_PART = /^ppt\/media\//;
const PARAGRAPH = /<a:p>[\s\S]*?<\/a:p>/g;
const PARAGRAPH_PROPERTIES = /<a:pPr\b[^>]*?(?:\/>|>[\s\S]*?<\/a:pPr>)/g;
const PLACEHOLDER = /^vellumorix-picture:(\d+)$/;

// The writer emits a paragraph-properties element before every run of a paragraph; the schema
// allows one, first. All runs of our boxes share the same properties, so the first one stands.
export function keepFirstParagraphProperties(slideXml: string): string {
  return slideXml.replace(PARAGRAPH, (paragraph) => {
    let seen = false;
    return paragraph.replace(PARAGRAPH_PROPERTIES, (properties) => {
      if (seen) return "";
      seen = true;
      return properties;
    });
  });
}

// A picture handed to the writer as a stand-in a few bytes long: the writer lays out the
// picture's shape, relationship and content type, and the package gets the picture's own bytes
// only when it is written, one picture at a time.
export interface PendingPicture {
  background: ErasedBackground;
  // Named in the error when the picture's data cannot be read.
  fileName: string;
}

export function picturePlaceholder(index: number, type: string): string {
  return `data:image/${type};base64,${btoa(`vellumorix-picture:${index}`)}`;
}

function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function pictureBytes(picture: PendingPicture): Uint8Array {
  const { dataUrl } = picture.background;
  try {
    return decodeBase64(dataUrl.slice(dataUrl.lastIndexOf(",") + 1));
  } catch {
    throw new Error(`The OCR result for ${picture.fileName} is unusable: its erasedBackground is not valid base64`);
  }
}

const utf8 = new TextEncoder();

// An entry's bytes as the finished package holds them; owned bytes were made here (a picture, a
// mended slide) and may be given away, the others belong to the loaded package.
async function finishedEntry(
  entry: JSZip.JSZipObject,
  pictures: readonly PendingPicture[],
): Promise<{ bytes: Uint8Array; owned: boolean }> {
  if (SLIDE_PART.test(entry.name)) {
    return { bytes: utf8.encode(keepFirstParagraphProperties(await entry.async("string"))), owned: true };
  }
  if (MEDIA_PART.test(entry.name)) {
    const stand = PLACEHOLDER.exec(await entry.async("string"));
    const picture = stand ? pictures[Number(stand[1])] : undefined;
    if (picture) return { bytes: pictureBytes(picture), owned: true };
  }
  return { bytes: await entry.async("uint8array"), owned: false };
}

// Finishes what the writer delivers (its blob output stores every entry uncompressed, repeats
// paragraph properties and adds empty folder entries, which are no parts of a package): the
// loaded package is written out entry by entry, slides mended, stand-ins replaced by their
// pictures and everything compressed. A few entries are compressed at once, in order, so only
// those few pictures are ever decoded at the same time. The pool's size follows the machine
// unless compressionWorkers names one.
export async function finishPackage(
  written: Blob,
  pictures: readonly PendingPicture[],
  compressionWorkers?: number,
): Promise<Blob> {
  const source = await JSZip.loadAsync(await written.arrayBuffer());
  const out = new ZipBlobWriter();
  const pool = new DeflatePool(compressionWorkers);
  const inFlight: { name: string; deflated: Promise<Deflated> }[] = [];
  const writeOldest = async () => {
    const oldest = inFlight.shift()!;
    out.add(oldest.name, await oldest.deflated);
  };
  try {
    for (const entry of Object.values(source.files)) {
      if (entry.dir) continue;
      const deflated = finishedEntry(entry, pictures).then(({ bytes, owned }) => pool.deflate(bytes, owned));
      // Settled later, in order; a failure surfaces there.
      deflated.catch(() => undefined);
      inFlight.push({ name: entry.name, deflated });
      if (inFlight.length > pool.size) await writeOldest();
    }
    while (inFlight.length > 0) await writeOldest();
    return out.finish(PPTX_MEDIA_TYPE);
  } finally {
    pool.close();
  }
}
