// The info record a nanoapp binary loaded at run time carries, as the ARM
// target lays it out (32-bit pointers), under the symbol the loader looks
// up: define it with CHRE_DSO_NANOAPP_INFO in one file of the nanoapp.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#define CHRE_DSO_NANOAPP_INFO_MAGIC 0x50E69977u
#define CHRE_DSO_NANOAPP_INFO_MINOR_VERSION 4

struct chreDsoNanoappInfo {
  uint32_t magic;
  uint8_t structMinorVersion;
  uint8_t flags;
  uint8_t reserved;
  uint32_t targetApiVersion;
  const char* vendor;
  const char* name;
  uint64_t appId;
  uint32_t appVersion;
  bool (*start)(void);
  void (*handleEvent)(uint32_t senderInstanceId, uint16_t eventType, const void* eventData);
  void (*end)(void);
  const char* appVersionString;
  uint32_t appPermissions;
  uint32_t minChreApiVersion;
  int8_t priority;
};

#ifdef __arm__
_Static_assert(sizeof(struct chreDsoNanoappInfo) == 64, "layout of the info record");
#endif

bool nanoappStart(void);
void nanoappHandleEvent(uint32_t senderInstanceId, uint16_t eventType, const void* eventData);
void nanoappEnd(void);

// The record of a nanoapp whose entry points are nanoappStart,
// nanoappHandleEvent and nanoappEnd. `versionString` is "<build>@<version>".
#define CHRE_DSO_NANOAPP_INFO(vendorName, appName, id, version, apiVersion, permissions,         \
                              versionString)                                                     \
  const struct chreDsoNanoappInfo _chreNslDsoNanoappInfo = {CHRE_DSO_NANOAPP_INFO_MAGIC,         \
                                                            CHRE_DSO_NANOAPP_INFO_MINOR_VERSION, \
                                                            0,                                   \
                                                            0,                                   \
                                                            apiVersion,                          \
                                                            vendorName,                          \
                                                            appName,                             \
                                                            id,                                  \
                                                            version,                             \
                                                            nanoappStart,                        \
                                                            nanoappHandleEvent,                  \
                                                            nanoappEnd,                          \
                                                            versionString,                       \
                                                            permissions,                         \
                                                            apiVersion,                          \
                                                            0}
