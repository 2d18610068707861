#define PW_LOG_MODULE_NAME "DIAG"

#include "vek/rpc_services/diagnostics/diagnostic_rpc_services.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "am_hal_gpio.h"
#include "am_hal_info.h"
#include "am_hal_mram.h"
#include "am_hal_status.h"
#include "am_util_id.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/crc32.h"
#include "hardware/ambiq/apollo5/info1.h"
#include "pw_log/log.h"
#include "vek/chrono/steady_timer.h"
#include "vek/msgframework/message_types.h"
#include "xrb/rpc/sablen_commands.h"

namespace vek::hardware::ambiq::apollo5::rpc {
namespace {

using pw::rpc::NanopbUnaryMethod;

// --- GPIO ------------------------------------------------------------------------

constexpr pw::rpc::Method kGpioMethods[] = {
    NanopbUnaryMethod<GpioRpcService, vek_rpc_services_GpioReadRequest,
                      vek_rpc_services_GpioReadResponse, &GpioRpcService::GpioRead,
                      &vek_rpc_services_GpioReadRequest_msg,
                      &vek_rpc_services_GpioReadResponse_msg>(GpioRpcService::kGpioReadMethodId),
    NanopbUnaryMethod<GpioRpcService, vek_rpc_services_GpioWriteRequest,
                      vek_rpc_services_GpioWriteResponse, &GpioRpcService::GpioWrite,
                      &vek_rpc_services_GpioWriteRequest_msg,
                      &vek_rpc_services_GpioWriteResponse_msg>(GpioRpcService::kGpioWriteMethodId),
    NanopbUnaryMethod<GpioRpcService, vek_rpc_services_GpioGetConfigRequest,
                      vek_rpc_services_GpioGetConfigResponse, &GpioRpcService::GpioGetConfig,
                      &vek_rpc_services_GpioGetConfigRequest_msg,
                      &vek_rpc_services_GpioGetConfigResponse_msg>(
        GpioRpcService::kGpioGetConfigMethodId),
};

// GPIO writes and reconfiguration, the PSRAM tests (they overwrite the test
// region) and the forced recovery are open only where the build allows
// destructive diagnostics; elsewhere they answer UNIMPLEMENTED.
constexpr bool kDestructiveAllowed = xrb::rpc::kDiagnosticsAllowed;

bool PinInRange(uint32_t pin) {
  if (pin < GpioRpcService::kPinCount) return true;
  PW_LOG_ERROR("Pin %hhu outside of valid range: 0-%u", static_cast<unsigned char>(pin),
               static_cast<unsigned>(GpioRpcService::kPinCount - 1));
  return false;
}

uint32_t Bits(uint32_t word, unsigned first, unsigned count) {
  return (word >> first) & ((1u << count) - 1);
}

// --- PSRAM -----------------------------------------------------------------------

constexpr pw::rpc::Method kPsramMethods[] = {
    NanopbUnaryMethod<PsramRpcService, vek_psram_service_PsramTestRequest,
                      vek_psram_service_PsramTestResponse, &PsramRpcService::PsramTest,
                      &vek_psram_service_PsramTestRequest_msg,
                      &vek_psram_service_PsramTestResponse_msg>(
        PsramRpcService::kPsramTestMethodId),
    NanopbUnaryMethod<PsramRpcService, vek_psram_service_PsramPrbsTestRequest,
                      vek_psram_service_PsramPrbsTestResponse, &PsramRpcService::PsramPrbsTest,
                      &vek_psram_service_PsramPrbsTestRequest_msg,
                      &vek_psram_service_PsramPrbsTestResponse_msg>(
        PsramRpcService::kPsramPrbsTestMethodId),
};

vek_psram_service_PsramTestResult TestResult(const char* name, pw::Status status) {
  PW_LOG_INFO("%s: %s", name, status.ok() ? "Passed" : "Failed");
  return status.ok() ? vek_psram_service_PsramTestResult_PSRAM_TEST_RESULT_PASSED
                     : vek_psram_service_PsramTestResult_PSRAM_TEST_RESULT_FAILED;
}

// --- MRAM ------------------------------------------------------------------------

constexpr pw::rpc::Method kMramMethods[] = {
    NanopbUnaryMethod<MramRpcService, vek_hardware_ambiq_apollo5_rpc_MramGetCrcRequest,
                      vek_hardware_ambiq_apollo5_rpc_MramGetCrcResponse,
                      &MramRpcService::MramGetCrc,
                      &vek_hardware_ambiq_apollo5_rpc_MramGetCrcRequest_msg,
                      &vek_hardware_ambiq_apollo5_rpc_MramGetCrcResponse_msg>(
        MramRpcService::kMramGetCrcMethodId),
    NanopbUnaryMethod<MramRpcService, vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryRequest,
                      vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryResponse,
                      &MramRpcService::MramForceRecovery,
                      &vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryRequest_msg,
                      &vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryResponse_msg>(
        MramRpcService::kMramForceRecoveryMethodId),
};

// Lets the answer leave the MCU before the recovery starts.
constexpr chrono::SteadyClock::duration kRecoveryDelay(0x8000);

chrono::SteadyTimer& RecoveryTimer() {
  static chrono::SteadyTimer trigger_recovery_timer_([](chrono::SteadyClock::time_point) {
    const uint32_t status = am_hal_mram_recovery_init_app_recovery(AM_HAL_MRAM_RECOVERY_KEY, false);
    if (status != AM_HAL_STATUS_SUCCESS) {
      PW_LOG_ERROR("Mram force recovery failed: %u", static_cast<unsigned>(status));
    }
  });
  return trigger_recovery_timer_;
}

// --- MCU information ---------------------------------------------------------------

constexpr pw::rpc::Method kMcuInfoMethods[] = {
    NanopbUnaryMethod<McuInfoRpcService, vek_rpc_services_McuInfoRequest,
                      vek_rpc_services_McuInfoResponse, &McuInfoRpcService::GetMcuInfo,
                      &vek_rpc_services_McuInfoRequest_msg, &vek_rpc_services_McuInfoResponse_msg>(
        McuInfoRpcService::kGetMcuInfoMethodId),
};

constexpr uint32_t kTrimVersionWord = 0x4C4;
constexpr uint32_t kDateCodeWord = 0x44 / 4;
constexpr uint32_t kCacheScreenedRegister = 0x280;

template <size_t kSize>
void CopyString(char (&field)[kSize], const char* text) {
  std::strncpy(field, text != nullptr ? text : "", kSize - 1);
  field[kSize - 1] = '\0';
}

// --- Touch -----------------------------------------------------------------------

constexpr pw::rpc::Method kTouchMethods[] = {
    NanopbUnaryMethod<TouchRpcService, vek_rpc_services_TouchResetRequest,
                      vek_rpc_services_TouchResetResponse, &TouchRpcService::TouchReset,
                      &vek_rpc_services_TouchResetRequest_msg,
                      &vek_rpc_services_TouchResetResponse_msg>(
        TouchRpcService::kTouchResetMethodId),
    NanopbUnaryMethod<TouchRpcService, vek_rpc_services_StartTouchOffloadTestRequest,
                      vek_rpc_services_StartTouchOffloadTestResponse,
                      &TouchRpcService::StartTouchOffloadTest,
                      &vek_rpc_services_StartTouchOffloadTestRequest_msg,
                      &vek_rpc_services_StartTouchOffloadTestResponse_msg>(
        TouchRpcService::kStartTouchOffloadTestMethodId),
    NanopbUnaryMethod<TouchRpcService, vek_rpc_services_StopTouchOffloadTestRequest,
                      vek_rpc_services_StopTouchOffloadTestResponse,
                      &TouchRpcService::StopTouchOffloadTest,
                      &vek_rpc_services_StopTouchOffloadTestRequest_msg,
                      &vek_rpc_services_StopTouchOffloadTestResponse_msg>(
        TouchRpcService::kStopTouchOffloadTestMethodId),
};

}  // namespace

// --- GPIO ------------------------------------------------------------------------

GpioRpcService::GpioRpcService() : Service(kServiceId, kGpioMethods) {}

pw::Status GpioRpcService::GpioRead(const vek_rpc_services_GpioReadRequest& request,
                                    vek_rpc_services_GpioReadResponse& response) {
  response.result = vek_rpc_services_GpioResult_GPIO_RESULT_FAILED;
  if constexpr (!kDestructiveAllowed) return pw::Status::Unimplemented();
  if (!PinInRange(request.pin)) return pw::Status::FailedPrecondition();
  uint32_t level = 0;
  if (am_hal_gpio_pinconfig(request.pin, am_hal_gpio_pincfg_input) != AM_HAL_STATUS_SUCCESS ||
      am_hal_gpio_state_read(request.pin, AM_HAL_GPIO_INPUT_READ, &level) !=
          AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  response.result = vek_rpc_services_GpioResult_GPIO_RESULT_DONE;
  response.level = level != 0;
  PW_LOG_INFO("GPIO_%d: %d", static_cast<int>(request.pin), response.level ? 1 : 0);
  return pw::OkStatus();
}

pw::Status GpioRpcService::GpioWrite(const vek_rpc_services_GpioWriteRequest& request,
                                     vek_rpc_services_GpioWriteResponse& response) {
  response.result = vek_rpc_services_GpioResult_GPIO_RESULT_FAILED;
  if constexpr (!kDestructiveAllowed) return pw::Status::Unimplemented();
  if (!PinInRange(request.pin)) return pw::Status::FailedPrecondition();
  if (am_hal_gpio_pinconfig(request.pin, am_hal_gpio_pincfg_output) != AM_HAL_STATUS_SUCCESS ||
      am_hal_gpio_state_write(request.pin,
                              request.level ? AM_HAL_GPIO_OUTPUT_SET : AM_HAL_GPIO_OUTPUT_CLEAR) !=
          AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  response.result = vek_rpc_services_GpioResult_GPIO_RESULT_DONE;
  PW_LOG_INFO("Gpio write to GPIO_%d with value %d finished", static_cast<int>(request.pin),
              request.level ? 1 : 0);
  return pw::OkStatus();
}

pw::Status GpioRpcService::GpioGetConfig(const vek_rpc_services_GpioGetConfigRequest& request,
                                         vek_rpc_services_GpioGetConfigResponse& response) {
  response.result = vek_rpc_services_GpioResult_GPIO_RESULT_FAILED;
  if (!PinInRange(request.pin)) return pw::Status::FailedPrecondition();
  am_hal_gpio_pincfg_t config{};
  if (am_hal_gpio_pinconfig_get(request.pin, &config) != AM_HAL_STATUS_SUCCESS) {
    return pw::Status::FailedPrecondition();
  }
  const uint32_t word = config.ui32Word;
  const int pin = static_cast<int>(request.pin);
  response.result = vek_rpc_services_GpioResult_GPIO_RESULT_DONE;
  response.function = Bits(word, 0, 6) | (Bits(word, 22, 1) << 6);
  response.interrupt_config = Bits(word, 6, 2);
  response.output_type = Bits(word, 8, 2);
  response.drive_strength = Bits(word, 10, 3);
  response.pull = Bits(word, 13, 3);
  PW_LOG_INFO("GPIO_%d: uFuncSel %d eGPInput %d eGPRdZero %d eCEpol %d", pin,
              static_cast<int>(Bits(word, 0, 4)), static_cast<int>(Bits(word, 4, 1)),
              static_cast<int>(Bits(word, 5, 1)), static_cast<int>(Bits(word, 22, 1)));
  PW_LOG_INFO("GPIO_%d: model 0x%x pull %d drive_strength %d output_type %d interrupt_config %d",
              pin, static_cast<unsigned>(response.function), static_cast<int>(response.pull),
              static_cast<int>(response.drive_strength), static_cast<int>(response.output_type),
              static_cast<int>(response.interrupt_config));
  return pw::OkStatus();
}

// --- PSRAM -----------------------------------------------------------------------

PsramRpcService::PsramRpcService(pw::span<uint32_t> region)
    : Service(kServiceId, kPsramMethods), region_(region) {}

pw::Status PsramRpcService::PsramTest(const vek_psram_service_PsramTestRequest&,
                                      vek_psram_service_PsramTestResponse& response) {
  if constexpr (!kDestructiveAllowed) return pw::Status::Unimplemented();
  response.result = TestResult("PsramTest", xrb::rpc::diags::PsramWriteReadTest(region_));
  return pw::OkStatus();
}

pw::Status PsramRpcService::PsramPrbsTest(const vek_psram_service_PsramPrbsTestRequest&,
                                          vek_psram_service_PsramPrbsTestResponse& response) {
  if constexpr (!kDestructiveAllowed) return pw::Status::Unimplemented();
  response.result = TestResult("PsramPrbsTest", xrb::rpc::diags::PsramWriteReadPrbs11(region_));
  return pw::OkStatus();
}

// --- MRAM ------------------------------------------------------------------------

MramRpcService::MramRpcService() : Service(kServiceId, kMramMethods) {}

void MramRpcService::Init() { RecoveryTimer(); }

pw::Status MramRpcService::MramGetCrc(const vek_hardware_ambiq_apollo5_rpc_MramGetCrcRequest&,
                                      vek_hardware_ambiq_apollo5_rpc_MramGetCrcResponse& response) {
  response.crc = Crc32::Calculate(DeviceMemory(kCrcStart, kCrcSize), kCrcSize);
  PW_LOG_INFO("Mram CRC: 0x%x", static_cast<unsigned>(response.crc));
  return pw::OkStatus();
}

pw::Status MramRpcService::MramForceRecovery(
    const vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryRequest&,
    vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryResponse&) {
  if constexpr (!kDestructiveAllowed) return pw::Status::Unimplemented();
  if (!xrb::rpc::diags::MramRecoverySupported()) {
    PW_LOG_ERROR("Mram force recovery not supported!");
    return pw::Status::Unimplemented();
  }
  RecoveryTimer().InvokeAfter(kRecoveryDelay);
  PW_LOG_INFO("Mram force recovery armed");
  return pw::OkStatus();
}

// --- MCU information ---------------------------------------------------------------

McuInfoRpcService::McuInfoRpcService() : Service(kServiceId, kMcuInfoMethods) {}

pw::Status McuInfoRpcService::GetMcuInfo(const vek_rpc_services_McuInfoRequest&,
                                         vek_rpc_services_McuInfoResponse& response) {
  am_util_id_t id{};
  am_util_id_device(&id);

  uint32_t trim_version = 0;
  const uint32_t trim_status =
      am_hal_info1_read(AM_HAL_INFO_INFOSPACE_OTP_INFO1, kTrimVersionWord, 1, &trim_version);
  if (trim_status != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("Error reading MCU trim version: %d", static_cast<int>(trim_status));
    trim_version = 0;
  }

  CopyString(response.vendor, id.pui8VendorName);
  CopyString(response.device, id.pui8DeviceName);
  response.minor_revision = static_cast<uint32_t>(id.ui8ChipRevMin - '0');
  response.chip_id0 = id.sMcuCtrlDevice.ui32ChipID0;
  response.chip_id1 = id.sMcuCtrlDevice.ui32ChipID1;
  response.major_revision[0] = static_cast<char>(id.ui8ChipRevMaj);
  response.major_revision[1] = '\0';
  response.trim_version = trim_version;

  const uint32_t date_code = g_sINFO1regs.ui32Words[kDateCodeWord];
  response.date_day = Bits(date_code, 16, 5);
  response.date_month = Bits(date_code, 21, 4);
  response.date_year = Bits(date_code, 25, 5);

  PW_LOG_INFO("%s %s %s %d %d 0x%08x 0x%08x", response.vendor, response.device,
              response.major_revision, static_cast<int>(response.minor_revision),
              static_cast<int>(trim_version), static_cast<unsigned>(response.chip_id0),
              static_cast<unsigned>(response.chip_id1));
  PW_LOG_INFO("Datecode: DATE:%u MONTH:%u YEAR:%u", static_cast<unsigned>(response.date_day),
              static_cast<unsigned>(response.date_month),
              static_cast<unsigned>(response.date_year));

  response.power_state_trims_count = kPowerStateTrims;
  for (uint32_t i = 0; i < kPowerStateTrims; ++i) {
    const uint32_t word = g_sSpotMgrINFO1regs.ui32Words[i + 1];
    response.power_state_trims[i].vddf = Bits(word, 0, 7);
    response.power_state_trims[i].vddc = Bits(word, 21, 7);
    PW_LOG_INFO("PowerState[%i]: VDDF: %u; VDDC: %u", static_cast<int>(i),
                static_cast<unsigned>(response.power_state_trims[i].vddf),
                static_cast<unsigned>(response.power_state_trims[i].vddc));
  }

  const pw::Result<uint32_t> screened = Info1Register::ReadRegister(kCacheScreenedRegister);
  response.cache_screened = screened.ok() ? *screened : 0;
  PW_LOG_INFO("Cache Screened Register: 0x%x", static_cast<unsigned>(response.cache_screened));
  PW_LOG_INFO("Cache Retention Workaround: %s",
              response.cache_screened != 0 ? "disabled" : "enabled");

  response.minor_trim_version = g_ui32MinorTrimVer;
  return pw::OkStatus();
}

// --- Touch -----------------------------------------------------------------------

TouchRpcService::TouchRpcService(pw::digital_io::DigitalOut& reset,
                                 hardware::mfg::OffloadTestHelper& test, void (*sleep_ms)(uint32_t))
    : Service(kServiceId, kTouchMethods), reset_(reset), test_(test), sleep_ms_(sleep_ms) {}

pw::Status TouchRpcService::TouchReset(const vek_rpc_services_TouchResetRequest&,
                                       vek_rpc_services_TouchResetResponse&) {
  return xrb::rpc::diags::TouchReset(reset_, sleep_ms_);
}

pw::Status TouchRpcService::StartTouchOffloadTest(
    const vek_rpc_services_StartTouchOffloadTestRequest&,
    vek_rpc_services_StartTouchOffloadTestResponse&) {
  return test_.Start();
}

pw::Status TouchRpcService::StopTouchOffloadTest(
    const vek_rpc_services_StopTouchOffloadTestRequest&,
    vek_rpc_services_StopTouchOffloadTestResponse& response) {
  const pw::Status status = test_.Stop();
  if (!status.ok()) return status;
  response.interrupt_edges = test_.interrupt_edges();
  return pw::OkStatus();
}

}  // namespace vek::hardware::ambiq::apollo5::rpc

namespace vek::rpc_services::shell {
namespace {

using msgframework::messages::render::RenderMessageType;
using pw::rpc::NanopbUnaryMethod;

constexpr pw::rpc::Method kRenderMethods[] = {
    NanopbUnaryMethod<RenderService, vek_rpc_services_RenderDumpStatsRequest,
                      vek_rpc_services_RenderDumpStatsResponse, &RenderService::RenderDumpStats,
                      &vek_rpc_services_RenderDumpStatsRequest_msg,
                      &vek_rpc_services_RenderDumpStatsResponse_msg>(
        RenderService::kRenderDumpStatsMethodId),
    NanopbUnaryMethod<RenderService, vek_rpc_services_RenderResetStatsRequest,
                      vek_rpc_services_RenderResetStatsResponse, &RenderService::RenderResetStats,
                      &vek_rpc_services_RenderResetStatsRequest_msg,
                      &vek_rpc_services_RenderResetStatsResponse_msg>(
        RenderService::kRenderResetStatsMethodId),
    NanopbUnaryMethod<RenderService, vek_rpc_services_RenderSetFpsThrottleRequest,
                      vek_rpc_services_RenderSetFpsThrottleResponse,
                      &RenderService::RenderSetFpsThrottle,
                      &vek_rpc_services_RenderSetFpsThrottleRequest_msg,
                      &vek_rpc_services_RenderSetFpsThrottleResponse_msg>(
        RenderService::kRenderSetFpsThrottleMethodId),
};

}  // namespace

RenderService::RenderService(msgframework::Service& shell_service)
    : Service(kServiceId, kRenderMethods), shell_service_(shell_service) {}

// The posts are fire-and-forget: the render service handles them later.
pw::Status RenderService::RenderDumpStats(const vek_rpc_services_RenderDumpStatsRequest&,
                                          vek_rpc_services_RenderDumpStatsResponse&) {
  shell_service_
      .Post(kRenderServiceId, msgframework::Message(msgframework::messages::AsType(
                                  RenderMessageType::kDumpRenderStats)))
      .IgnoreError();
  return pw::OkStatus();
}

pw::Status RenderService::RenderResetStats(const vek_rpc_services_RenderResetStatsRequest&,
                                           vek_rpc_services_RenderResetStatsResponse&) {
  shell_service_
      .Post(kRenderServiceId, msgframework::Message(msgframework::messages::AsType(
                                  RenderMessageType::kResetRenderStats)))
      .IgnoreError();
  return pw::OkStatus();
}

pw::Status RenderService::RenderSetFpsThrottle(
    const vek_rpc_services_RenderSetFpsThrottleRequest& request,
    vek_rpc_services_RenderSetFpsThrottleResponse&) {
  shell_service_
      .Post(kRenderServiceId,
            msgframework::Message(
                msgframework::messages::AsType(RenderMessageType::kSetFpsThrottle), request.fps))
      .IgnoreError();
  return pw::OkStatus();
}

}  // namespace vek::rpc_services::shell
