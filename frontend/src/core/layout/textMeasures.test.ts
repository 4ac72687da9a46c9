import { describe, expect, it } from "vitest";
import { clamp, hasCjk, isMostlyLatin, median, normalizeColor, removeWhitespace, trimText } from "./textMeasures";

describe("text conventions", () => {
  it("trims and removes exactly the fixed whitespace set", () => {
    const every = "\t\n\u000B\f\r \u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF";
    expect(trimText(`${every}a b${every}`)).toBe("a b");
    expect(removeWhitespace(`${every}a${every}b`)).toBe("ab");
    // U+0085 and the zero-width space are not whitespace here.
    expect(trimText("\u0085a\u200B")).toBe("\u0085a\u200B");
  });

  it.each([
    ["seven Latin letters and three CJK characters", "abcdefg漢字字", true],
    ["five Latin letters and three CJK characters", "abcde漢字字", false],
    ["digits only", "2024 12", false],
    ["empty text", "", false],
    ["accented letters only", "éàü", false],
    ["kana and Hangul only", "かな한글", false],
    ["Latin with digits and punctuation", "Q3: 12%", true],
  ])("isMostlyLatin of %s is %s", (_label, text, expected) => {
    expect(isMostlyLatin(text)).toBe(expected);
  });

  it.each([
    ["a CJK ideograph", "a漢", true],
    ["Extension A's first character", "\u3400", true],
    ["the last unified ideograph", "\u9FFF", true],
    ["kana", "かな", false],
    ["CJK punctuation", "\u3001", false],
    ["a full-width letter", "Ａ", false],
    ["a character above U+FFFF", "\u{20000}", false],
  ])("hasCjk of %s is %s", (_label, text, expected) => {
    expect(hasCjk(text)).toBe(expected);
  });
});

describe("normalizeColor", () => {
  it.each([
    ["#ff8800", "FF8800"],
    ["  #ff8800 \t", "FF8800"],
    ["ff8800", "FF8800"],
    ["##ff8800", "111111"],
    ["# ff8800", "111111"],
    ["#f80", "111111"],
    ["#gg8800", "111111"],
    ["", "111111"],
    [undefined, "111111"],
    [null, "111111"],
    [0xff8800, "111111"],
  ])("%s gives %s", (colour, expected) => {
    expect(normalizeColor(colour)).toBe(expected);
  });
});

describe("median and clamp", () => {
  it.each([
    [[], 0],
    [[3, 1, 2], 2],
    [[4, 1, 3, 2], 3],
    [[2, 2, 9], 2],
    [[12, 20], 20],
  ])("median of %j is %d", (values, expected) => {
    const copy = [...values];
    expect(median(values)).toBe(expected);
    expect(values).toEqual(copy);
  });

  it("lets the lower bound win when the bounds cross", () => {
    expect(clamp(5, 0.1, -0.2)).toBe(0.1);
  });
});
