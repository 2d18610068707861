#pragma once

// Reading a view from its markup file (read_svgml is declared with the
// views).

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Brings the view's markup file (its path up to a "#") through the parser.
// 0, 2 when the file cannot be opened, or the parser's code.
int read_and_parse_svgml_file(svgml* view);
// Reads a markup file in pieces and hands each to consume; 2 when the file
// cannot be opened. The one place the reader opens files until the asset
// cache serves them.
int read_markup_file(svgml* view, const char* path, int (*consume)(svgml* view, const char* bytes, int length));

#ifdef __cplusplus
}
#endif
