// The skin-temperature nanoapp's list entry (apart: its site-data headers
// share a namespace name with the wellness library's).

#include "hr_static/hr_static_nanoapps.h"
#include "info_records/info_record_apps.h"

namespace hr_static {
namespace {

info_records::SkinTemperatureApp gSkinTemperature;

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadSkinTemperatureApp() {
  return vek::chre::Load(gSkinTemperature);
}

}  // namespace hr_static
