#pragma once

// A view as lines of text, for comparing a view with its copy at the peer:
// each element as "<ein> <tag type> <parent ein>" (0 at the top level),
// followed by its defined attributes as "  <name>=<value>" in the datatypes'
// printed form (a widget's own attributes among them) and, for a widget
// element, its supported data fields as "  field <name>=<hex bytes>". Call
// under the engine lock.

#include <string>
#include <vector>

#include "svgml/svgml_types.h"

namespace pruli::offload_carrier {

std::vector<std::string> DescribeView(svgml* view);

}  // namespace pruli::offload_carrier
