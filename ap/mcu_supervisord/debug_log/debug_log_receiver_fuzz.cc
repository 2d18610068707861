// Debug-log buffers as the MCU sends them, split into records and written
// under a scratch path root.
#include <android/log.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mcu_supervisord/debug_log/debug_log_receiver.h"
#include "pathroot/pathroot.h"

namespace {

class NullReporter : public mcu_supervisord::CrashSnapshotHandler {
 public:
  void HandleSnapshotTransferComplete(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const auto dir =
        std::filesystem::temp_directory_path() / ("debug_log_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "data/vendor/log/mcu");
    vek::pathroot::SetRoot(dir.string());
    return dir.string();
  }();
  static NullReporter reporter;
  // One receiver per input: every run starts its tags' files anew.
  mcu_supervisord::DebugLogReceiver receiver(nullptr, &reporter,
                                             mcu_supervisord::DebugLogReceiver::Transport::kPellak);
  receiver.HandlePacket(reinterpret_cast<const std::byte*>(data), size);
  return 0;
}
