#pragma once

// Where the view callback reads the wearer's wrist orientation: the sensor
// registry's "/settings" node, int property "wrist_orientation". The
// firmware installs the reader; without one the node counts as missing.

#include <cstdint>

struct svgml;

namespace zandrel_display_offload::tivro::app {

enum class WristOrientationResult { kOk, kNoNode, kNoProperty };
using WristOrientationReader = WristOrientationResult (*)(int32_t* out_value);

void SetWristOrientationReader(WristOrientationReader reader);

// Values 1 and 3 are worn the other way round: the display turns by 180
// degrees.
inline bool WristOrientationTurnsDisplay(int32_t value) { return value == 1 || value == 3; }

// Reads the "value" attribute (an integer) of the element with `id` below
// `element` into `out` when it is defined; false when there is no such
// element.
bool get_element_value(svgml* view, uint32_t element, const char* id, int32_t* out);

}  // namespace zandrel_display_offload::tivro::app
