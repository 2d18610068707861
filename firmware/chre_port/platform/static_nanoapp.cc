#include "chre/target_platform/static_nanoapp.h"

#include "chre.h"

namespace vek::chre {

StaticNanoapp::StaticNanoapp(const char* name, uint64_t appId, uint32_t version,
                             uint32_t permissions)
    : info_{
          .magic = ::chre::kChreNslNanoappInfoMagic,
          .structMinorVersion = ::chre::kChreNslNanoappInfoStructMinorVersion,
          .flags = 0,
          .reserved = 0,
          .targetApiVersion = CHRE_API_VERSION,
          .vendor = "Norvale",
          .name = name,
          .appId = appId,
          .appVersion = version,
          .entryPoints = {nullptr, nullptr, nullptr},
          .appVersionString = "<undefined>",
          .appPermissions = permissions,
          .minChreApiVersion = CHRE_API_VERSION,
          .priority = 0,
      } {}

::chre::UniquePtr<::chre::Nanoapp> Load(StaticNanoapp& app) {
  auto nanoapp = ::chre::MakeUnique<::chre::Nanoapp>();
  if (!nanoapp.isNull()) nanoapp->loadStatic(app);
  return nanoapp;
}

}  // namespace vek::chre
