"""Prints, as JSON, the OcrResult the server gives for a drawn slide (through the test
recogniser) with the size each line was drawn at, for the front end's test that checks the
sizes through the real slide geometry: {"result": OcrResult, "drawn": [{"content", "sizePx"}]}."""

import json
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent), str(HERE)]

from drawing import LineSpec, draw, recognise, solid  # noqa: E402

INK = (25, 25, 35)


def main() -> None:
    specs = [
        LineSpec([("Quarterly", INK), ("highlights", INK)], x=120, baseline=150, size=72, face="bold"),
        LineSpec([("Revenue", INK), ("grew", INK), ("strongly", INK)], x=160, baseline=300, size=40),
        LineSpec([("Margins", INK), ("are", INK), ("up", INK)], x=160, baseline=370, size=40),
        LineSpec([("new", INK), ("accounts", INK)], x=160, baseline=440, size=40),
        LineSpec([("市场份额持续增长", INK)], x=160, baseline=560, size=44, face="cjk", joiner=""),
        LineSpec([("Typography", INK), ("jumps", INK)], x=1100, baseline=300, size=28),
        LineSpec([("Footnote:", INK), ("source", INK), ("data", INK)], x=120, baseline=1000, size=18),
    ]
    rgb, _, drawn = draw(1920, 1080, solid((255, 255, 255)), specs)
    result, _ = recognise(rgb, drawn)
    json.dump({"result": result, "drawn": [{"content": line.text, "sizePx": line.spec.size} for line in drawn]}, sys.stdout,
              ensure_ascii=False)


if __name__ == "__main__":
    main()
