#include "vek/device/palvine/shell_environment.h"

#include <array>
#include <chrono>
#include <utility>

#include "FreeRTOS.h"
#include "am_hal_mram.h"
#include "am_hal_status.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/fault/drop_box.h"
#include "pw_log/log.h"
#include "pw_uart/uart.h"
#include "task.h"
#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/afe/afe_device.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/hardware/mfg/offload_test_helper.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "xrb/board.h"
#include "xrb/rpc/sablen_commands.h"
#if VEK_SHELL_DIAGNOSTICS
#include "vek/rpc_services/mcu_fault_rpc_service.h"
#endif

#if defined(VEK_MCU)
#define SHELL_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define SHELL_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

mf_services::shell::ShellService* g_shell_service = nullptr;

// The PSRAM region the shell's memory commands and tests own.
SHELL_PSRAM_BSS uint32_t g_psram_test_region[0x100000 / sizeof(uint32_t)];

std::array<xrb::rpc::I2cBusEntry, 4> g_i2c_buses{};

pw::Status PostFromShell(uint16_t destination, msgframework::Message&& message) {
  return g_shell_service->Post(destination, std::move(message));
}

void WaitShellMessage(msgframework::Message* message) {
  g_shell_service->queue().DoWaitNextMessage(message);
}

xrb::rpc::AdspLinkTestResult AdspLinkTest(int32_t count) {
  const hardware::adsp::LinkTestResult result = hardware::adsp::GetAdspSystemChannel().AdspLinkTest(
      count > 0 ? static_cast<uint32_t>(count) : 0);
  return {result.tests, result.successes, result.slow};
}

// The shell's vote "rpc" on the board's CPU performance manager.
class BoardCpuDvfs final : public xrb::rpc::CpuDvfsControl {
 public:
  explicit BoardCpuDvfs(hardware::ambiq::apollo5::CpuDvfsManager& manager)
      : manager_(manager), client_("rpc", manager) {}
  uint32_t AllocatedClientMask() override { return manager_.AllocatedClientMask(); }
  uint32_t ActiveClientMask() override { return manager_.ActiveClientMask(); }
  const char* ClientName(uint32_t index) override { return manager_.ClientName(index); }
  void SetShellVote(bool high_performance) override {
    if (high_performance == locked_) return;
    locked_ = high_performance;
    if (high_performance) {
      client_.lock();
    } else {
      client_.unlock();
    }
  }

 private:
  hardware::ambiq::apollo5::CpuDvfsManager& manager_;
  hardware::ambiq::apollo5::CpuDvfsClient client_;
  bool locked_ = false;
};

// The Wi-Fi chip's UART for the loop-back test. The blocking UART keeps no
// receive buffer of its own, so there is nothing to clear.
class BoardWifiUart final : public xrb::rpc::LoopbackUart {
 public:
  explicit BoardWifiUart(pw::uart::Uart& uart) : uart_(uart) {}
  void ClearRx() override { uart_.ClearPendingReceiveBytes().IgnoreError(); }
  pw::Status Read(pw::ByteSpan data, uint32_t timeout_ms) override {
    return uart_
        .TryReadExactlyFor(
            data, pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(timeout_ms)))
        .status();
  }
  pw::Status Write(pw::ConstByteSpan data) override { return uart_.Write(data); }

 private:
  pw::uart::Uart& uart_;
};

class BoardOffloadTest final : public xrb::rpc::OffloadTest {
 public:
  explicit BoardOffloadTest(hardware::mfg::OffloadTestHelper& helper) : helper_(helper) {}
  pw::Status Start() override { return helper_.Start(); }
  pw::Status Stop() override { return helper_.Stop(); }
  bool LogResult() override { return helper_.LogResult(); }
  bool running() const override { return helper_.in_test(); }

 private:
  hardware::mfg::OffloadTestHelper& helper_;
};

// The models of the three ML workers, in worker order. The workers have no
// profiling run: a known model answers UNIMPLEMENTED.
class BoardModels final : public xrb::rpc::ModelProfiler {
 public:
  size_t model_count() const override {
    size_t count = 0;
    for (const auto& list : Lists()) count += list.size();
    return count;
  }
  const char* model_name(size_t index) const override {
    for (const auto& list : Lists()) {
      if (index < list.size()) return list[index].name;
      index -= list.size();
    }
    return "";
  }
  pw::Status ProfileModel(size_t, pw::ByteSpan) override { return pw::Status::Unimplemented(); }

 private:
  static std::array<pw::span<const ml::ModelConfig>, 3> Lists() {
    return {ml_models::LowLatencyModels(), ml_models::HighLatencyModels(),
            ml_models::BackgroundModels()};
  }
};

