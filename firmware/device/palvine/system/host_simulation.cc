#define PW_LOG_MODULE_NAME "SIM"

#include "vek/device/palvine/host_simulation.h"

#include "chre/loader/loader_init.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "FreeRTOS.h"
#include "am_bsp_pins.h"
#include "am_sim/input.h"
#include "am_sim/pmic.h"
#include "am_sim/sim.h"
#include "dsp_bus.h"
#include "freertos_host.h"
#include "hostsim/clock.h"
#include "nemadc_sim/panel.h"
#include "nemagfx_sim/record.h"
#include "pathroot/pathroot.h"
#include "pellak/socket_bus.h"
#include "pw_log/host_sink.h"
#include "pw_log/levels.h"
#include "pw_log/log.h"
#include "pw_multisink/multisink.h"
#include "pw_tokenizer/detokenize.h"
#include "sim_devices/sim_ap_wake.h"
#include "sim_devices/sim_input.h"
#include "sim_devices/sim_pac1934.h"
#include "sim_devices/sim_panel.h"
#include "task.h"
#include "vek/device/palvine/board_unit.h"
#include "vek/device/palvine/debug_uart_input.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/sim_ml_models.h"
#include "vek/device/palvine/sim_sensor_chips.h"
#include "vek/freertos_port/host_saved_context.h"
#include "vek/log/log.h"

namespace vek::device::palvine::host {
namespace {

// The simulator's own lines, written directly: a sleeping firmware may hold
// the interrupt mask that the firmware's log back end takes, and the
// simulator must still be able to say that it stops.
void SimulatorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SimulatorLine(const char* format, ...) {
  char message[pw::log_host::kMaxMessageLength];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof(message) - 1);
  pw::log_host::PrintLine("INF", "SIM", std::string_view(message, length));
}

void LogTaskCreated(TaskHandle_t task) {
  // Its context as the MCU's port lays it out, until it first leaves the CPU.
  freertos_port::SaveHostInitialContext(task);
  PW_LOG_INFO("Task created: %s (priority %u)", pcTaskGetName(task),
              static_cast<unsigned>(uxTaskPriorityGet(task)));
}

// --- Console: the log entries as text ---

// The fields of one encoded log entry that the console prints.
struct Entry {
  std::string_view message;
  std::string_view module;
  uint32_t line_level = 0;
  uint32_t dropped = 0;
};

std::optional<Entry> ParseEntry(pw::ConstByteSpan bytes) {
  Entry entry;
  size_t at = 0;
  const auto varint = [&](uint64_t& v) {
    v = 0;
    for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
      const auto b = static_cast<uint8_t>(bytes[at++]);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  while (at < bytes.size()) {
    uint64_t key, value;
    if (!varint(key)) return std::nullopt;
    switch (key & 7) {
      case 0:
        if (!varint(value)) return std::nullopt;
        if ((key >> 3) == 2) entry.line_level = static_cast<uint32_t>(value);
        if ((key >> 3) == 6) entry.dropped = static_cast<uint32_t>(value);
        break;
      case 2: {
        if (!varint(value) || value > bytes.size() - at) return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data() + at), value);
        if ((key >> 3) == 1) entry.message = text;
        if ((key >> 3) == 7) entry.module = text;
        at += value;
        break;
      }
      case 1:
        at += 8;
        break;
      case 5:
        at += 4;
        break;
      default:
        return std::nullopt;
    }
  }
  return entry;
}

// "■msg♦<message>■module♦<module>■file♦<file>" split into its parts.
void SplitPacked(std::string_view text, std::string_view& message, std::string_view& module) {
  constexpr std::string_view kMsg = "■msg♦", kModule = "■module♦", kFile = "■file♦";
  const size_t m = text.find(kMsg);
  const size_t mod = text.find(kModule);
  if (m == std::string_view::npos || mod == std::string_view::npos || mod < m) {
    message = text;
    return;
  }
  message = text.substr(m + kMsg.size(), mod - m - kMsg.size());
  const size_t file = text.find(kFile, mod);
  module = text.substr(mod + kModule.size(), (file == std::string_view::npos ? text.size() : file) -
                                                 mod - kModule.size());
}

