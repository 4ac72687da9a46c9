import JSZip from "jszip";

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

// Mends what the writer gets wrong in its blob output: it ignores the compression option there
// and stores every entry uncompressed, it repeats paragraph properties, and it adds empty folder
// entries, which are no parts of a package and carry nothing to compress.
export async function finishPackage(written: Blob): Promise<Blob> {
  const source = await JSZip.loadAsync(await written.arrayBuffer());
  const finished = new JSZip();
  for (const entry of Object.values(source.files)) {
    if (entry.dir) continue;
    const content = SLIDE_PART.test(entry.name)
      ? keepFirstParagraphProperties(await entry.async("string"))
      : await entry.async("uint8array");
    finished.file(entry.name, content, { createFolders: false });
  }
  return finished.generateAsync({ type: "blob", compression: "DEFLATE", mimeType: PPTX_MEDIA_TYPE });
}
