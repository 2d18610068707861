#pragma once

// The hardware diagnostics the debug shell offers as text commands, served
// to the application processor over the RPC links: GPIO access, the PSRAM
// memory tests, the MRAM checksum and forced recovery, the MCU's identity
// and trims, the touch controller's reset and offload test, and the render
// statistics.
//
// Every method is a synchronous unary method on the RPC server's thread and
// blocks it for its whole run (the PSRAM tests for several hundred
// milliseconds). Request failures are reported in the response's result
// field where it has one; the method status says why. GPIO reads and
// writes, the PSRAM tests and the forced recovery change the hardware: they
// answer UNIMPLEMENTED where the build does not allow destructive
// diagnostics.

#include <cstdint>

#include "gpio.pb.h"
#include "mcu_info.pb.h"
#include "mram.pb.h"
#include "psram.pb.h"
#include "pw_digital_io/digital_io.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "pw_span/span.h"
#include "render.pb.h"
#include "touch.pb.h"
#include "vek/hardware/mfg/offload_test_helper.h"
#include "vek/msgframework/service.h"

namespace vek::hardware::ambiq::apollo5::rpc {

// GPIO pins 0-223: read, drive and read back their configuration.
class GpioRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = pw::rpc::internal::Hash("vek.rpc_services.GpioService");
  static constexpr uint32_t kGpioReadMethodId = pw::rpc::internal::Hash("GpioRead");
  static constexpr uint32_t kGpioWriteMethodId = pw::rpc::internal::Hash("GpioWrite");
  static constexpr uint32_t kGpioGetConfigMethodId = pw::rpc::internal::Hash("GpioGetConfig");
  static constexpr uint32_t kPinCount = 224;

  GpioRpcService();

  // FAILED_PRECONDITION (result 1) for a pin outside 0-223; INTERNAL
  // (result 1) when the HAL fails; else the level.
  pw::Status GpioRead(const vek_rpc_services_GpioReadRequest& request,
                      vek_rpc_services_GpioReadResponse& response);
  pw::Status GpioWrite(const vek_rpc_services_GpioWriteRequest& request,
                       vek_rpc_services_GpioWriteResponse& response);
  // The configuration word split into its fields; FAILED_PRECONDITION when
  // the pin is out of range or its configuration cannot be read.
  pw::Status GpioGetConfig(const vek_rpc_services_GpioGetConfigRequest& request,
                           vek_rpc_services_GpioGetConfigResponse& response);
};

// The pattern and PRBS tests on the PSRAM test region. The methods answer
// OK; the result says passed (1) or failed (2).
class PsramRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.psram_service.PsramRpcService");
  static constexpr uint32_t kPsramTestMethodId = pw::rpc::internal::Hash("PsramTest");
  static constexpr uint32_t kPsramPrbsTestMethodId = pw::rpc::internal::Hash("PsramPrbsTest");

  // `region` is the 1 MiB test region, which nothing else uses.
  explicit PsramRpcService(pw::span<uint32_t> region);

  pw::Status PsramTest(const vek_psram_service_PsramTestRequest& request,
                       vek_psram_service_PsramTestResponse& response);
  pw::Status PsramPrbsTest(const vek_psram_service_PsramPrbsTestRequest& request,
                           vek_psram_service_PsramPrbsTestResponse& response);

 private:
  pw::span<uint32_t> region_;
};

// The CRC-32 of the application's MRAM range and a forced recovery from
// MRAM, started one second after the answer so that it leaves the MCU.
class MramRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.hardware.ambiq.apollo5.rpc.MramRpcService");
  static constexpr uint32_t kMramGetCrcMethodId = pw::rpc::internal::Hash("MramGetCRC");
  static constexpr uint32_t kMramForceRecoveryMethodId =
      pw::rpc::internal::Hash("MramForceRecovery");
  static constexpr uint32_t kCrcStart = 0x00410000;
  static constexpr uint32_t kCrcSize = 0x3F0000;

  MramRpcService();

  pw::Status MramGetCrc(const vek_hardware_ambiq_apollo5_rpc_MramGetCrcRequest& request,
                        vek_hardware_ambiq_apollo5_rpc_MramGetCrcResponse& response);
  // UNIMPLEMENTED on revisions A and B0 (nothing armed); else arms the
  // recovery and answers OK at once.
  pw::Status MramForceRecovery(
      const vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryRequest& request,
      vek_hardware_ambiq_apollo5_rpc_MramForceRecoveryResponse& response);

  // Builds the recovery timer (start-up calls it once; the first request
  // would otherwise).
  static void Init();
};

