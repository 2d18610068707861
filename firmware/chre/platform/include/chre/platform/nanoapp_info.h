#pragma once

// The record that describes a nanoapp to the runtime: carried by every
// built-in nanoapp and by every nanoapp binary.

#include <cstdint>

namespace chre {

inline constexpr uint32_t kChreNslNanoappInfoMagic = 0x50E69977;
inline constexpr uint8_t kChreNslNanoappInfoStructMinorVersion = 4;

// Flag bits.
inline constexpr uint8_t kChreNslNanoappInfoFlagSystem = 1u << 0;
inline constexpr uint8_t kChreNslNanoappInfoFlagTcm = 1u << 1;

struct chreNslNanoappInfo {
  uint32_t magic;
  uint8_t structMinorVersion;
  uint8_t flags;
  uint8_t reserved;
  // The API version the nanoapp was built for.
  uint32_t targetApiVersion;
  // At most 32 characters each.
  const char* vendor;
  const char* name;
  uint64_t appId;
  uint32_t appVersion;
  struct {
    bool (*start)();
    void (*handleEvent)(uint32_t senderInstanceId, uint16_t eventType, const void* eventData);
    void (*end)();
  } entryPoints;
  // Build description; the text after its first "@" is the version string.
  const char* appVersionString;
  // From minor version 3 on.
  uint32_t appPermissions;
  // From minor version 4 on.
  uint32_t minChreApiVersion;
  int8_t priority;
};

}  // namespace chre
