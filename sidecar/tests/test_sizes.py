"""Box heights: the slide sets a line's font at a fixed share of its box height (0.72 for mostly
Latin text, 0.8 otherwise), so a box's height times that share must be the size the text was
drawn at, whatever its letters, while the box keeps the text inside it."""

import pytest
from PIL import ImageFont

from drawing import FONTS, LineSpec, draw, line_of, recognise, solid
from ocr_server.row_guard import PlacedLine, keep_grouping
from ocr_server.slide_rules import Box, font_factor

BLACK = (20, 20, 20)
WHITE = solid((255, 255, 255))

# text, face, drawn size in pixels, detector padding (share of the ink height)
DRAWN_LINES = [
    ("Hello world", "sans", 40, 0.0),
    ("Typography jumps quickly", "sans", 40, 0.0),
    ("ocean waves", "sans", 40, 0.0),
    ("QUARTERLY RESULTS", "sans", 56, 0.0),
    ("2024 - 2025", "sans", 32, 0.0),
    ("Footnote text, page 12", "sans", 16, 0.0),
    ("Padded detector box", "sans", 36, 0.3),
    ("Bold heading", "bold", 44, 0.0),
    ("中文标题示例", "cjk", 48, 0.0),
    ("会议纪要", "cjk", 24, 0.15),
    ("AI 模型发布会", "cjk", 40, 0.0),
]


def _one_line(text, face, size, pad, x=80):
    joiner = "" if face == "cjk" and " " not in text else " "
    words = [(word, BLACK) for word in (text.split(" ") if joiner else [text])]
    spec = LineSpec(words, x=x, baseline=300, size=size, face=face, joiner=joiner, pad=pad)
    return draw(1920, 1080, WHITE, [spec])


@pytest.mark.parametrize("text, face, size, pad", DRAWN_LINES, ids=[case[0] for case in DRAWN_LINES])
def test_a_line_rebuilds_at_its_drawn_size_with_its_ink_inside_the_box(text, face, size, pad):
    rgb, _, drawn = _one_line(text, face, size, pad)
    result, _ = recognise(rgb, drawn)
    box = line_of(result, text)["boundingBox"]

    assert box["height"] * font_factor(text) == pytest.approx(size, rel=0.1)
    left, top, right, bottom = drawn[0].ink
    assert box["y"] <= top and bottom <= box["y"] + box["height"]
    assert box["x"] <= left + 1 and box["x"] + box["width"] >= right - 1


def test_the_items_of_a_list_get_one_size_whatever_their_letters():
    items = ["mean", "Highlights", "typography", "xyz quips", "ACME"]
    specs = [LineSpec([(word, BLACK)], x=120, baseline=150 + 70 * i, size=36) for i, word in enumerate(items)]
    rgb, _, drawn = draw(1280, 720, WHITE, specs)
    result, _ = recognise(rgb, drawn)
    heights = [line_of(result, word)["boundingBox"]["height"] for word in items]
    ink_heights = [line.ink[3] - line.ink[1] for line in drawn]

    assert max(ink_heights) > 1.6 * min(ink_heights)  # the detector boxes differ that much
    assert max(heights) <= 1.04 * min(heights)


def test_a_line_in_a_narrow_face_gets_the_size_at_which_it_fits_its_box():
    text = "Condensed headline that is long"
    rgb, _, drawn = _one_line(text, "narrow", 40, 0.0)
    result, _ = recognise(rgb, drawn)
    box = line_of(result, text)["boundingBox"]
    size = box["height"] * font_factor(text)

    arial = ImageFont.truetype(FONTS["sans"][0], 100)
    room = box["width"] + 0.05 * 1920 / 13.333  # the slide widens each box by 0.05 in
    assert size < 0.9 * 40
    assert arial.getlength(text) * size / 100 == pytest.approx(room, rel=0.02)


def test_a_vertical_cjk_column_keeps_its_box():
    chars = "竖排文字"
    specs = [LineSpec([(char, BLACK)], x=600, baseline=200 + 52 * i, size=48, face="cjk") for i, char in enumerate(chars)]
    rgb, _, drawn = draw(1280, 720, WHITE, specs)
    left = min(line.ink[0] for line in drawn)
    top = min(line.ink[1] for line in drawn)
    right = max(line.ink[2] for line in drawn)
    bottom = max(line.ink[3] for line in drawn)
    column = {"text": chars, "confidence": 0.95, "polygon": [[left, top], [right, top], [right, bottom], [left, bottom]]}
    result, _ = recognise(rgb, [], extra=[column])

    assert line_of(result, chars)["boundingBox"] == {"x": left, "y": top, "width": right - left, "height": bottom - top}


# Two lines side by side, 20 pixels high and 50 apart, form one row on the slide.
SIDE_BY_SIDE = [PlacedLine(0, "Alpha", Box(0, 100, 100, 20)), PlacedLine(1, "Beta", Box(150, 100, 100, 20))]


@pytest.mark.parametrize(
    "fitted, kept",
    [
        ({0: Box(0, 96, 100, 28), 1: Box(150, 96, 100, 28)}, {0, 1}),  # both grow alike: still one row
        ({1: Box(150, 80, 100, 60)}, set()),  # one would leave the row: it keeps its box
    ],
    ids=["same row", "row would split"],
)
def test_new_boxes_never_regroup_the_rows_of_a_slide(fitted, kept):
    assert set(keep_grouping(SIDE_BY_SIDE, fitted, 1080)) == kept
