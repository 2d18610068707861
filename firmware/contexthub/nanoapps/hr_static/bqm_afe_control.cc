// The breathing AFE control nanoapp's list entry, over the runtime's
// heart-rate gating registration.

#include "bqm_afe_control/bqm_afe_control_app.h"
#include "chre/extensions/chrex.h"
#include "hr_static/hr_static_nanoapps.h"

namespace hr_static {
namespace {

::chre::BqmAfeControlApp gBqmAfeControl{chrexRegisterForHeartRateGatingEvents};

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadBqmAfeControlApp() {
  return vek::chre::Load(gBqmAfeControl);
}

}  // namespace hr_static
