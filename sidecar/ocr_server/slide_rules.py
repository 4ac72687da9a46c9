"""The few rules of the front end's slide reconstruction that decide how a line's box becomes a
text box: which text counts as mostly Latin or CJK, the font factor, the vertical test, the slide
size and the font size of a box. Box heights are chosen here so that those rules reproduce the
drawn size, so these must stay the same as the front end's."""

from __future__ import annotations

from dataclasses import dataclass

# Whitespace as the front end defines it (a fixed set, not Python's str.isspace()).
_WHITESPACE = frozenset(
    [*range(0x09, 0x0E), 0x20, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF]
)

MIN_LINE_CONFIDENCE = 0.25
MOSTLY_LATIN_SHARE = 0.7
LATIN_FONT_FACTOR = 0.72
OTHER_FONT_FACTOR = 0.8
VERTICAL_FONT_FACTOR = 0.9
VERTICAL_MIN_ASPECT = 1.6
VERTICAL_MIN_UNITS = 2
MIN_FONT_SIZE = 5.0
POINTS_PER_INCH = 72.0
HORIZONTAL_WIDTH_PAD_INCHES = 0.05


@dataclass(frozen=True)
class Box:
    x: float
    y: float
    width: float
    height: float

    @property
    def right(self) -> float:
        return self.x + self.width

    @property
    def bottom(self) -> float:
        return self.y + self.height

    @property
    def centre_y(self) -> float:
        return self.y + self.height / 2


def is_whitespace(char: str) -> bool:
    return ord(char) in _WHITESPACE


def trim(text: str) -> str:
    start, end = 0, len(text)
    while start < end and is_whitespace(text[start]):
        start += 1
    while end > start and is_whitespace(text[end - 1]):
        end -= 1
    return text[start:end]


def is_latin_letter(char: str) -> bool:
    return ("A" <= char <= "Z") or ("a" <= char <= "z")


def is_cjk(char: str) -> bool:
    return 0x3400 <= ord(char) <= 0x9FFF


def has_cjk(text: str) -> bool:
    return any(is_cjk(char) for char in text)


def is_mostly_latin(text: str) -> bool:
    latin = sum(1 for char in text if is_latin_letter(char))
    cjk = sum(1 for char in text if is_cjk(char))
    return latin + cjk > 0 and latin / (latin + cjk) >= MOSTLY_LATIN_SHARE


def font_factor(text: str) -> float:
    return LATIN_FONT_FACTOR if is_mostly_latin(text) else OTHER_FONT_FACTOR


def _utf16_units(text: str) -> int:
    return sum(2 if ord(char) > 0xFFFF else 1 for char in text)


def is_vertical_cjk(box: Box, text: str) -> bool:
    compact = "".join(char for char in text if not is_whitespace(char))
    if _utf16_units(compact) < VERTICAL_MIN_UNITS or not has_cjk(compact):
        return False
    return box.height / max(1.0, box.width) >= VERTICAL_MIN_ASPECT


def is_placed(content: str, confidence: float) -> bool:
    """Whether the slide gets a text box for this line; only such lines may be erased."""
    return trim(content) != "" and confidence >= MIN_LINE_CONFIDENCE


def slide_size(image_width: int, image_height: int) -> tuple[float, float]:
    """The slide, in inches, that an image of this size gets: the nearer of 4:3 and 16:9."""
    ratio = image_width / max(1, image_height)
    return (10.0, 7.5) if abs(ratio - 4 / 3) < abs(ratio - 16 / 9) else (13.333, 7.5)


def font_size_points(box: Box, text: str, image_height: int, slide_height: float = 7.5) -> float:
    """The font size the slide gives a line with this box and text."""
    scale = slide_height / max(1, image_height)
    if is_vertical_cjk(box, text):
        characters = sum(_utf16_units(char) for char in text if not is_whitespace(char))
        cell = min(box.width, box.height / max(1, characters))
        return max(MIN_FONT_SIZE, cell * scale * POINTS_PER_INCH * VERTICAL_FONT_FACTOR)
    return max(MIN_FONT_SIZE, box.height * scale * POINTS_PER_INCH * font_factor(text))
