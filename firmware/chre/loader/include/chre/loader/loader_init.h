#pragma once

// Bring-up of nanoapp loading: installs the dynamic loader (with the
// signature check) behind the platform nanoapps, so that binaries sent by
// the host can be opened. Called once by the board before the event loop
// runs.

namespace vek::chre::loader {

void Init();

#if !defined(VEK_MCU)
// The simulated watch cannot run a loaded nanoapp's ARM code: its calls are
// skipped and its start entry answers true, so that a nanoapp from the host
// starts and stays idle.
void UseIdleLoadedCodeOnHost();
#endif

}  // namespace vek::chre::loader
