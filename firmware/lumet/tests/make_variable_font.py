#!/usr/bin/env python3
"""Writes the renderer tests' variable font: a tiny TrueType font with the
weight (100..900), width (50..200), roundness (0..100) and optical size
(8..72) axes, three glyphs ('A' 600 units wide, 'V' 500, U+1F600 700) drawn
as boxes, a kerning pair A-V of -80 units, and typographic metrics that the
OS/2 table says to use (ascender 800, descender -200, line gap 100, average
width 550) beside different hhea values (900, -300, 0).

Usage: make_variable_font.py OUTPUT.ttf
"""
import argparse

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width - 50, height))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen.glyph()


def main(path):
    glyph_order = [".notdef", "A", "V", "smile"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap({ord("A"): "A", ord("V"): "V", 0x1F600: "smile"})
    fb.setupGlyf({".notdef": box(500, 700), "A": box(600, 700), "V": box(500, 700), "smile": box(700, 700)})
    advances = {".notdef": 500, "A": 600, "V": 500, "smile": 700}
    fb.setupHorizontalMetrics({name: (advances[name], 50) for name in glyph_order})
    fb.setupHorizontalHeader(ascent=900, descent=-300, lineGap=0)
    fb.setupNameTable({"familyName": "LumetTestVariable", "styleName": "Regular"})
    fb.setupOS2(version=4, sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100, usWinAscent=900, usWinDescent=300,
                xAvgCharWidth=550, fsSelection=0x40 | 0x80)
    fb.setupPost()
    fb.setupFvar(
        axes=[("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 200, "Width"),
              ("ROND", 0, 0, 100, "Roundness"), ("opsz", 8, 12, 72, "Optical size")],
        instances=[])
    fb.setupGvar({})
    kern = newTable("kern")
    kern.version = 0
    table = KernTable_format_0()
    table.version = 0
    table.coverage = 1
    table.kernTable = {("A", "V"): -80}
    kern.kernTables = [table]
    fb.font["kern"] = kern
    fb.save(path)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out", metavar="FONT.ttf", help="the font to write")
    main(parser.parse_args().out)
