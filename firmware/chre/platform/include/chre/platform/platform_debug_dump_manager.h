#pragma once

#include "chre/target_platform/platform_debug_dump_manager_base.h"

namespace chre {

// Sends the debug dump's pieces to the host (event loop thread).
class PlatformDebugDumpManager : public PlatformDebugDumpManagerBase {
 public:
  // `debugStr` is NUL-terminated; `complete` marks the dump's last piece.
  void sendDebugDump(const char* debugStr, bool complete);
};

}  // namespace chre
