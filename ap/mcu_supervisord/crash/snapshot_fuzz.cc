// Crash snapshots as the MCU stores them: decoded, and reported as the
// crash reporter does with the crash signal on GPIO (files under a scratch
// path root; the process is never ended).
#include <android/log.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mcu_supervisord/crash/crash_reporter.h"
#include "mcu_supervisord/crash/vek_snapshot_decoder.h"
#include "pathroot/pathroot.h"

namespace {

class NoExit : public mcu_supervisord::crash_reporter_internal::ExitAdaptor {
 public:
  void Exit() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mcu_supervisord::CrashReporter* reporter = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const auto dir =
        std::filesystem::temp_directory_path() / ("snapshot_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "data/vendor/log/mcu");
    std::filesystem::create_directories(dir / "data/vendor/ssrdump");
    vek::pathroot::SetRoot(dir.string());
    return new mcu_supervisord::CrashReporter(
        nullptr, true, std::make_unique<NoExit>(),
        std::make_unique<mcu_supervisord::crash_reporter_internal::PropertyAdaptor>(),
        std::make_unique<mcu_supervisord::crash_reporter_internal::TimeAdaptor>(),
        std::make_unique<mcu_supervisord::DeleteOlderFiles>());
  }();
  const pw::ConstByteSpan bytes(reinterpret_cast<const std::byte*>(data), size);
  mcu_supervisord::VekSnapshotDecoder decoder(nullptr);
  (void)decoder.TryDecodeSnapshot(bytes);
  reporter->CreateSsrCrashReportFromSnapshot(bytes);
  return 0;
}
