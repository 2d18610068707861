#pragma once

// Tree editing of the API: a copy of an element (possibly of another view,
// a template) inserted under a parent of the view.

#include <stdint.h>

#include "svgml/svgml_types.h"

namespace pruliapi {

// Inserts a copy of `element` with its subtree before `reference`, or as the
// parent's last child when the reference is 0; the copy's temporary handle,
// or 0 after a reported failure.
uint32_t InsertCopy(svgml* view, uint32_t parent, uint32_t reference, uint32_t element,
                    const char* function);

}  // namespace pruliapi
