"""Lines go out in reading order: top to bottom, and left to right among lines that share most
of their height, whatever order the engine found them in."""

import pytest

from drawing import LineSpec, draw, recognise, solid

INK = (0, 0, 0)


@pytest.mark.parametrize(
    "lines, expected",
    [
        # a heading, then two columns side by side whose first lines sit slightly apart
        ([("Right column", 700, 212), ("Heading", 100, 100), ("Left column", 100, 206), ("Left again", 100, 300)],
         ["Heading", "Left column", "Right column", "Left again"]),
        # labels and values on one level, the values drawn a little higher
        ([("Value two", 500, 196), ("Label two", 100, 200), ("Value one", 500, 96), ("Label one", 100, 100)],
         ["Label one", "Value one", "Label two", "Value two"]),
    ],
    ids=["columns", "labels and values"],
)
def test_lines_come_in_reading_order(lines, expected):
    specs = [LineSpec([(word, INK) for word in text.split()], x=x, baseline=y, size=32) for text, x, y in lines]
    rgb, _, drawn = draw(1280, 720, solid((255, 255, 255)), specs)
    result, _ = recognise(rgb, drawn)

    assert [line["content"] for line in result["pages"][0]["lines"]] == expected
