import { describe, expect, it } from "vitest";
import { pageImageName } from "../core/input/pdfPages";
import { isImageFile, matchesAccept, sortFilesByName } from "./importRules";
import { parseSourceKind } from "./sourceKinds";

const named = (...names: string[]) => names.map((name, order) => ({ name, order }));
const sortedNames = (...names: string[]) => sortFilesByName(named(...names)).map(({ name }) => name);

describe("file order", () => {
  it.each([
    [
      ["Slide10.png", "slide2.png", "slide1.PNG"],
      ["slide1.PNG", "slide2.png", "Slide10.png"],
    ],
    [
      [pageImageName("deck.pdf", 1000), pageImageName("deck.pdf", 999), pageImageName("deck.pdf", 1)],
      ["deck_page_001.png", "deck_page_999.png", "deck_page_1000.png"],
    ],
    [
      ["b.png", "a 2.png", "a 10.png", "a 1.png"],
      ["a 1.png", "a 2.png", "a 10.png", "b.png"],
    ],
    [
      ["résumé.png", "resume.png", "Resume.png"],
      ["résumé.png", "resume.png", "Resume.png"],
    ],
  ])("sorts %j by name, digits by value", (names, expected) => {
    expect(sortedNames(...names)).toEqual(expected);
  });

  it("keeps the incoming order of names that differ only in case and leaves the input alone", () => {
    const files = named("Photo.png", "photo.png", "PHOTO.png");
    const sorted = sortFilesByName(files);
    expect(sorted.map(({ order }) => order)).toEqual([0, 1, 2]);
    expect(sorted).not.toBe(files);
  });
});

describe("isImageFile", () => {
  it.each([
    ["photo.PNG", "", true],
    ["scan.jpeg", "", true],
    ["anim.gif", "image/gif", true],
    ["picture", "image/heic", true],
    ["notes.txt", "text/plain", false],
    ["deck.pdf", "application/pdf", false],
    ["png", "", false],
    ["archive.png.zip", "", false],
  ])("%s of type %j: %s", (name, type, expected) => {
    expect(isImageFile({ name, type })).toBe(expected);
  });
});

describe("drop zone accept list", () => {
  it.each([
    ["photo.PNG", ".png,.jpg", true],
    ["anim.gif", ".png,.jpg,.jpeg,.webp,.bmp", false],
    ["Deck.PDF", ".pdf", true],
    ["a.jpg", " .png , .jpg ", true],
    ["a.png", ".PNG", false],
    ["anything.bin", undefined, true],
    ["anything.bin", "", true],
    ["anything.bin", ".png,", false],
  ])("%s against %j: %s", (name, accept, expected) => {
    expect(matchesAccept(name, accept)).toBe(expected);
  });
});

describe("route source kind", () => {
  it.each([
    ["images", "images"],
    ["pdf", "pdf"],
    ["PDF", null],
    ["Images", null],
    ["", null],
    [undefined, null],
  ])("%j gives %j", (source, kind) => {
    expect(parseSourceKind(source)).toBe(kind);
  });
});
