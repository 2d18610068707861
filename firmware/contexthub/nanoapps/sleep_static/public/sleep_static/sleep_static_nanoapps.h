#pragma once

// The sleep, wake and safety nanoapps as entries of an image's built-in
// nanoapp list, in load order: the wellness nanoapp before the smart alarm
// (which subscribes to it), the sleep nanoapp before bedtime mode (which
// subscribes to it).

#include "chre/platform/static_nanoapps.h"

namespace sleep_static {

::chre::UniquePtr<::chre::Nanoapp> LoadWellnessApp();
::chre::UniquePtr<::chre::Nanoapp> LoadSleepApp();
::chre::UniquePtr<::chre::Nanoapp> LoadSmartWakeApp();
::chre::UniquePtr<::chre::Nanoapp> LoadAutoBedtimeModeApp();
::chre::UniquePtr<::chre::Nanoapp> LoadWaterDetectionApp();
::chre::UniquePtr<::chre::Nanoapp> LoadFallDetectionApp();
::chre::UniquePtr<::chre::Nanoapp> LoadSensorPublisherApp();

}  // namespace sleep_static

// The list entries, in load order.
#define SLEEP_STATIC_NANOAPPS                                                                \
  sleep_static::LoadWellnessApp, sleep_static::LoadSleepApp, sleep_static::LoadSmartWakeApp, \
      sleep_static::LoadAutoBedtimeModeApp, sleep_static::LoadWaterDetectionApp,             \
      sleep_static::LoadFallDetectionApp, sleep_static::LoadSensorPublisherApp
