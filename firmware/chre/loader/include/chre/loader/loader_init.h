#pragma once

// Bring-up of nanoapp loading: installs the dynamic loader (with the
// signature check) behind the platform nanoapps, so that binaries sent by
// the host can be opened. Called once by the board before the event loop
// runs.

namespace vek::chre::loader {

void Init();

#if !defined(VEK_MCU)
// A loaded nanoapp's ARM code skipped: its calls do nothing and its start
// entry answers true, so that a nanoapp from the host starts and stays idle
// (the 32-bit build, which has no emulated core).
void UseIdleLoadedCodeOnHost();
#endif

#if defined(VEK_LOADED_CODE_EMULATION)
// The simulated watch runs a loaded nanoapp's ARM code on an emulated
// Cortex-M core (idle, as above, when the core cannot start).
void UseEmulatedLoadedCodeOnHost();
#endif

}  // namespace vek::chre::loader