// The chip's identity, trim versions, date code and power-state trims.
class McuInfoRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.rpc_services.McuInfoRpcService");
  static constexpr uint32_t kGetMcuInfoMethodId = pw::rpc::internal::Hash("GetMcuInfo");
  static constexpr uint32_t kPowerStateTrims = 21;

  McuInfoRpcService();

  pw::Status GetMcuInfo(const vek_rpc_services_McuInfoRequest& request,
                        vek_rpc_services_McuInfoResponse& response);
};

// The touch controller's reset line and its offload line test.
class TouchRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.rpc_services.TouchRpcService");
  static constexpr uint32_t kTouchResetMethodId = pw::rpc::internal::Hash("TouchReset");
  static constexpr uint32_t kStartTouchOffloadTestMethodId =
      pw::rpc::internal::Hash("StartTouchOffloadTest");
  static constexpr uint32_t kStopTouchOffloadTestMethodId =
      pw::rpc::internal::Hash("StopTouchOffloadTest");

  // `sleep_ms` waits on the calling thread (the reset pulse is 5 ms).
  TouchRpcService(pw::digital_io::DigitalOut& reset, hardware::mfg::OffloadTestHelper& test,
                  void (*sleep_ms)(uint32_t));

  pw::Status TouchReset(const vek_rpc_services_TouchResetRequest& request,
                        vek_rpc_services_TouchResetResponse& response);
  pw::Status StartTouchOffloadTest(const vek_rpc_services_StartTouchOffloadTestRequest& request,
                                   vek_rpc_services_StartTouchOffloadTestResponse& response);
  // The test's failure when none runs; else the interrupt line's edges.
  pw::Status StopTouchOffloadTest(const vek_rpc_services_StopTouchOffloadTestRequest& request,
                                  vek_rpc_services_StopTouchOffloadTestResponse& response);

 private:
  pw::digital_io::DigitalOut& reset_;
  hardware::mfg::OffloadTestHelper& test_;
  void (*sleep_ms_)(uint32_t);
};

}  // namespace vek::hardware::ambiq::apollo5::rpc

namespace vek::rpc_services::shell {

// Render statistics and frame-rate limit: each method posts one message
// from the shell service to the render service and answers OK at once.
class RenderService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = pw::rpc::internal::Hash("vek.rpc_services.Render");
  static constexpr uint32_t kRenderDumpStatsMethodId = pw::rpc::internal::Hash("RenderDumpStats");
  static constexpr uint32_t kRenderResetStatsMethodId = pw::rpc::internal::Hash("RenderResetStats");
  static constexpr uint32_t kRenderSetFpsThrottleMethodId =
      pw::rpc::internal::Hash("RenderSetFpsThrottle");
  static constexpr mf_services::ServiceId kRenderServiceId = mf_services::kRenderService;

  explicit RenderService(msgframework::Service& shell_service);

  pw::Status RenderDumpStats(const vek_rpc_services_RenderDumpStatsRequest& request,
                             vek_rpc_services_RenderDumpStatsResponse& response);
  pw::Status RenderResetStats(const vek_rpc_services_RenderResetStatsRequest& request,
                              vek_rpc_services_RenderResetStatsResponse& response);
  pw::Status RenderSetFpsThrottle(const vek_rpc_services_RenderSetFpsThrottleRequest& request,
                                  vek_rpc_services_RenderSetFpsThrottleResponse& response);

 private:
  msgframework::Service& shell_service_;
};

}  // namespace vek::rpc_services::shell
