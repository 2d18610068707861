#pragma once

// The data nanoapps as entries of an image's built-in nanoapp list, in load
// order. Until the firmware offers the wear-comms offload service and the
// UI data service, the image gives them stand-ins: wear-comms never reports
// ready (so streaming requests stay pending) and refuses to send, and the
// UI data service counts the samples it is given.

#include <cstdint>

#include "chre/platform/static_nanoapps.h"

namespace data_static {

::chre::UniquePtr<::chre::Nanoapp> LoadOffloadDataProviderApp();
::chre::UniquePtr<::chre::Nanoapp> LoadWearCommsOffloadApp();

// Samples the UI data stand-in was given (for the debug view and tests).
uint32_t UiSamplesReceived();

}  // namespace data_static

// The list entries, in load order.
#define DATA_STATIC_NANOAPPS \
  data_static::LoadOffloadDataProviderApp, data_static::LoadWearCommsOffloadApp
