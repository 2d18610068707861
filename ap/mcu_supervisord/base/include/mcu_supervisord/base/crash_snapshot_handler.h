#pragma once

// What the debug-log receiver and the watchdog need of the crash reporter:
// the hand-over of a completely received crash snapshot. The reporter itself
// (tombstone text, dumps, restart) implements it.

#include <string>

namespace mcu_supervisord {

class CrashSnapshotHandler {
 public:
  virtual ~CrashSnapshotHandler() = default;
  // `path` is the snapshot file, still open for appending by its writer.
  virtual void HandleSnapshotTransferComplete(const std::string& path) = 0;
};

}  // namespace mcu_supervisord
