// The DSP link end to end: the firmware's host image, the link driver and
// the simulated DSP run as processes; the application processor calls the
// firmware's DSP link test over "RPC0", and the firmware exchanges ten
// link-test echoes with the DSP over the simulated IOS 0 wire. The DSP's
// sensor peer subscribes to the accelerometer through the firmware's sensor
// proxy and receives its samples once the sensor framework is ready. A
// location fix from the DSP's location client reaches the GNSS session of
// the image's test nanoapp.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using shared::data_link::VekDataLink;

struct LinkTestAnswer {
  pw::Status status = pw::Status::Unknown();
  uint32_t fields[4] = {};  // by field number
};

// Reads the varint fields 1-3 of a LinkTestResponse.
void Decode(pw::ConstByteSpan payload, LinkTestAnswer& answer) {
  size_t at = 0;
  auto varint = [&](uint64_t& value) {
    value = 0;
    for (int shift = 0; at < payload.size() && shift < 64; shift += 7) {
      const auto byte = static_cast<uint8_t>(payload[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  };
  uint64_t key, value;
  while (at < payload.size() && varint(key) && (key & 7) == 0 && varint(value)) {
    if ((key >> 3) < 4) answer.fields[key >> 3] = static_cast<uint32_t>(value);
  }
}

class DspLinkE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    dsp_.reset();
    SimulatedWatchTest::TearDown();
  }
  std::unique_ptr<Process> dsp_;
};

TEST_F(DspLinkE2eTest, TheApRunsTheDspLinkTestThroughTheFirmware) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("DSP wire served on")) << "the image serves no DSP wire";
  dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), log_);
  ASSERT_TRUE(dsp_->started());
  ASSERT_TRUE(WaitForOutput("DSP simulator: joined the wire"));
  ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";
  DataLinkPool pool({VekDataLink::kRpc0});

  constexpr uint32_t kService = pw::rpc::internal::Hash("adsp.SystemService");
  constexpr uint32_t kMethod = pw::rpc::internal::Hash("LinkTest");
  auto connection = mcu_supervisord::ScopedConnection::Create(pool, "E2eDspLink", 30s, 22, 750);
  ASSERT_NE(connection, nullptr);
  // An echo later than the firmware's 40 ms reply window counts as slow; on a
  // loaded host (the sanitizer build runs every test at once) one can be, so
  // the test runs again, at most three times, until all ten come back in time.
  auto run = [&] {
    std::promise<LinkTestAnswer> answer;
    pw::rpc::RawUnaryReceiver call;
    const std::byte request[] = {std::byte{0x08}, std::byte{10}};  // num_tests = 10
    LinkTestAnswer result;
    if (connection->client().InvokeUnary(
            call, connection->channel(), kService, kMethod, request,
            [&](pw::ConstByteSpan payload, pw::Status status) {
              LinkTestAnswer got;
              got.status = status;
              Decode(payload, got);
              answer.set_value(got);
            },
            [&](pw::Status status) {
              LinkTestAnswer got;
              got.status = status;
              answer.set_value(got);
            }) != pw::OkStatus()) {
      result.status = pw::Status::Internal();
      return result;
    }
    auto future = answer.get_future();
    if (future.wait_for(30s) != std::future_status::ready) {
      result.status = pw::Status::DeadlineExceeded();
      return result;
    }
    return future.get();
  };
  LinkTestAnswer result;
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = run();
    ASSERT_EQ(result.status, pw::OkStatus()) << "attempt " << attempt;
    ASSERT_EQ(result.fields[1], 10u);                     // tests
    ASSERT_EQ(result.fields[2] + result.fields[3], 10u);  // successes + slow
    if (result.fields[2] == 10u) break;
  }
  EXPECT_EQ(result.fields[2], 10u);  // successes
  EXPECT_EQ(result.fields[3], 0u);   // slow
  EXPECT_TRUE(WaitForOutput("adsp link test: num_tests=10, success=10, slow=0"));
}

TEST_F(DspLinkE2eTest, TheDspSensorPeerReceivesTheAccelerometerFromTheRunningImage) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("DSP wire served on")) << "the image serves no DSP wire";
  // The DSP holds a 50 Hz accelerometer subscription with 400 ms batches.
  const std::string log = log_;
  dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), [&log] {
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::setenv("VEK_DSP_SENSOR_SUBSCRIBE", "0:50:400000", 1);
  });
  ASSERT_TRUE(dsp_->started());
  ASSERT_TRUE(WaitForOutput("DSP simulator: joined the wire"));
  ASSERT_TRUE(WaitForOutput("Waiting for VUD")) << "the sensor proxy did not start";
  ASSERT_TRUE(WaitForNode("pellak_vud2"));

  // Until the framework is ready the proxy has nothing to subscribe with;
  // completing the registry brings it up, and the proxy asks the DSP to
  // resynchronise.
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("VUD Ready", 20s));
  ASSERT_TRUE(WaitForOutput("Created TOV subscription for Accelerometer", 20s));
  // The peer reports at 1, 5 and 20 messages received: read the third.
  constexpr char kReport[] = "DSP simulator: sensor 0: ";
  std::string report;
  for (int i = 0; i < 300 && report.empty(); ++i) {
    const std::string text = Output();
    size_t line = text.find(kReport);
    for (int n = 1; n < 3 && line != std::string::npos; ++n) line = text.find(kReport, line + 1);
    if (line != std::string::npos && text.find('\n', line) != std::string::npos) {
      report = text.substr(line, text.find('\n', line) - line);
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_FALSE(report.empty()) << "the DSP received no samples";
  // Twenty samples per batch: two full 240-byte messages and two samples.
  unsigned messages = 0, samples = 0, full = 0;
  int errors = -1;
  ASSERT_EQ(std::sscanf(report.c_str(),
                        "DSP simulator: sensor 0: %u messages, %u samples, %u full, %d format",
                        &messages, &samples, &full, &errors),
            4)
      << report;
  EXPECT_EQ(errors, 0) << report;
  EXPECT_GE(messages, 20u);
  EXPECT_LE(samples, 9 * messages) << report;
  // 18 of every 20 samples travel in full messages.
  EXPECT_GE(9 * full * 10, samples * 7) << report;
}

TEST_F(DspLinkE2eTest, ALocationFixFromTheDspReachesATestNanoappsGnssSession) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("DSP wire served on")) << "the image serves no DSP wire";
  // Once the MCU starts a location session, the DSP sends a fix a second.
  const std::string log = log_;
  dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), [&log] {
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::setenv("VEK_DSP_LOCATION_FIXES", "473977000:85456000", 1);
  });
  ASSERT_TRUE(dsp_->started());
  ASSERT_TRUE(WaitForOutput("DSP simulator: joined the wire"));
  ASSERT_TRUE(WaitForNode("pellak"));

  // The context hub starts its nanoapps once the framework is ready.
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("VUD Ready", 20s));
  ASSERT_TRUE(WaitForOutput("GNSS test nanoapp: location session requested: 1", 20s));
  ASSERT_TRUE(WaitForOutput("DSP simulator: location fix", 20s));
  EXPECT_TRUE(WaitForOutput(
      "GNSS test nanoapp: location latitude_e7=473977000 longitude_e7=85456000", 20s));
  EXPECT_TRUE(WaitForOutput("GNSS test nanoapp: request 1 success=1 error=0", 5s));
}

}  // namespace
}  // namespace vek::e2e
