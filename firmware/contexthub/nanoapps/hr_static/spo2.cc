// The nighttime SpO2 nanoapp's list entry.

#include "hr_static/hr_static_nanoapps.h"
#include "spo2/spo2_app.h"

namespace hr_static {
namespace {

::chre::SpO2App gSpO2;

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadSpO2App() { return vek::chre::Load(gSpO2); }

}  // namespace hr_static
