// The platform nanoapps' way into the loader: authentication, dlopenbuf,
// the binary's info record and the call seam.

#include <cstddef>
#include <cstring>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/loader/loaded_code.h"
#include "chre/loader/loader_init.h"
#include "chre/loader/nanoapp_loader.h"
#include "chre/loader/nanoapp_signature.h"
#include "chre/loader/validate_app_info.h"
#include "chre/platform/log.h"
#include "chre/target_platform/nanoapp_binary_loader.h"

namespace chre {
namespace {

constexpr char kAppInfoSymbol[] = "_chreNslDsoNanoappInfo";

// The info record as an ARM nanoapp lays it out (32-bit pointers).
struct ImageNanoappInfo {
  uint32_t magic;
  uint8_t structMinorVersion;
  uint8_t flags;
  uint8_t reserved;
  uint32_t targetApiVersion;
  uint32_t vendor;
  uint32_t name;
  alignas(8) uint64_t appId;  // 8-aligned as on the ARM target (also on i386)
  uint32_t appVersion;
  uint32_t start;
  uint32_t handleEvent;
  uint32_t end;
  uint32_t appVersionString;
  uint32_t appPermissions;
  uint32_t minChreApiVersion;
  int8_t priority;
};
static_assert(sizeof(ImageNanoappInfo) == 64);
static_assert(offsetof(ImageNanoappInfo, appId) == 24);

// A NUL-terminated text inside the loaded image, or null.
const char* ImageText(const NanoappLoader& loader, uint32_t address) {
  const auto& mapping = loader.mapping();
  if (!loader.isMapped(address, 1)) return nullptr;
  const size_t left =
      mapping.memorySpan - (uintptr_t{address} - reinterpret_cast<uintptr_t>(mapping.binaryBase));
  const auto* text = reinterpret_cast<const char*>(uintptr_t{address});
  return std::memchr(text, '\0', left) != nullptr ? text : nullptr;
}

uintptr_t ImageFunction(const NanoappLoader& loader, uint32_t address) {
  return address != 0 && loader.isMapped(address & ~1u, 2) ? uintptr_t{address} : 0;
}

class DynamicNanoappLoader final : public NanoappBinaryLoader {
 public:
  bool authenticate(const void* binary, size_t length, size_t* imageLength) override {
    return authenticateNanoappBinary(binary, length, imageLength);
  }

  void* open(const void* image, size_t length, bool mapIntoTcm) override {
    return dlopenbuf(image, length, mapIntoTcm);
  }

  bool readInfo(void* handle, uint64_t expectedAppId, uint32_t expectedAppVersion,
                uint32_t expectedTargetApiVersion, chreNslNanoappInfo* info,
                EntryPoints* entryPoints) override {
    const auto& loader = *static_cast<NanoappLoader*>(handle);
    const uintptr_t address = loader.findSymbolByName(kAppInfoSymbol);
    if (address == 0) {
      LOGE("Failed to find app info symbol");
      return false;
    }
    if (!loader.isMapped(address, sizeof(ImageNanoappInfo))) {
      LOGE("App info lies outside the nanoapp");
      return false;
    }
    ImageNanoappInfo image;
    std::memcpy(&image, reinterpret_cast<const void*>(address), sizeof(image));
    *info = chreNslNanoappInfo{};
    info->magic = image.magic;
    info->structMinorVersion = image.structMinorVersion;
    info->flags = image.flags;
    info->targetApiVersion = image.targetApiVersion;
    info->vendor = ImageText(loader, image.vendor);
    info->name = ImageText(loader, image.name);
    info->appId = image.appId;
    info->appVersion = image.appVersion;
    info->appVersionString = ImageText(loader, image.appVersionString);
    info->appPermissions = image.appPermissions;
    info->minChreApiVersion = image.minChreApiVersion;
    info->priority = image.priority;
    if (info->name == nullptr || info->vendor == nullptr) {
      LOGE("App name or vendor lies outside the nanoapp");
      return false;
    }
    if (info->appVersionString == nullptr) LOGE("Failed to find unstable ID symbol");
    if (!validateAppInfo(expectedAppId, expectedAppVersion, expectedTargetApiVersion, info)) {
      return false;
    }
    entryPoints->start = ImageFunction(loader, image.start);
    entryPoints->handleEvent = ImageFunction(loader, image.handleEvent);
    entryPoints->end = ImageFunction(loader, image.end);
    return true;
  }

  void tokenDatabaseInfo(void* handle, uint32_t* offset, size_t* size) override {
    static_cast<NanoappLoader*>(handle)->getTokenDatabaseSectionInfo(offset, size);
  }

  int close(void* handle) override { return dlclose(handle); }

  bool callStart(uintptr_t function) override { return callLoadedCode<bool>(function); }

  void callHandleEvent(uintptr_t function, uint32_t senderInstanceId, uint16_t eventType,
                       const void* eventData) override {
    if (loadedCodeFaulted(function)) return;
    const void* data = nullptr;
    if (!loadedCodeEventData(eventType, eventData, &data)) return;
    callLoadedCode<void, uint32_t, uint16_t, const void*>(function, senderInstanceId, eventType,
                                                          data);
    if (loadedCodeFaulted(function)) UnloadCurrentNanoapp();
  }

  void callEnd(uintptr_t function) override {
    if (!loadedCodeFaulted(function)) callLoadedCode<void>(function);
  }

 private:
  // The nanoapp whose code faulted is unloaded once its event is done.
  static void UnloadCurrentNanoapp() {
    const uint32_t instanceId = chreGetInstanceId();
    LOGE("Unloading nanoapp instance %u after its code faulted", static_cast<unsigned>(instanceId));
    auto unload = [](uint16_t /*type*/, void* data, void* /*extraData*/) {
      const auto id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data));
      if (!EventLoopManagerSingleton::get()->getEventLoop().unloadNanoapp(
              id, /*allowSystemNanoappUnload=*/false)) {
        LOGE("Faulted nanoapp instance %u could not be unloaded", static_cast<unsigned>(id));
      }
    };
    EventLoopManagerSingleton::get()->postSystemEvent(
        static_cast<uint16_t>(SystemCallbackType::HandleUnloadNanoapp),
        reinterpret_cast<void*>(uintptr_t{instanceId}), unload, nullptr);
  }
};

DynamicNanoappLoader gDynamicNanoappLoader;

}  // namespace
}  // namespace chre

namespace vek::chre::loader {

void Init() { ::chre::setNanoappBinaryLoader(&::chre::gDynamicNanoappLoader); }

}  // namespace vek::chre::loader
