/*
 * Checks a nanoapp's info record against what the caller expects and what this runtime provides.
 * The checks run in a fixed order and the first failure logs its reason and returns false, so one
 * refusal gives one message. The record must not be null, as it is read at once.
 */
#include "chre/loader/validate_app_info.h"

#include "chre/platform/log.h"

namespace chre {
namespace {

// The length of `text`, counted up to one past the limit.
size_t TextLength(const char* text) {
  // Null counts as 0, so a missing name or vendor passes. With a limit of 32, a longer text stops
  // at 33, which is enough to refuse it without reading on through an unterminated one.
  size_t length = 0;
  while (text != nullptr && length <= kMaxAppTextLength && text[length] != '\0') ++length;
  return length;
}

}  // namespace

bool validateAppInfo(uint64_t expectedAppId, uint32_t expectedAppVersion,
                     uint32_t expectedTargetApiVersion, const chreNslNanoappInfo* appInfo) {
  // Comes first because the other fields mean nothing in a record of another kind.
  if (appInfo->magic != kChreNslNanoappInfoMagic) {
    LOGE("Invalid app info magic: got 0x%08x expected 0x%08x",
         static_cast<unsigned>(appInfo->magic), static_cast<unsigned>(kChreNslNanoappInfoMagic));
    return false;
  }
  if (appInfo->appId == 0) {
    LOGE("Rejecting invalid app ID 0");
    return false;
  }
  // An expected ID of 0 accepts any ID except 0, which was refused above.
  if (expectedAppId != 0 && expectedAppId != appInfo->appId) {
    LOGE("Expected app ID (0x%016llx) doesn't match internal one (0x%016llx)",
         static_cast<unsigned long long>(expectedAppId),
         static_cast<unsigned long long>(appInfo->appId));
    return false;
  }
  if (expectedAppVersion != appInfo->appVersion) {
    LOGE("Expected app version (0x%x) doesn't match internal one (0x%x)",
         static_cast<unsigned>(expectedAppVersion), static_cast<unsigned>(appInfo->appVersion));
    return false;
  }
  if (expectedTargetApiVersion != appInfo->targetApiVersion) {
    LOGE("Expected target API version (0x%x) doesn't match internal one (0x%x)",
         static_cast<unsigned>(expectedTargetApiVersion),
         static_cast<unsigned>(appInfo->targetApiVersion));
    return false;
  }
  // The major version is the top byte: 0x010C0000 gives 1. The expected version already matched,
  // so this catches a caller and a record that agree on a major version this runtime lacks.
  const auto major = static_cast<uint8_t>(appInfo->targetApiVersion >> 24);
  if (major != kRuntimeApiMajorVersion) {
    LOGE("App targets a different major API version (%u) than what we provide (%u)",
         static_cast<unsigned>(major), static_cast<unsigned>(kRuntimeApiMajorVersion));
    return false;
  }
  if (TextLength(appInfo->name) > kMaxAppTextLength) {
    LOGE("App name is too long");
    return false;
  }
  if (TextLength(appInfo->vendor) > kMaxAppTextLength) {
    LOGE("App vendor is too long");
    return false;
  }
  // Records with a minor version below 4 are accepted without reading their minimum version.
  if (appInfo->structMinorVersion >= 4 && appInfo->minChreApiVersion > kRuntimeApiVersion) {
    LOGE("CHRE API version (0x%x) is lower than nanoapp required minimum API version(0x%x)",
         static_cast<unsigned>(kRuntimeApiVersion),
         static_cast<unsigned>(appInfo->minChreApiVersion));
    return false;
  }
  return true;
}

}  // namespace chre
