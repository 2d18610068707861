#pragma once

// The host image's trained-model stand-in: when VEK_SIM_ML_SCRIPT names a
// file (a path under the simulation root), its script (the scripted models'
// format: one answer a line, "<model id> <output value>...") is read at
// start-up and the machine-learning workers answer the models it names with
// those outputs, in order, the last repeating; every other model runs on
// the kit as on the watch. A file that does not parse is logged to standard
// error and changes nothing.

namespace vek::device::palvine::host {

void AttachScriptedModels();

}  // namespace vek::device::palvine::host
