#include "chre/platform/platform_nanoapp.h"

#include <cstring>

#include "chre/core/nanoapp.h"
#include "chre/platform/assert.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/target_platform/static_nanoapp.h"
#include "pw_assert/check.h"

namespace chre {
namespace {

constexpr char kUndefinedVersion[] = "<undefined>";
// Flags of a binary from the host.
constexpr uint32_t kAppFlagSigned = 1u << 0;
constexpr uint32_t kAppFlagTcm = 1u << 2;

NanoappBinaryLoader* gBinaryLoader = nullptr;

}  // namespace

void setNanoappBinaryLoader(NanoappBinaryLoader* loader) { gBinaryLoader = loader; }
NanoappBinaryLoader* getNanoappBinaryLoader() { return gBinaryLoader; }

// --- PlatformNanoappBase ---

PlatformNanoappBase::~PlatformNanoappBase() {
  closeNanoapp();
  freeAppBinary();
}

void PlatformNanoappBase::loadStatic(vek::chre::StaticNanoapp& app) {
  PW_CHECK(!isLoaded());
  mIsStatic = true;
  mStaticNanoapp = &app;
  mAppInfo = &app.info();
  mAppUnstableId = mAppInfo->appVersionString;
}

void PlatformNanoappBase::loadStatic(const chreNslNanoappInfo* appInfo) {
  PW_CHECK(!isLoaded());
  mIsStatic = true;
  mAppInfo = appInfo;
  mAppUnstableId = appInfo != nullptr ? appInfo->appVersionString : nullptr;
}

bool PlatformNanoappBase::reserveBuffer(uint64_t appId, uint32_t appVersion, uint32_t appFlags,
                                        size_t appBinaryLen, uint32_t targetApiVersion) {
  PW_CHECK(!isLoaded());
  freeAppBinary();
  if ((appFlags & kAppFlagSigned) == 0) {
    LOGE("Unable to load unsigned nanoapps");
    return false;
  }
  mAppBinary = nanoappBinaryAlloc(appBinaryLen, 0);
  if (mAppBinary == nullptr) {
    LOG_OOM();
    return false;
  }
  mAppBinaryLen = appBinaryLen;
  mBytesLoaded = 0;
  mExpectedAppId = appId;
  mExpectedAppVersion = appVersion;
  mExpectedTargetApiVersion = targetApiVersion;
  mExpectedTcmCapable = (appFlags & kAppFlagTcm) != 0;
  return true;
}

bool PlatformNanoappBase::copyNanoappFragment(const void* buffer, size_t bufferSize) {
  PW_CHECK(!isLoaded());
  if (mAppBinary == nullptr || bufferSize > mAppBinaryLen - mBytesLoaded) {
    LOGE("Overflow: cannot load %zu bytes to %zu/%zu nanoapp binary buffer", bufferSize,
         mBytesLoaded, mAppBinaryLen);
    return false;
  }
  if (bufferSize > 0) {
    std::memcpy(static_cast<uint8_t*>(mAppBinary) + mBytesLoaded, buffer, bufferSize);
  }
  mBytesLoaded += bufferSize;
  return true;
}

bool PlatformNanoappBase::isLoaded() const {
  return mIsStatic || (mAppBinary != nullptr && mBytesLoaded == mAppBinaryLen) ||
         mDsoHandle != nullptr;
}

bool PlatformNanoappBase::openNanoapp() {
  bool opened = false;
  size_t imageLength = 0;
  if (mIsStatic) {
    opened = true;
  } else if (mAppBinary == nullptr) {
    closeNanoapp();
  } else if (gBinaryLoader == nullptr ||
             !gBinaryLoader->authenticate(mAppBinary, mBytesLoaded, &imageLength)) {
    LOGE("Unable to authenticate 0x%llx not loading",
         static_cast<unsigned long long>(mExpectedAppId));
    closeNanoapp();
  } else if (mDsoHandle != nullptr) {
    LOGE("Trying to reopen an existing buffer");
    closeNanoapp();
  } else {
    mDsoHandle = gBinaryLoader->open(mAppBinary, imageLength, mExpectedTcmCapable);
    if (mDsoHandle != nullptr && verifyNanoappInfo()) {
      sendTokenDatabaseInfo();
      opened = true;
    } else {
      closeNanoapp();
    }
  }
  freeAppBinary();
  if (mAppInfo != nullptr) mIsTcmNanoapp = (mAppInfo->flags & kChreNslNanoappInfoFlagTcm) != 0;
  return opened;
}

bool PlatformNanoappBase::verifyNanoappInfo() {
  if (mDsoHandle == nullptr) {
    LOGE("No nanoapp info to verify");
    return false;
  }
  bool ok = gBinaryLoader->readInfo(mDsoHandle, mExpectedAppId, mExpectedAppVersion,
                                    mExpectedTargetApiVersion, &mLoadedInfo, &mLoadedEntryPoints);
  if (ok) {
    const bool isTcm = (mLoadedInfo.flags & kChreNslNanoappInfoFlagTcm) != 0;
    if (isTcm != mExpectedTcmCapable) {
      LOGE("Expected TCM nanoapp %d found %d", mExpectedTcmCapable, isTcm);
      ok = false;
    }
  }
  if (!ok) {
    mAppInfo = nullptr;
    return false;
  }
  mAppInfo = &mLoadedInfo;
  mAppUnstableId = mLoadedInfo.appVersionString;
  uint32_t versionLength = 0;
  const char* version = getAppVersionString(&versionLength);
  LOGI("Nanoapp loaded: %s (0x%016llx) version 0x%x (%.*s) uimg %d system %d", mLoadedInfo.name,
       static_cast<unsigned long long>(mLoadedInfo.appId),
       static_cast<unsigned>(mLoadedInfo.appVersion), static_cast<int>(versionLength), version,
       (mLoadedInfo.flags & kChreNslNanoappInfoFlagTcm) != 0,
       (mLoadedInfo.flags & kChreNslNanoappInfoFlagSystem) != 0);
  return true;
}

void PlatformNanoappBase::sendTokenDatabaseInfo() {
  // This board forwards the token database to no one; the loader is still
  // asked, so that an empty database is reported.
  uint32_t offset = 0;
  size_t size = 0;
  gBinaryLoader->tokenDatabaseInfo(mDsoHandle, &offset, &size);
}

void PlatformNanoappBase::closeNanoapp() {
  // Only an opened binary holds anything to close; built-in nanoapps keep
  // their record.
  if (mDsoHandle == nullptr) return;
  mAppInfo = nullptr;
  mAppUnstableId = nullptr;
  mLoadedEntryPoints = {};
  if (gBinaryLoader->close(mDsoHandle) != 0) LOGE("dlclose failed");
  mDsoHandle = nullptr;
}

void PlatformNanoappBase::freeAppBinary() {
  if (mAppBinary != nullptr) {
    nanoappBinaryFree(mAppBinary);
    mAppBinary = nullptr;
  }
  mAppBinaryLen = 0;
  mBytesLoaded = 0;
}

const char* PlatformNanoappBase::getAppVersionString(uint32_t* length) const {
  const char* version = kUndefinedVersion;
  size_t versionLength = sizeof(kUndefinedVersion);
  if (mAppUnstableId != nullptr) {
    const char* at = std::strchr(mAppUnstableId, '@');
    if (at != nullptr && at[1] != '\0') {
      version = at + 1;
      versionLength = std::strlen(version);
    }
  }
  if (length != nullptr) *length = static_cast<uint32_t>(versionLength);
  return version;
}

// --- PlatformNanoapp ---

PlatformNanoapp::~PlatformNanoapp() = default;

bool PlatformNanoapp::start() {
  if (!openNanoapp()) {
    LOGE("Failed to open nanoapp");
    return false;
  }
  if (mAppInfo == nullptr) {
    LOGE("Null app info!");
    return false;
  }
  if (mStaticNanoapp != nullptr) return mStaticNanoapp->DoStart();
  if (mDsoHandle != nullptr) {
    return mLoadedEntryPoints.start != 0 && gBinaryLoader->callStart(mLoadedEntryPoints.start);
  }
  if (mAppInfo->entryPoints.start == nullptr) return false;
  return mAppInfo->entryPoints.start();
}

void PlatformNanoapp::handleEvent(uint32_t senderInstanceId, uint16_t eventType,
                                  const void* eventData) {
  if (mStaticNanoapp != nullptr) {
    mStaticNanoapp->DoHandleEvent(senderInstanceId, eventType, eventData);
  } else if (mDsoHandle != nullptr) {
    if (mLoadedEntryPoints.handleEvent != 0) {
      gBinaryLoader->callHandleEvent(mLoadedEntryPoints.handleEvent, senderInstanceId, eventType,
                                     eventData);
    }
  } else if (mAppInfo != nullptr && mAppInfo->entryPoints.handleEvent != nullptr) {
    mAppInfo->entryPoints.handleEvent(senderInstanceId, eventType, eventData);
  }
}

void PlatformNanoapp::end() {
  if (mIsStatic) {
    LOGW("Unloading static nanoapps is not supported");
  } else if (mDsoHandle != nullptr) {
    if (mLoadedEntryPoints.end != 0) gBinaryLoader->callEnd(mLoadedEntryPoints.end);
  } else if (mAppInfo != nullptr && mAppInfo->entryPoints.end != nullptr) {
    mAppInfo->entryPoints.end();
  }
  closeNanoapp();
}

uint64_t PlatformNanoapp::getAppId() const {
  return mAppInfo != nullptr ? mAppInfo->appId : mExpectedAppId;
}

uint32_t PlatformNanoapp::getAppVersion() const {
  return mAppInfo != nullptr ? mAppInfo->appVersion : mExpectedAppVersion;
}

uint32_t PlatformNanoapp::getTargetApiVersion() const {
  return mAppInfo != nullptr ? mAppInfo->targetApiVersion : mExpectedTargetApiVersion;
}

const char* PlatformNanoapp::getAppName() const {
  return mAppInfo != nullptr && mAppInfo->name != nullptr ? mAppInfo->name : "Unknown";
}

bool PlatformNanoapp::supportsAppPermissions() const {
  return mAppInfo != nullptr && mAppInfo->structMinorVersion > 2;
}

uint32_t PlatformNanoapp::getAppPermissions() const {
  return supportsAppPermissions() ? mAppInfo->appPermissions : 0;
}

bool PlatformNanoapp::isSystemNanoapp() const {
  return mAppInfo != nullptr && (mAppInfo->flags & kChreNslNanoappInfoFlagSystem) != 0;
}

void handleNanoappAbort(Nanoapp& nanoapp) {
  PW_CRASH("chreAbort called by app 0x%016llx",
           static_cast<unsigned long long>(nanoapp.getAppId()));
}

}  // namespace chre
