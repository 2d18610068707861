#pragma once

// Bring-up of nanoapp loading: installs the dynamic loader (with the
// signature check) behind the platform nanoapps, so that binaries sent by
// the host can be opened. Called once by the board before the event loop
// runs.

namespace vek::chre::loader {

void Init();

}  // namespace vek::chre::loader
