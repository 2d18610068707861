// The diagnostic RPC services over the simulated MCU: range checks and their
// results, the delayed MRAM recovery on the virtual clock, the MCU
// information and the posts of the render service.

#include "vek/rpc_services/diagnostics/diagnostic_rpc_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "am_hal_gpio.h"
#include "am_sim/gpio.h"
#include "am_sim/mram.h"
#include "am_sim/sim.h"
#include "apollo5_regs.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "rpc_call.h"
#include "vek/msgframework/message_types.h"
#include "xrb/rpc/sablen_commands.h"

namespace vek::hardware::ambiq::apollo5::rpc {
namespace {

// Serialises a request for RpcCaller::Call. The encoding must fit 64 bytes; a larger message makes
// pb_encode fail, which marks the test failed but still returns what was written so far.
template <typename Message>
std::vector<std::byte> Encode(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<std::byte> bytes(64);
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(bytes.data()), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  // Cuts the buffer down to the encoded length. Without this the zero bytes behind the message
  // would be sent as part of the payload.
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Reads the response out of an answer packet, whatever the packet's status is. A payload that does
// not decode fails the test without ending it, so the checks on the returned message still run.
template <typename Message>
Message Decode(const pb_msgdesc_t* fields, const pw::rpc::internal::Packet& answer) {
  Message message{};
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(answer.payload().data()), answer.payload().size());
  EXPECT_TRUE(pb_decode(&stream, fields, &message));
  return message;
}

class DiagnosticRpcTest : public ::testing::Test {
 protected:
  // The clock and timer classes are used through static calls, so what one test leaves in them
  // would reach the next. The hardware is reset first, then their software state, and only then
  // are both started from the same 32 kHz source, which lets tests count time in ticks of 1/32768
  // s.
  DiagnosticRpcTest() {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    xrb::rpc::SetShellEnvironment({});
  }

