#pragma once

// Document-order walks of the API's search and navigation functions.
//
// A walk runs over the element buffer of one view between two offsets,
// entering each element's children (its header length) unless the
// displayable walk skips a hidden element with its subtree. A namespace
// filter is "*" (any), null or "" (the namespace of the starting element) or
// a name; a name the view never interned matches nothing.

#include <stdint.h>

#include "svgml/svgml_types.h"

namespace pruliapi {

struct Filter {
  bool any = false;
  bool never = false;  // a name no element can carry
  uint16_t ns = 0;
};

struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t root = SVGML_NO_OFFSET;  // the root's offset; none for the whole view
};

enum class RootResult { kOk, kSpecial, kGone };

uint16_t IdOf(const svgelement* element);
uint16_t NsOf(const svgelement* element);
uint16_t ClassOf(const svgelement* element);
bool IsDisplayable(const svgelement* element);

Filter MakeFilter(svgml* view, const char* text, const svgelement* start);
bool Passes(const Filter& filter, const svgelement* element);

// The range under a root handle: 0 the whole view (top included), a real
// root its descendants. `out_start` is the element whose namespace an empty
// filter takes.
RootResult RootRange(svgml* view, uint32_t root, Range* out, const svgelement** out_start);

// The first element at or after `offset` inside the range that passes the
// filter; SVGML_NO_OFFSET when none. A broken buffer is reported and ends
// the walk (`*out_broken` set).
uint32_t WalkFrom(svgml* view, uint32_t offset, const Range& range, const Filter& filter,
                  bool displayable, bool* out_broken);

// The next element after the one at `offset` (its first child first).
uint32_t WalkNext(svgml* view, uint32_t offset, const svgelement* element, const Range& range,
                  const Filter& filter, bool displayable, bool* out_broken);

}  // namespace pruliapi
