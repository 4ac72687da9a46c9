// Characters that XML 1.0 does not allow anywhere in a document: C0 controls other than tab,
// line feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF. One of them in OCR text
// or a file name would leave the written presentation unreadable, so they are dropped before
// the text reaches the writer.
const XML_FORBIDDEN = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;

export function xmlSafeText(text: string): string {
  return text.replace(XML_FORBIDDEN, "");
}
