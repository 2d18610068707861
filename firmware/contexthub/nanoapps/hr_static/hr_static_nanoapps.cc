#include "hr_static/hr_static_nanoapps.h"

#include "cardio_load/cardio_load_app.h"

namespace hr_static {

::chre::UniquePtr<::chre::Nanoapp> LoadCardioLoadApp() {
  return vek::chre::Load(::chre::BuiltInCardioLoadApp());
}

}  // namespace hr_static
