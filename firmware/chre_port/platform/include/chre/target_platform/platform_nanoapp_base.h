#pragma once

// This board's half of every nanoapp record: the bound info record (a
// built-in nanoapp's, through its StaticNanoapp object or directly) and the
// buffer of a nanoapp binary sent by the host.

#include <cstddef>
#include <cstdint>

#include "chre/platform/nanoapp_info.h"
#include "chre/target_platform/nanoapp_binary_loader.h"

namespace vek::chre {
class StaticNanoapp;
}  // namespace vek::chre

namespace chre {

class PlatformNanoappBase {
 public:
  // Binds the record to a built-in nanoapp; fatal on a loaded record.
  void loadStatic(vek::chre::StaticNanoapp& app);
  void loadStatic(const chreNslNanoappInfo* appInfo);

  // Reserves executable memory for a binary of `appBinaryLen` bytes from the
  // host and remembers what it must turn out to be. False for an unsigned
  // binary (flag bit 0 clear) or when memory is short.
  bool reserveBuffer(uint64_t appId, uint32_t appVersion, uint32_t appFlags, size_t appBinaryLen,
                     uint32_t targetApiVersion);
  // Appends a fragment; false (nothing copied) when it would overflow.
  bool copyNanoappFragment(const void* buffer, size_t bufferSize);

  // Built in, or the binary buffer is full, or the binary is open.
  bool isLoaded() const;

  // The text after the first "@" of the record's version text, or
  // "<undefined>"; `length` receives its length.
  const char* getAppVersionString(uint32_t* length) const;

  bool isTcmNanoapp() const { return mIsTcmNanoapp; }
  // Built into the firmware (not loaded from the host).
  bool isStatic() const { return mIsStatic; }

 protected:
  PlatformNanoappBase() = default;
  ~PlatformNanoappBase();

  bool openNanoapp();
  void closeNanoapp();
  void freeAppBinary();
  // Reads and checks the opened binary's info record.
  bool verifyNanoappInfo();
  void sendTokenDatabaseInfo();

  uint64_t mExpectedAppId = 0;
  uint32_t mExpectedAppVersion = 0;
  bool mExpectedTcmCapable = false;
  uint32_t mExpectedTargetApiVersion = 0;
  bool mIsTcmNanoapp = false;

  void* mAppBinary = nullptr;
  size_t mAppBinaryLen = 0;
  size_t mBytesLoaded = 0;

  const chreNslNanoappInfo* mAppInfo = nullptr;
  vek::chre::StaticNanoapp* mStaticNanoapp = nullptr;
  const char* mAppUnstableId = nullptr;
  bool mIsStatic = false;

  // An opened binary from the host: its loader handle, its info record (as
  // read from the image) and its entry points.
  void* mDsoHandle = nullptr;
  chreNslNanoappInfo mLoadedInfo{};
  NanoappBinaryLoader::EntryPoints mLoadedEntryPoints;
};

}  // namespace chre