// The log entries as "INF [MODULE] text" lines, on standard output or, when
// VEK_SIM_CONSOLE_LOG names a file under the simulation root, appended to
// that file (the simulated watch keeps them there: the supervisor prints the
// MCU's logs it receives, and each line is on the console once). The debug
// UART's bytes and the simulator's own lines stay on standard output.
class Console {
 public:
  void Start() {
    if (const char* path = std::getenv("VEK_SIM_CONSOLE_LOG"); path != nullptr && *path != '\0') {
      vek::pathroot::MakeParentDirs(path);
      log_file_ = std::fopen(vek::pathroot::Resolve(path).c_str(), "a");
      if (log_file_ == nullptr) SimulatorLine("Cannot open the console log %s", path);
    }
    auto detokenizer = pw::tokenizer::Detokenizer::FromElfFile("/proc/self/exe");
    if (detokenizer.ok()) detokenizer_.emplace(std::move(*detokenizer));
    vek::log::GetMultiSink().AttachDrain(drain_);
    vek::log::GetMultiSink().AttachListener(listener_);
    std::thread([this] { Run(); }).detach();
  }

  // Prints what is left (the process is about to end).
  void Flush() {
    std::lock_guard lock(print_mutex_);
    PrintAvailable();
  }

 private:
  class Listener : public pw::multisink::MultiSink::Listener {
   public:
    explicit Listener(Console& console) : console_(console) {}

   protected:
    void OnNewEntryAvailable() override {
      {
        std::lock_guard lock(console_.wake_mutex_);
        console_.pending_ = true;
      }
      console_.wake_.notify_one();
    }

   private:
    Console& console_;
  };

  void Run() {
    for (;;) {
      {
        std::unique_lock lock(wake_mutex_);
        wake_.wait(lock, [this] { return pending_; });
        pending_ = false;
      }
      std::lock_guard lock(print_mutex_);
      PrintAvailable();
    }
  }

  void PrintAvailable() {
    std::byte buffer[vek::log::kMaxLogEntrySize];
    for (;;) {
      uint32_t drops = 0, ingress = 0;
      auto bytes = drain_.GetEntry(buffer, drops, ingress);
      if (drops > 0) {
        pw::log_host::PrintLine("WRN", "SIM", std::to_string(drops) + " log entries lost");
      }
      if (bytes.status().IsResourceExhausted()) continue;
      if (!bytes.ok()) break;
      const std::optional<Entry> entry = ParseEntry(*bytes);
      if (!entry.has_value()) continue;
      std::string_view message = entry->message;
      std::string_view module = entry->module;
      std::string text;
      if (module.empty() && detokenizer_.has_value()) {
        const auto decoded = detokenizer_->Detokenize(
            pw::as_bytes(pw::span<const char>(entry->message.data(), entry->message.size())));
        if (decoded.has_value()) {
          text = *decoded;
          SplitPacked(text, message, module);
        }
      }
      const char* level = pw_log_LevelName(static_cast<int>(entry->line_level & 7));
      if (log_file_ != nullptr) {
        std::string line = level;
        if (!module.empty()) line.append(" [").append(module).append("]");
        line.append(" ").append(message).append("\n");
        std::fwrite(line.data(), 1, line.size(), log_file_);
        std::fflush(log_file_);
        continue;
      }
      // A line at a time: the watch's processes share one output file.
      pw::log_host::PrintLine(level, module, message);
    }
  }

  std::optional<pw::tokenizer::Detokenizer> detokenizer_;
  std::FILE* log_file_ = nullptr;  // the entries' file, when set
  pw::multisink::MultiSink::Drain drain_;
  Listener listener_{*this};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  std::mutex print_mutex_;
};

Console& TheConsole() {
  static Console* console = new Console;  // outlives the static destructors
  return *console;
}

bool EnvFlag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) != "0" && std::string(value).size() > 0;
}

void ServeLinkWire() {
  if (vek::pathroot::Root().empty() && std::getenv("VEK_PELLAK_BUS") == nullptr) return;
  // Lives until the process ends.
  static auto* server = new pellak::McuBusServer();
  const std::string path = pellak::DefaultBusPath();
  if (std::getenv("VEK_PELLAK_BUS") == nullptr)
    vek::pathroot::MakeParentDirs("/run/pellak_spi.sock");
  if (server->Start(path)) {
    PW_LOG_INFO("Link wire served on %s", path.c_str());
  } else {
    PW_LOG_ERROR("Cannot serve the link wire on %s", path.c_str());
  }
}

