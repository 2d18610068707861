#!/usr/bin/env python3
"""Writes the text engine's subset test font: a small TrueType variable
font with a weight axis (100..900) and a width axis (50..200), both with
outline deltas, and the glyphs '.notdef', 'A', 'B' and '1' drawn as boxes.

Usage: make_variable_font.py OUTPUT.ttf
"""
import argparse

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._g_v_a_r import TupleVariation


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width - 50, height))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen.glyph()


def main(path):
    order = [".notdef", "A", "B", "one"]
    widths = {".notdef": 500, "A": 600, "B": 550, "one": 500}
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord("A"): "A", ord("B"): "B", ord("1"): "one"})
    fb.setupGlyf({name: box(widths[name], 700) for name in order})
    fb.setupHorizontalMetrics({name: (widths[name], 50) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "TextSubsetVariable", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.setupFvar(axes=[("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 200, "Width")], instances=[])
    # Heavier moves the right edge out; wider too. Four points plus the four
    # phantom points per glyph.
    variations = {}
    for name in order:
        heavier = [(0, 0), (0, 0), (40, 0), (40, 0), (0, 0), (40, 0), (0, 0), (0, 0)]
        wider = [(0, 0), (0, 0), (80, 0), (80, 0), (0, 0), (80, 0), (0, 0), (0, 0)]
        variations[name] = [TupleVariation({"wght": (0, 1.0, 1.0)}, heavier),
                            TupleVariation({"wdth": (0, 1.0, 1.0)}, wider)]
    fb.setupGvar(variations)
    fb.save(path)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out", metavar="FONT.ttf", help="the font to write")
    main(parser.parse_args().out)