  // Outlives the services, which are locals of the test bodies. Each test therefore unregisters
  // its service before returning, so that the server keeps no reference to a destroyed object.
  vek::rpc_services::test::RpcCaller caller_;
};

TEST_F(DiagnosticRpcTest, GpioPinsOutsideTheRangeAreRefusedWithResultFailed) {
  GpioRpcService service;
  caller_.server().RegisterService(service);
  // 224 is the first number past the last pin, 223, so this checks the exact edge of the range.
  vek_rpc_services_GpioReadRequest request{0, 224};
  auto answer = caller_.Call(GpioRpcService::kServiceId, GpioRpcService::kGpioReadMethodId,
                             Encode(vek_rpc_services_GpioReadRequest_fields, request));
  // A refusal still carries a response: the status gives the reason, and the payload decodes to
  // the failed result.
  EXPECT_EQ(answer.status(), pw::Status::FailedPrecondition());
  EXPECT_EQ(
      Decode<vek_rpc_services_GpioReadResponse>(vek_rpc_services_GpioReadResponse_fields, answer)
          .result,
      vek_rpc_services_GpioResult_GPIO_RESULT_FAILED);

  // Pin 0 becomes a plain input and reads its level.
  am_hal_gpio_pinconfig(0, am_hal_gpio_pincfg_output);
  // The level is driven high because a response left at its defaults would read false and could
  // pass for a low pin.
  am_sim::GpioDrive(0, true);
  request.pin = 0;
  answer = caller_.Call(GpioRpcService::kServiceId, GpioRpcService::kGpioReadMethodId,
                        Encode(vek_rpc_services_GpioReadRequest_fields, request));
  EXPECT_EQ(answer.status(), pw::OkStatus());
  const auto response =
      Decode<vek_rpc_services_GpioReadResponse>(vek_rpc_services_GpioReadResponse_fields, answer);
  EXPECT_EQ(response.result, vek_rpc_services_GpioResult_GPIO_RESULT_DONE);
  EXPECT_TRUE(response.level);
  // The pin was configured as an output above, so finding the input word here shows that the read
  // itself changed the configuration.
  EXPECT_EQ(am_sim::GpioConfig(0), am_hal_gpio_pincfg_input.ui32Word);
  am_sim::GpioRelease(0);
  caller_.server().UnregisterService(service);
}

TEST_F(DiagnosticRpcTest, MramRecoveryIsRefusedOnB0AndFollowsASecondLaterOnLaterRevisions) {
  MramRpcService service;
  caller_.server().RegisterService(service);
  // The revision is changed between calls on one service object, so the service has to look at the
  // register for each request and not just once at construction.
  MCUCTRL->CHIPREV = 0x21;  // B0
  auto answer =
      caller_.Call(MramRpcService::kServiceId, MramRpcService::kMramForceRecoveryMethodId);
  EXPECT_EQ(answer.status(), pw::Status::Unimplemented());
  // 0x10000 ticks are 65536 / 32768 = 2 seconds, twice the recovery delay. A timer armed despite
  // the refusal would have fired by now.
  hostsim::VirtualClock::Get().AdvanceBy(0x10000);
  EXPECT_TRUE(am_sim::MramRecoveryRequests().empty());

  MCUCTRL->CHIPREV = 0x22;  // B1
  answer = caller_.Call(MramRpcService::kServiceId, MramRpcService::kMramForceRecoveryMethodId);
  EXPECT_EQ(answer.status(), pw::OkStatus()) << "answers before the recovery";
  // 0x8000 ticks are exactly one second. The recovery has not run yet at this point; it takes the
  // one further tick below, 32769 in all.
  hostsim::VirtualClock::Get().AdvanceBy(0x8000);
  EXPECT_TRUE(am_sim::MramRecoveryRequests().empty());
  hostsim::VirtualClock::Get().AdvanceBy(1);
  const auto requests = am_sim::MramRecoveryRequests();
  // Fatal on a mismatch, because the next line reads element 0.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].immediate_reset);
  caller_.server().UnregisterService(service);
}

TEST_F(DiagnosticRpcTest, McuInfoListsTwentyOnePowerStateTrims) {
  McuInfoRpcService service;
  caller_.server().RegisterService(service);
  const auto answer =
      caller_.Call(McuInfoRpcService::kServiceId, McuInfoRpcService::kGetMcuInfoMethodId);
  EXPECT_EQ(answer.status(), pw::OkStatus());
  const auto info =
      Decode<vek_rpc_services_McuInfoResponse>(vek_rpc_services_McuInfoResponse_fields, answer);
  EXPECT_EQ(info.power_state_trims_count, 21u);
  // The expected value is the low seven bits of the second INFO1 word: a word of 0x1A5, for
  // example, would give 0x25.
  EXPECT_EQ(info.power_state_trims[0].vddf, g_sSpotMgrINFO1regs.ui32Words[1] & 0x7F);
  // This test sets no revision itself, so B1 is what the simulated chip reports after the
  // fixture's reset.
  EXPECT_STREQ(info.major_revision, "B");
  EXPECT_EQ(info.minor_revision, 1u);
  EXPECT_EQ(info.date_month, 12u);
  EXPECT_EQ(info.minor_trim_version, g_ui32MinorTrimVer);
  caller_.server().UnregisterService(service);
}

TEST_F(DiagnosticRpcTest, PsramTestsAnswerOkWithTheirResult) {
  // 0x100000 / 4 = 262144 words make up the 1 MiB region. It is static because an array of that
  // size could exhaust the stack.
  static uint32_t region[0x100000 / 4];
  PsramRpcService service(region);
  caller_.server().RegisterService(service);
  const auto answer =
      caller_.Call(PsramRpcService::kServiceId, PsramRpcService::kPsramTestMethodId);
  EXPECT_EQ(answer.status(), pw::OkStatus());
  EXPECT_EQ(Decode<vek_psram_service_PsramTestResponse>(vek_psram_service_PsramTestResponse_fields,
                                                        answer)
                .result,
            vek_psram_service_PsramTestResult_PSRAM_TEST_RESULT_PASSED);

  // A region that is not there fails the test, not the call.
  PsramRpcService missing({});
  // Both objects carry the same service id, so the first has to leave the server before the second
  // can take its place.
  caller_.server().UnregisterService(service);
  caller_.server().RegisterService(missing);
  const auto failed =
      caller_.Call(PsramRpcService::kServiceId, PsramRpcService::kPsramPrbsTestMethodId);
  EXPECT_EQ(failed.status(), pw::OkStatus());
  EXPECT_EQ(Decode<vek_psram_service_PsramPrbsTestResponse>(
                vek_psram_service_PsramPrbsTestResponse_fields, failed)
                .result,
            vek_psram_service_PsramTestResult_PSRAM_TEST_RESULT_FAILED);
  caller_.server().UnregisterService(missing);
}

// Keeps what the shell service posts.
class RecordingRouter : public msgframework::VirtualRouter {
 public:
  // The type and value are copied out of the message, so the checks do not depend on the message
  // outliving the post.
  struct Post {
    mf_services::ServiceId destination;
    mf_services::ServiceId source;
    uint16_t type;
    uint32_t value;
  };
  // Delivers nothing and reports success, so the RPC methods see a post that worked and the test
  // can inspect it afterwards.
  pw::Status DoPost(mf_services::ServiceId destination, mf_services::ServiceId source,
                    msgframework::Message* message) override {
    posts.push_back({destination, source, message->Type(), message->Value()});
    return pw::OkStatus();
  }
  const char* GetServiceName(mf_services::ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

  std::vector<Post> posts;

 private:
  pw::sync::InterruptSpinLock lock_;
};

// Gives the render service a sender with the shell's id. Nothing is dispatched to it, so its
// handlers are empty.
class ShellDouble : public msgframework::Service {
 public:
  ShellDouble() : Service(mf_services::kShellService, "Shell") {}
  void Dispatch(const msgframework::Message*) override {}
  void Setup() override {}
  void Teardown() override {}
};

TEST_F(DiagnosticRpcTest, RenderMethodsPostFromTheShellServiceToTheRenderService) {
  RecordingRouter router;
  ShellDouble shell;
  // Must come before the first call, since the posts travel through the shell's router. The router
  // is declared first and so is destroyed last.
  shell.SetRouter(&router);
  vek::rpc_services::shell::RenderService service(shell);
  caller_.server().RegisterService(service);
  using vek::rpc_services::shell::RenderService;
  EXPECT_EQ(
      caller_.Call(RenderService::kServiceId, RenderService::kRenderDumpStatsMethodId).status(),
      pw::OkStatus());
  EXPECT_EQ(
      caller_.Call(RenderService::kServiceId, RenderService::kRenderResetStatsMethodId).status(),
      pw::OkStatus());
  vek_rpc_services_RenderSetFpsThrottleRequest request{30};
  EXPECT_EQ(caller_
                .Call(RenderService::kServiceId, RenderService::kRenderSetFpsThrottleMethodId,
                      Encode(vek_rpc_services_RenderSetFpsThrottleRequest_fields, request))
                .status(),
            pw::OkStatus());
  // One post for each call, in call order. The check is fatal because the entries are indexed
  // below.
  ASSERT_EQ(router.posts.size(), 3u);
  for (const auto& post : router.posts) {
    // The ids are written as plain numbers, not constants, so renumbering the render or shell
    // service shows up here.
    EXPECT_EQ(post.destination, 25);
    EXPECT_EQ(post.source, 28);
  }
  using msgframework::messages::AsType;
  using msgframework::messages::render::RenderMessageType;
  EXPECT_EQ(router.posts[0].type, AsType(RenderMessageType::kDumpRenderStats));
  EXPECT_EQ(router.posts[1].type, AsType(RenderMessageType::kResetRenderStats));
  EXPECT_EQ(router.posts[2].type, AsType(RenderMessageType::kSetFpsThrottle));
  // The requested limit of 30 travels in the message's own value.
  EXPECT_EQ(router.posts[2].value, 30u);
  caller_.server().UnregisterService(service);
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5::rpc
