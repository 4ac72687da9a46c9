// Small text and number measures shared by the whole slide reconstruction. Text is handled in
// UTF-16 code units throughout: a character above U+FFFF is two units, neither of them a Latin
// letter nor a CJK character.

export const DEFAULT_TEXT_COLOR = "111111";

// The Latin share at which a text counts as mostly Latin (inclusive).
export const MOSTLY_LATIN_SHARE = 0.7;

// The whitespace set is fixed here rather than taken from the engine's \s or trim(), so that
// layout decisions never depend on the Unicode version a web view ships with.
function isWhitespaceUnit(unit: number): boolean {
  return (
    (unit >= 0x09 && unit <= 0x0d) ||
    unit === 0x20 ||
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}

function isLatinUnit(unit: number): boolean {
  return (unit >= 0x41 && unit <= 0x5a) || (unit >= 0x61 && unit <= 0x7a);
}

// CJK Unified Ideographs Extension A up to the end of the Unified Ideographs block; kana, Hangul,
// CJK punctuation and full-width forms fall outside on purpose.
function isCjkUnit(unit: number): boolean {
  return unit >= 0x3400 && unit <= 0x9fff;
}

export function trimText(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && isWhitespaceUnit(text.charCodeAt(start))) start++;
  while (end > start && isWhitespaceUnit(text.charCodeAt(end - 1))) end--;
  return text.slice(start, end);
}

export function trimStartText(text: string): string {
  let start = 0;
  while (start < text.length && isWhitespaceUnit(text.charCodeAt(start))) start++;
  return text.slice(start);
}

export function removeWhitespace(text: string): string {
  let kept = "";
  for (let i = 0; i < text.length; i++) {
    if (!isWhitespaceUnit(text.charCodeAt(i))) kept += text[i];
  }
  return kept;
}

export function hasCjk(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    if (isCjkUnit(text.charCodeAt(i))) return true;
  }
  return false;
}

export function isMostlyLatin(text: string): boolean {
  let latin = 0;
  let cjk = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (isLatinUnit(unit)) latin++;
    else if (isCjkUnit(unit)) cjk++;
  }
  if (latin + cjk === 0) return false;
  return latin / (latin + cjk) >= MOSTLY_LATIN_SHARE;
}

// OCR members fall back when absent, null, 0 or an empty text.
export function isAbsentMember(value: unknown): boolean {
  return value === undefined || value === null || value === 0 || value === "";
}

// Six upper-case hex digits without "#"; anything else, including a value that is not text at
// all, becomes the default colour.
export function normalizeColor(color: unknown): string {
  if (isAbsentMember(color) || typeof color !== "string") return DEFAULT_TEXT_COLOR;
  let value = trimText(color);
  if (value.startsWith("#")) value = value.slice(1);
  value = value.toUpperCase();
  return /^[0-9A-F]{6}$/.test(value) ? value : DEFAULT_TEXT_COLOR;
}

// The lower bound wins when the bounds cross.
export function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, value));
}

export function atLeast(value: number, floor: number): number {
  return Math.max(floor, value);
}

export function compareNumbers(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The upper middle value for an even count; nothing is averaged.
export function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort(compareNumbers);
  return sorted[Math.floor(sorted.length / 2)];
}
