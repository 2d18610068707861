#pragma once

// What the event loop calls of the markup renderer, the view lifecycle, the
// data bindings, the frame renderer and the canvas: the modules' own headers,
// and the functions not built yet, for which view_services.cc holds
// stand-ins; each goes away when its module provides the function.

#include <stdint.h>

#include "canvas/canvas.h"
#include "glue/glue.h"
#include "glue/glue_render.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_draw.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_types.h"
#include "trove/trove.h"
#include "view/data_binding.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"
