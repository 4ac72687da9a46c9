import type JSZip from "jszip";
import type { ErasedBackground } from "../ocr/ocrResult";

// Pictures are handed to the writer as PNG stand-ins a few bytes long: the writer lays out each
// picture's shape and relationship, and the package gets the picture's own bytes, under its own
// type, only when it is written, one picture at a time. (The writer's own handling of a type
// depends on the type's spelling, so it is never shown one.)

export interface PendingPicture {
  background: ErasedBackground;
  // Named in the error when the picture's data cannot be read.
  fileName: string;
}

const PLACEHOLDER = /^vellumorix-picture:(\d+)$/;
const STAND_IN_PART = /^ppt\/media\/[^/]+\.png$/;
const SLIDE_RELATIONSHIPS = /^ppt\/slides\/_rels\/[^/]+\.rels$/;
const MEDIA_TARGET = /(Target="\.\.\/media\/)([^"]+)"/g;
const IMAGE_DEFAULT = /<Default\b[^>]*\bContentType="image\/[^"]*"[^>]*\/>/g;
const TYPES_START = /<Types\b[^>]*>/;
const CONTENT_TYPES = "[Content_Types].xml";

export function picturePlaceholder(index: number): string {
  return `data:image/png;base64,${btoa(`vellumorix-picture:${index}`)}`;
}

// A part's extension cannot hold a dot; no type holds "_", so no two types share an extension.
export function pictureExtension(type: string): string {
  return type.replaceAll(".", "_");
}

function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function pictureBytes(picture: PendingPicture): Uint8Array {
  const { dataUrl } = picture.background;
  try {
    return decodeBase64(dataUrl.slice(dataUrl.lastIndexOf(",") + 1));
  } catch {
    throw new Error(`The OCR result for ${picture.fileName} is unusable: its erasedBackground is not valid base64`);
  }
}

const baseName = (part: string) => part.slice(part.lastIndexOf("/") + 1);

// Where the writer's stand-ins lie in its package, and what each becomes in the finished one.
export class PictureParts {
  private constructor(private readonly parts: ReadonlyMap<string, { name: string; picture: PendingPicture }>) {}

  static async find(source: JSZip, pictures: readonly PendingPicture[]): Promise<PictureParts> {
    const parts = new Map<string, { name: string; picture: PendingPicture }>();
    for (const entry of Object.values(source.files)) {
      if (entry.dir || !STAND_IN_PART.test(entry.name)) continue;
      const stand = PLACEHOLDER.exec(await entry.async("string"));
      const picture = stand ? pictures[Number(stand[1])] : undefined;
      if (!picture) continue;
      const name = entry.name.replace(/png$/, pictureExtension(picture.background.type));
      parts.set(entry.name, { name, picture });
    }
    return new PictureParts(parts);
  }

  // The name an entry of the writer's package has in the finished one.
  nameOf(part: string): string {
    return this.parts.get(part)?.name ?? part;
  }

  pictureOf(part: string): PendingPicture | undefined {
    return this.parts.get(part)?.picture;
  }

  // The parts that name the pictures: the slides' relationships and the content types.
  mends(part: string): boolean {
    return SLIDE_RELATIONSHIPS.test(part) || part === CONTENT_TYPES;
  }

  mend(part: string, xml: string): string {
    return part === CONTENT_TYPES ? this.mendContentTypes(xml) : this.mendRelationships(xml);
  }

  // A slide's relationship points at its picture under the picture's own name.
  private mendRelationships(xml: string): string {
    const renamed = new Map([...this.parts].map(([part, { name }]) => [baseName(part), baseName(name)]));
    return xml.replace(MEDIA_TARGET, (whole, start: string, target: string) => {
      const name = renamed.get(target);
      return name === undefined ? whole : `${start}${name}"`;
    });
  }

  // The writer declares image types of its own choosing; the package declares exactly those of
  // its pictures, once per extension.
  private mendContentTypes(xml: string): string {
    const declared = new Map<string, string>();
    for (const { picture } of this.parts.values()) {
      const type = picture.background.type;
      declared.set(pictureExtension(type), `image/${type}`);
    }
    const defaults = [...declared]
      .map(([extension, type]) => `<Default Extension="${extension}" ContentType="${type}"/>`)
      .join("");
    return xml.replace(IMAGE_DEFAULT, "").replace(TYPES_START, (start) => start + defaults);
  }
}
