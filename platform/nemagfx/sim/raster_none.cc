// The 32-bit firmware build has no cairo: its kit records calls only.
#include "raster.h"

namespace nemagfx_sim {

bool Execute(const Pending&) { return false; }

}  // namespace nemagfx_sim
