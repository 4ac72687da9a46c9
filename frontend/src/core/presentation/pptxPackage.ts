import JSZip from "jszip";
import { DeflatePool, type Deflated } from "./deflate";
import { pictureBytes, PictureParts, type PendingPicture } from "./pictureParts";
import { ZipBlobWriter } from "./zipBlobWriter";

export const PPTX_MEDIA_TYPE = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

const SLIDE_PART = /^ppt\/slides\/slide\d+\.xml$/;
const PARAGRAPH = /<a:p>[\s\S]*?<\/a:p>/g;
const PARAGRAPH_PROPERTIES = /<a:pPr\b[^>]*?(?:\/>|>[\s\S]*?<\/a:pPr>)/g;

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

const utf8 = new TextEncoder();

// An entry's bytes as the finished package holds them; owned bytes were made here (a picture, a
// mended part) and may be given away, the others belong to the loaded package.
async function finishedEntry(
  entry: JSZip.JSZipObject,
  pictures: PictureParts,
): Promise<{ bytes: Uint8Array; owned: boolean }> {
  if (SLIDE_PART.test(entry.name)) {
    return { bytes: utf8.encode(keepFirstParagraphProperties(await entry.async("string"))), owned: true };
  }
  if (pictures.mends(entry.name)) {
    return { bytes: utf8.encode(pictures.mend(entry.name, await entry.async("string"))), owned: true };
  }
  const picture = pictures.pictureOf(entry.name);
  if (picture) return { bytes: pictureBytes(picture), owned: true };
  return { bytes: await entry.async("uint8array"), owned: false };
}

// Finishes what the writer delivers (its blob output stores every entry uncompressed, repeats
// paragraph properties and adds empty folder entries, which are no parts of a package): the
// loaded package is written out entry by entry, slides mended, stand-ins replaced by their
// pictures under their own types and everything compressed. A few entries are compressed at once, in order, so only
// those few pictures are ever decoded at the same time. The pool's size follows the machine
// unless compressionWorkers names one.
export async function finishPackage(
  written: Blob,
  pictures: readonly PendingPicture[],
  compressionWorkers?: number,
): Promise<Blob> {
  const source = await JSZip.loadAsync(await written.arrayBuffer());
  const parts = await PictureParts.find(source, pictures);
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
      const deflated = finishedEntry(entry, parts).then(({ bytes, owned }) => pool.deflate(bytes, owned));
      // Settled later, in order; a failure surfaces there.
      deflated.catch(() => undefined);
      inFlight.push({ name: parts.nameOf(entry.name), deflated });
      if (inFlight.length > pool.size) await writeOldest();
    }
    while (inFlight.length > 0) await writeOldest();
    return out.finish(PPTX_MEDIA_TYPE);
  } finally {
    pool.close();
  }
}
