#pragma once

// The heart-rate nanoapps as entries of an image's built-in nanoapp list:
// the heart-rate nanoapp, then the readers of its stream (sensor type 193),
// then the loss-of-pulse and low-SpO2 nanoapps; the skin-temperature,
// nighttime SpO2, breathing AFE control and breathing-quality nanoapps last.

#include "chre/platform/static_nanoapps.h"

namespace hr_static {

::chre::UniquePtr<::chre::Nanoapp> LoadHeartrateApp();
::chre::UniquePtr<::chre::Nanoapp> LoadHeartrateZonesApp();
::chre::UniquePtr<::chre::Nanoapp> LoadCardioLoadApp();
::chre::UniquePtr<::chre::Nanoapp> LoadHeartRateNotifierApp();
::chre::UniquePtr<::chre::Nanoapp> LoadVimmoApp();
::chre::UniquePtr<::chre::Nanoapp> LoadTirrakApp();
::chre::UniquePtr<::chre::Nanoapp> LoadSkinTemperatureApp();
::chre::UniquePtr<::chre::Nanoapp> LoadSpO2App();
::chre::UniquePtr<::chre::Nanoapp> LoadBqmAfeControlApp();
::chre::UniquePtr<::chre::Nanoapp> LoadBqmApp();

}  // namespace hr_static

// The list entries, in load order.
#define HR_STATIC_NANOAPPS                                                                        \
  hr_static::LoadHeartrateApp, hr_static::LoadHeartrateZonesApp, hr_static::LoadCardioLoadApp,    \
      hr_static::LoadHeartRateNotifierApp, hr_static::LoadVimmoApp, hr_static::LoadTirrakApp,     \
      hr_static::LoadSkinTemperatureApp, hr_static::LoadSpO2App, hr_static::LoadBqmAfeControlApp, \
      hr_static::LoadBqmApp
