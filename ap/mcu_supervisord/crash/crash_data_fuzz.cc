// "crash" lines from the MCU UART: the crash data's registers and stack
// trace, the message and the other members, into a whole report (written
// under a scratch path root; the process is never ended).
#include <android/log.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mcu_supervisord/crash/crash_reporter.h"
#include "pathroot/pathroot.h"

namespace {

class NoExit : public mcu_supervisord::crash_reporter_internal::ExitAdaptor {
 public:
  void Exit() override {}
};

class NoProperties : public mcu_supervisord::crash_reporter_internal::PropertyAdaptor {
 public:
  std::string GetProperty(const std::string&, const std::string& value) override { return value; }
  bool GetBoolProperty(const std::string&, bool value) override { return value; }
  bool SetProperty(const std::string&, const std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mcu_supervisord::CrashReporter* reporter = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const auto dir =
        std::filesystem::temp_directory_path() / ("crash_data_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "data/vendor/log/mcu");
    std::filesystem::create_directories(dir / "data/vendor/ssrdump");
    vek::pathroot::SetRoot(dir.string());
    return new mcu_supervisord::CrashReporter(
        nullptr, false, std::make_unique<NoExit>(), std::make_unique<NoProperties>(),
        std::make_unique<mcu_supervisord::crash_reporter_internal::TimeAdaptor>(),
        std::make_unique<mcu_supervisord::DeleteOlderFiles>());
  }();
  // The input is a UART byte stream whose "crash" lines reach the reporter.
  mcu_supervisord::McuUart uart(nullptr, "", B115200);
  uart.addHandler("crash", reporter);
  uart.HandleBytes(reinterpret_cast<const char*>(data), size);
  return 0;
}