// The DSP's end of the DSP link, for the simulated DSP's process.
void ServeDspLinkWire() {
  if (vek::pathroot::Root().empty() && std::getenv("VEK_ADSP_BUS") == nullptr) return;
  const std::string path = vek::sim::dsp::DefaultDspBusPath();
  if (std::getenv("VEK_ADSP_BUS") == nullptr) vek::pathroot::MakeParentDirs("/run/adsp_spi.sock");
  if (vek::sim::dsp::ServeDspWire(path, AM_BSP_GPIO_ADSP_MCU_READY, AM_BSP_GPIO_MCU_ADSP_READY,
                                  0)) {
    PW_LOG_INFO("DSP wire served on %s", path.c_str());
  } else {
    PW_LOG_ERROR("Cannot serve the DSP wire on %s", path.c_str());
  }
}

// Time stops first: once the scheduler stops, the idle task no longer pets
// the watchdog, which would fire while the tasks wind down.
void StopTimeAndScheduler() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  hostsim::VirtualClock::Get().StopRealTime();
  vek_freertos_host_StopScheduler();
}

}  // namespace

void StartSimulation() {
  TheConsole().Start();
  AttachSimulatedSensorChips();
  AttachScriptedModels(system::GetMlService());
  AttachApWakeLineInput(AM_BSP_GPIO_AP_SUSPEND_STATE);
  // The panel's memory is the board's screen (426 x 426 on the second
  // board).
  nemadc_sim::SetPanelSize(static_cast<int>(board_unit::ScreenSize()));
  AttachSimulatedPanel(AM_BSP_GPIO_DISP_TE);
#if defined(VEK_LOADED_CODE_EMULATION)
  vek::chre::loader::UseEmulatedLoadedCodeOnHost();
#else
  vek::chre::loader::UseIdleLoadedCodeOnHost();
#endif
  // The GPU kit draws every frame; the image keeps no record of its calls.
  nemagfx_sim::KeepRecord(false);
  am_sim::SetUartEcho(0, /*stdout=*/1);
  // The board's chips on their buses: PMIC, touch controller, side button.
  am_sim::PmicConnect();
  vek::device::palvine::host::SetSimulatedPmicStatus();
  am_sim::InputChipsConnect();
  AttachInputStimulus({.crown_motion_int = AM_BSP_GPIO_CROWN_MOTION_INT,
                       .touch_int = AM_BSP_GPIO_TOUCH_INT,
                       .pmic_irq_n = AM_BSP_GPIO_PMIC_IRQ_N});
  StartDebugUartInput();
  vek_freertos_host_SetTaskCreatedHook(&LogTaskCreated);
  // Time passes while the idle task waits for a wake a tick away.
  vek_freertos_host_SetIdleAdvancesClock(pdTRUE);
  auto& clock = hostsim::VirtualClock::Get();

  if (const char* seconds = std::getenv("VEK_SIM_RUN_SECONDS"); seconds != nullptr) {
    const double s = std::strtod(seconds, nullptr);
    const uint64_t deadline =
        clock.Now() + static_cast<uint64_t>(s * static_cast<double>(hostsim::kTicksPerSecond));
    std::thread([deadline] {
      hostsim::VirtualClock::Get().WaitUntil(deadline);
      SimulatorLine("Simulated time is up");
      StopTimeAndScheduler();
    }).detach();
  }
  if (EnvFlag("VEK_SIM_EXIT_WHEN_IDLE")) {
    std::thread([] {
      vek_freertos_host_WaitUntilIdle();
      SimulatorLine("All tasks idle");
      StopTimeAndScheduler();
    }).detach();
  }
  if (EnvFlag("VEK_SIM_REALTIME")) {
    // VEK_SIM_SPEED: simulated seconds per wall-clock second (default 1).
    const char* speed = std::getenv("VEK_SIM_SPEED");
    const double factor = speed != nullptr ? std::strtod(speed, nullptr) : 1.0;
    if (factor > 1.0) {
      // Faster than the wall clock the host may not give the firmware the
      // device's CPU time: the idle task it starves must not fire the
      // watchdog.
      am_sim::SetWatchdogExpiry(false);
      SimulatorLine("MCU watchdog expiry off at %.1f times the wall-clock speed", factor);
    }
    clock.StartRealTime(factor > 0 ? factor : 1.0);
  }
  ServeLinkWire();
  ServeDspLinkWire();
}

void EndSimulation() {
  auto& clock = hostsim::VirtualClock::Get();
  clock.StopRealTime();
  SimulatorLine("Simulation stopped after %llu ms of simulated time",
                static_cast<unsigned long long>(hostsim::TicksToMicros(clock.Now()) / 1000));
  TheConsole().Flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks may still hold static objects: leave without running destructors.
  std::_Exit(0);
}

}  // namespace vek::device::palvine::host