constexpr size_t kMaxListedTasks = 64;

size_t ListTasks(pw::span<xrb::rpc::ShellEnvironment::TaskInfo> tasks) {
  static TaskStatus_t status[kMaxListedTasks];
  const UBaseType_t count = uxTaskGetSystemState(status, kMaxListedTasks, nullptr);
  size_t listed = 0;
  for (UBaseType_t i = 0; i < count && listed < tasks.size(); ++i) {
    tasks[listed++] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(status[i].xHandle)),
                       static_cast<uint32_t>(status[i].uxCurrentPriority), status[i].pcTaskName};
  }
  return listed;
}

}  // namespace

pw::span<uint32_t> PsramTestRegion() { return g_psram_test_region; }

void InstallShellEnvironment(mf_services::shell::ShellService& shell_service) {
  g_shell_service = &shell_service;
  xrb::Board& board = xrb::Board::Instance();
  size_t i = 0;
  for (const auto& entry : board.GetI2cInitiators()) {
    if (i == g_i2c_buses.size()) break;
    g_i2c_buses[i++] = {entry.bus_id, entry.initiator};
  }
  xrb::rpc::ShellEnvironment environment;
  environment.post = &PostFromShell;
  environment.i2c_buses = pw::span<const xrb::rpc::I2cBusEntry>(g_i2c_buses.data(), i);
  environment.psram_region = g_psram_test_region;
  environment.framebuffer = board.framebuffer_info();
  environment.sleep_ms = [](uint32_t ms) { vTaskDelay(pdMS_TO_TICKS(ms)); };
#if VEK_SHELL_DIAGNOSTICS
  environment.inject_fault = &rpc_services::McuFaultRpcService::InjectMcuFault;
  environment.start_mram_recovery = [] {
    const uint32_t status = am_hal_mram_recovery_init_app_recovery(AM_HAL_MRAM_RECOVERY_KEY, false);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("Mram force recovery failed: %u", static_cast<unsigned>(status));
    }
  };
  environment.sleep_forever = [] {
    hardware::ambiq::apollo5::PowerManager::Instance().SetFinalSleep();
  };
#endif
  environment.high_resolution_ticks = [] {
    return hardware::ambiq::apollo5::HighResolutionClockInternal::Instance().GetTicks();
  };
  static BoardWifiUart wifi_uart(board.uart1());
  environment.wifi_uart = &wifi_uart;
  environment.pmic_irq = &board.pmic_irq();
  environment.wait_message = &WaitShellMessage;
  environment.begin_render = &xrb::rpc::diags::WaitForRenderBegin;
  environment.end_render = &xrb::rpc::diags::SendRenderComplete;
  environment.adsp_link_test = &AdspLinkTest;
  static BoardCpuDvfs cpu_dvfs(board.cpu_dvfs_manager());
  environment.cpu_dvfs = &cpu_dvfs;
  environment.set_max_led_current = [](uint16_t milliamps) {
    sensors::afe::ti::regulator::LedPowerSupply* supply = afe::GetDeviceMgr().led_supply();
    return supply != nullptr ? supply->SetMaxLedCurrentMilliamps(milliamps)
                             : pw::Status::Unavailable();
  };
  environment.pmic_pon_hlos_int_enable = [](bool enable) {
    return xrb::Board::Instance().pmic().PonHlosIntEnable(enable);
  };
  environment.touch_reset = &board.touch_reset();
  static BoardOffloadTest touch_offload(board.touch_offload_test());
  static BoardOffloadTest crown_offload(board.crown_offload_test());
  environment.touch_offload_test = &touch_offload;
  environment.crown_offload_test = &crown_offload;
  environment.crash_snapshot = [] {
    const auto& snapshot = hardware::fault::DropBox::Instance().persistent_snapshot();
    return pw::ConstByteSpan(snapshot.data(), snapshot.size());
  };
  environment.clear_crash_snapshot = [] {
    hardware::fault::DropBox::Instance().persistent_snapshot().clear();
  };
  environment.write_debug_log = [](uint16_t tag, const void* data, size_t size) {
    return mf_services::debug_log::WriteToDbgLog(
        static_cast<mf_services::debug_log::DebugLogServiceInterface::LogTag>(tag), data, size);
  };
  environment.flush_debug_log = &mf_services::debug_log::FlushDbgLog;
  static BoardModels models;
  environment.ml_profiler = &models;
  environment.list_tasks = &ListTasks;
  environment.task_count = [] { return static_cast<size_t>(uxTaskGetNumberOfTasks()); };
  xrb::rpc::SetShellEnvironment(environment);
}

}  // namespace vek::device::palvine::system
