#pragma once

// The board's half of the debug dump: which host client asked for it, and
// how many non-empty pieces the current dump has sent. Each piece leaves as
// a debug-dump data message; the piece marked complete is followed by the
// response carrying the count. The count restarts with the first piece
// after a complete one. Pieces are sent on the event loop thread.

#include <cstddef>
#include <cstdint>

#include "chre/util/non_copyable.h"

namespace chre {

class PlatformDebugDumpManagerBase : public NonCopyable {
 public:
  // Host-receive thread: remembers the client and starts a collection.
  bool onDebugDumpRequested(uint16_t hostClientId);

  void sendDebugDumpResult(const char* debugStr, size_t debugStrSize, bool complete);

  uint32_t getDataCount() const { return mDataCount; }

 protected:
  uint16_t mHostClientId = 0;
  uint32_t mDataCount = 0;
  bool mCollectionDone = true;
};

// Encodes and writes one piece (data message when non-empty) and, when
// `complete`, the response with `dataCount`. Write failures are ignored.
void sendDebugDumpResultToHost(uint16_t hostClientId, const char* debugStr, size_t debugStrSize,
                               bool complete, uint32_t dataCount);

}  // namespace chre
