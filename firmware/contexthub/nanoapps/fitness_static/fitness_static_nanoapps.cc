/*
 * Every function here wraps one nanoapp, passing what its BuiltIn function returns through
 * vek::chre::Load and handing the result to the caller as an owning UniquePtr. The functions share
 * no state and do not call one another, so their order in this file has no effect; the list macro
 * in the header sets the load order.
 */
#include "fitness_static/fitness_static_nanoapps.h"

#include "activity_wear/activity_recognition_app.h"
#include "advanced_running_dynamics/advanced_running_dynamics_app.h"
#include "autopause/autopause_app.h"
#include "development_comms/activity_recognition_dev_comms_app.h"
#include "distance/distance_app.h"
#include "elevation/elevation_app.h"
#include "exercise_tracking/exercise_tracking_app.h"
#include "trajectory/trajectory_app.h"

namespace fitness {

::chre::UniquePtr<::chre::Nanoapp> LoadActivityRecognitionApp() {
  return vek::chre::Load(chre::BuiltInActivityRecognitionApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadExerciseTrackingApp() {
  return vek::chre::Load(chre::BuiltInExerciseTrackingApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadDistanceApp() {
  // Distance, elevation and trajectory keep their BuiltIn functions in namespaces of their own
  // below chre; the other nanoapps have theirs directly in chre.
  return vek::chre::Load(chre::distance::BuiltInDistanceApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadElevationApp() {
  return vek::chre::Load(chre::elevation::BuiltInElevationApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadTrajectoryApp() {
  return vek::chre::Load(chre::trajectory::BuiltInTrajectoryApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadAutopauseApp() {
  return vek::chre::Load(chre::BuiltInAutopauseApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadAdvancedRunningDynamicsApp() {
  return vek::chre::Load(chre::BuiltInAdvancedRunningDynamicsApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadActivityRecognitionDevCommsApp() {
  return vek::chre::Load(chre::BuiltInActivityRecognitionDevCommsApp());
}

}  // namespace fitness
