/*
 * Wraps nanoapp objects with vek::chre::Load so that each function can serve as one entry of a
 * built-in nanoapp list. The zones nanoapp is a static object defined here, while the other five
 * are fetched through their BuiltIn accessors when the loader runs.
 */
#include "hr_static/hr_static_nanoapps.h"

#include "cardio_load/cardio_load_app.h"
#include "heart_rate_notifier/heart_rate_notifier_app.h"
#include "heartrate/heartrate_app.h"
#include "heartrate_zones/heartrate_zones_app.h"
#include "tirrak_app/tirrak_app.h"
#include "vimmo_app/vimmo_app.h"

namespace hr_static {

namespace {

::chre::HeartrateZonesApp gHeartrateZones;

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadHeartrateApp() {
  return vek::chre::Load(::chre::BuiltInHeartrateApp());
}

::chre::UniquePtr<::chre::Nanoapp> LoadHeartrateZonesApp() {
  // The object has static storage, so it stays in place after the loader returns.
  return vek::chre::Load(gHeartrateZones);
}

::chre::UniquePtr<::chre::Nanoapp> LoadCardioLoadApp() {
  return vek::chre::Load(::chre::BuiltInCardioLoadApp());
}

::chre::UniquePtr<::chre::Nanoapp> LoadHeartRateNotifierApp() {
  return vek::chre::Load(::chre::BuiltInHeartRateNotifierApp());
}

::chre::UniquePtr<::chre::Nanoapp> LoadVimmoApp() {
  return vek::chre::Load(::chre::BuiltInVimmoApp());
}

::chre::UniquePtr<::chre::Nanoapp> LoadTirrakApp() {
  return vek::chre::Load(::chre::BuiltInTirrakApp());
}

}  // namespace hr_static
