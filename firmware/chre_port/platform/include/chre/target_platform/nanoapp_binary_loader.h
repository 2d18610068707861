#pragma once

// What a platform nanoapp uses to open a nanoapp binary sent by the host:
// authentication, the dynamic loader, the binary's info record and calls
// into its entry points. The loader library installs its implementation at
// bring-up (vek::chre::loader::Init); until then every binary is refused as
// unauthenticated. Used on the event-loop thread only.

#include <cstddef>
#include <cstdint>

#include "chre/platform/nanoapp_info.h"

namespace chre {

class NanoappBinaryLoader {
 public:
  // Loaded addresses of a binary's entry points.
  struct EntryPoints {
    uintptr_t start = 0;
    uintptr_t handleEvent = 0;
    uintptr_t end = 0;
  };

  // True when the binary is authentic; *imageLength is then the length of
  // the loadable image at its start.
  virtual bool authenticate(const void* binary, size_t length, size_t* imageLength) = 0;
  // A handle of the opened image, or null.
  virtual void* open(const void* image, size_t length, bool mapIntoTcm) = 0;
  // Finds the opened binary's info record, checks it against what the host
  // announced and fills `info` (its texts point into the loaded image; its
  // entry points are null) and `entryPoints`. False (logged) otherwise.
  virtual bool readInfo(void* handle, uint64_t expectedAppId, uint32_t expectedAppVersion,
                        uint32_t expectedTargetApiVersion, chreNslNanoappInfo* info,
                        EntryPoints* entryPoints) = 0;
  virtual void tokenDatabaseInfo(void* handle, uint32_t* offset, size_t* size) = 0;
  // 0 on success.
  virtual int close(void* handle) = 0;

  virtual bool callStart(uintptr_t function) = 0;
  virtual void callHandleEvent(uintptr_t function, uint32_t senderInstanceId, uint16_t eventType,
                               const void* eventData) = 0;
  virtual void callEnd(uintptr_t function) = 0;

 protected:
  ~NanoappBinaryLoader() = default;
};

// Installs the loader (null removes it).
void setNanoappBinaryLoader(NanoappBinaryLoader* loader);
NanoappBinaryLoader* getNanoappBinaryLoader();

}  // namespace chre
