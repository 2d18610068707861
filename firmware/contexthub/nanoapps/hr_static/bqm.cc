// The breathing-quality nanoapp's list entry.

#include "bqm_app/bqm_app_manager.h"
#include "hr_static/hr_static_nanoapps.h"

namespace hr_static {
namespace {

::chre::BqmApp gBqm;

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadBqmApp() { return vek::chre::Load(gBqm); }

}  // namespace hr_static
