"""Text colours and runs: each word's ink colour against the background around it (never the
background's colour), a new run wherever neighbouring words clearly differ, and run texts that
rebuild the line exactly, spaces included."""

import pytest

from drawing import LineSpec, draw, line_of, recognise, solid
from ocr_server.colors import colour_difference

WHITE = solid((255, 255, 255))
DARK = solid((30, 30, 40))
RED, BLUE, BLACK = (208, 32, 32), (32, 64, 192), (20, 20, 20)
LIGHT_RED, LIGHT_BLUE, NEAR_WHITE = (255, 110, 100), (120, 170, 255), (240, 240, 240)


def _hex(rgb):
    return "#{:02X}{:02X}{:02X}".format(*rgb)


def _rgb(hex_colour):
    return tuple(int(hex_colour[i : i + 2], 16) for i in (1, 3, 5))


# background, words with their colours, size, expected runs (text, colour), whether the
# recogniser reports word boxes
CASES = {
    "red and blue on white": (WHITE, [("Red", RED), ("words", RED), ("then", BLUE), ("blue", BLUE)], 40,
                              [("Red words ", RED), ("then blue", BLUE)], True),
    "red and blue on dark": (DARK, [("Warm", LIGHT_RED), ("and", LIGHT_RED), ("cool", LIGHT_BLUE)], 40,
                             [("Warm and ", LIGHT_RED), ("cool", LIGHT_BLUE)], True),
    "three colours": (WHITE, [("one", RED), ("two", BLACK), ("three", BLUE)], 36,
                      [("one ", RED), ("two ", BLACK), ("three", BLUE)], True),
    "no word boxes from the engine": (WHITE, [("Only", BLUE), ("lines", BLUE), ("known", RED)], 40,
                                      [("Only lines ", BLUE), ("known", RED)], False),
    "light text on dark": (DARK, [("Light", NEAR_WHITE), ("on", NEAR_WHITE), ("dark", NEAR_WHITE)], 40,
                           [("Light on dark", NEAR_WHITE)], True),
    "thin strokes": (WHITE, [("Small", RED), ("print", RED), ("here", RED)], 13,
                     [("Small print here", RED)], True),
    "one colour": (WHITE, [("Plain", BLACK), ("black", BLACK), ("text", BLACK)], 32,
                   [("Plain black text", BLACK)], True),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_words_come_back_in_their_colours_and_runs(case):
    background, words, size, expected, tokens = CASES[case]
    spec = LineSpec(words, x=100, baseline=200, size=size, tokens=tokens)
    rgb, _, drawn = draw(1280, 720, background, [spec])
    result, _ = recognise(rgb, drawn)
    line = line_of(result, drawn[0].text)

    runs = line.get("runs") or [{"text": line["content"], "color": line["color"]}]
    assert [run["text"] for run in runs] == [text for text, _ in expected]
    assert "".join(run["text"] for run in runs) == line["content"]
    tolerance = 12 if size < 20 else 6
    for run, (_, colour) in zip(runs, expected):
        assert colour_difference(_rgb(run["color"]), colour) <= tolerance, (run["color"], _hex(colour))
    majority = max(expected, key=lambda item: len(item[0].strip()))[1]
    assert colour_difference(_rgb(line["color"]), majority) <= tolerance


def test_cjk_characters_of_another_colour_form_their_own_run():
    spec = LineSpec([("重要", RED), ("通知内容", BLACK)], x=100, baseline=200, size=48, face="cjk", joiner="")
    rgb, _, drawn = draw(1280, 720, WHITE, [spec])
    # The engine reports CJK text one character at a time.
    recognised = drawn[0].recognised()
    chars = []
    for word, box in drawn[0].words:
        step = (box[2] - box[0]) / len(word)
        for i, char in enumerate(word):
            left = box[0] + i * step
            chars.append({"text": char, "polygon": [[left, box[1]], [left + step, box[1]], [left + step, box[3]], [left, box[3]]]})
    recognised["tokens"] = chars
    spec.tokens = False
    result, _ = recognise(rgb, [], extra=[recognised])
    runs = line_of(result, "重要通知内容")["runs"]

    assert [run["text"] for run in runs] == ["重要", "通知内容"]
    assert colour_difference(_rgb(runs[0]["color"]), RED) <= 6


@pytest.mark.parametrize("size", [14, 22, 40])
def test_small_coloured_text_in_a_jpeg_keeps_its_colour(size):
    # Most JPEG files store colour at half resolution, which washes thin coloured strokes out
    # towards the background.
    spec = LineSpec([("Alert", RED), ("status", RED), ("normal", BLUE)], x=100, baseline=200, size=size)
    rgb, _, drawn = draw(1280, 720, solid((250, 250, 250)), [spec])
    result, _ = recognise(rgb, drawn, jpeg_quality=85)
    runs = line_of(result, drawn[0].text)["runs"]

    assert [run["text"] for run in runs] == ["Alert status ", "normal"]
    assert colour_difference(_rgb(runs[0]["color"]), RED) <= 10
    assert colour_difference(_rgb(runs[1]["color"]), BLUE) <= 10
