#pragma once

// The fitness nanoapps as entries of an image's built-in nanoapp list, in
// the order they must load: activity recognition first (exercise tracking
// and auto-pause register with it when they start), exercise tracking
// before the development link (which subscribes to its events).

#include "chre/platform/static_nanoapps.h"

namespace fitness {

::chre::UniquePtr<::chre::Nanoapp> LoadActivityRecognitionApp();
::chre::UniquePtr<::chre::Nanoapp> LoadExerciseTrackingApp();
::chre::UniquePtr<::chre::Nanoapp> LoadDistanceApp();
::chre::UniquePtr<::chre::Nanoapp> LoadElevationApp();
::chre::UniquePtr<::chre::Nanoapp> LoadTrajectoryApp();
::chre::UniquePtr<::chre::Nanoapp> LoadAutopauseApp();
::chre::UniquePtr<::chre::Nanoapp> LoadAdvancedRunningDynamicsApp();
::chre::UniquePtr<::chre::Nanoapp> LoadActivityRecognitionDevCommsApp();

}  // namespace fitness

// The list entries, in load order.
#define FITNESS_STATIC_NANOAPPS                                                                    \
  fitness::LoadActivityRecognitionApp, fitness::LoadExerciseTrackingApp, fitness::LoadDistanceApp, \
      fitness::LoadElevationApp, fitness::LoadTrajectoryApp, fitness::LoadAutopauseApp,            \
      fitness::LoadAdvancedRunningDynamicsApp, fitness::LoadActivityRecognitionDevCommsApp
