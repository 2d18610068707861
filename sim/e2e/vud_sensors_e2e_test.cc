// The sensor framework end to end: the firmware's host image and the link
// driver run as two processes, and the application processor's sensor tool
// (vud_tool, as a program and as its client library) speaks the
// framework's messages over the "vud" link channels. The tool completes the
// registry ("loaded" on "/"), the framework's start-up runs to "VUD Ready",
// the accelerometer (the IMU driver on the chip model) samples for a client
// at 100 Hz, a second client at 25 Hz is merged with it, and each stop is
// answered.
//
// The processes run on the wall clock; sample timestamps are the MCU's, so
// the checks on rates hold whatever the host's load. The waits only bound
// how long a broken system may take to fail.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr uint64_t kMs = 1'000'000;

// The timestamps one client received, as they came.
class Samples {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex_);
    for (const auto& s : batch.samples) timestamps_.push_back(s.timestamp_ns);
    changed_.notify_all();
  }
  // Waits (bounded) until a sample at or after `t_ns` came.
  bool WaitUntil(uint64_t t_ns) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s,
                             [&] { return !timestamps_.empty() && timestamps_.back() >= t_ns; });
  }
  std::vector<uint64_t> Get() {
    std::lock_guard lock(mutex_);
    return timestamps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint64_t> timestamps_;
};

// The gaps between consecutive timestamps in [from, to].
std::vector<uint64_t> Gaps(const std::vector<uint64_t>& ts, uint64_t from, uint64_t to) {
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < ts.size(); ++i) {
    if (ts[i - 1] >= from && ts[i] <= to) gaps.push_back(ts[i] - ts[i - 1]);
  }
  return gaps;
}

// The chip's samples are stamped from its FIFO: gaps follow its clock
// within a small error.
bool Near(uint64_t gap, uint64_t want) {
  const uint64_t error = gap > want ? gap - want : want - gap;
  return error * 50 <= want;
}

class VudSensorsE2eTest : public SimulatedWatchTest {
 protected:
  // Runs vud_tool with `args` under the simulation root: its exit status and
  // its output.
  std::pair<int, std::string> Tool(const std::string& args) {
    return RunProgram(VEK_VUD_TOOL, args);
  }
};

TEST_F(VudSensorsE2eTest, ToolLoadsTheRegistryAndSamplesTheAccelerometerForTwoClients) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_vud2"));

  // The tool completes the registry; start-up runs through all its stages.
  auto [status, output] = Tool("registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i)
    std::tie(status, output) = Tool("registry-set / loaded=1");
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("registry-set /: ok"), std::string::npos) << output;
  ASSERT_TRUE(WaitForOutput("Registry loaded.", 20s));
  ASSERT_TRUE(WaitForOutput("\"VUD Ready\"", 20s));
  EXPECT_NE(Output().find("\"VSC Ready\""), std::string::npos);

  std::tie(status, output) = Tool("servers");
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\"Registry\""), std::string::npos) << output;
  EXPECT_NE(output.find("(sensor)"), std::string::npos) << output;
  std::tie(status, output) = Tool("registry-get /dev/sim_accel/0");
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("name=Simulated Accelerometer"), std::string::npos) << output;
  std::tie(status, output) = Tool("sensors");
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\"Accelerometer\""), std::string::npos) << output;

  // Client A on "vud1" at 100 Hz for two seconds of the MCU's time.
  std::string error;
  std::unique_ptr<ChannelClient> a = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(a, nullptr) << error;
  std::vector<int32_t> sensors;
  ASSERT_EQ(a->SensorList(&sensors), vud::kErrNone);
  ASSERT_FALSE(sensors.empty());
  // The accelerometer found by its name among the board's sensors.
  int32_t accel = -1;
  for (int32_t handle : sensors) {
    vud_tool::SensorInfo info;
    if (a->GetSensorInfo(handle, &info) == vud::kErrNone && info.name == "Accelerometer") {
      accel = handle;
      break;
    }
  }
  ASSERT_NE(accel, -1);
  Samples a_samples;
  a->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { a_samples.Add(batch); });
  uint32_t a_id = 0;
  ASSERT_EQ(a->StartSampling(accel, {.period_ns = 10 * kMs}, &a_id), vud::kErrNone);
  ASSERT_TRUE(a_samples.WaitUntil(0));
  const uint64_t a_first = a_samples.Get().front();
  ASSERT_TRUE(a_samples.WaitUntil(a_first + 2000 * kMs));

  // Client B on "vud2" at 25 Hz: the sensor keeps the faster of the two.
  std::unique_ptr<ChannelClient> b = ChannelClient::Open(vud_tool::ChannelNode(2), &error);
  ASSERT_NE(b, nullptr) << error;
  Samples b_samples;
  b->SetSampleHandler([&](const vud_tool::SampleBatch& batch) { b_samples.Add(batch); });
  uint32_t b_id = 0;
  ASSERT_EQ(b->StartSampling(accel, {.period_ns = 40 * kMs}, &b_id), vud::kErrNone);
  ASSERT_TRUE(b_samples.WaitUntil(0));
  const uint64_t b_first = b_samples.Get().front();
  ASSERT_TRUE(a_samples.WaitUntil(b_first + 300 * kMs));
  ASSERT_TRUE(b_samples.WaitUntil(b_first + 300 * kMs));

  // A stops (answered); B alone sets the rate again.
  EXPECT_EQ(a->StopSampling(accel, a_id), vud::kErrNone);
  const std::vector<uint64_t> a_ts = a_samples.Get();
  const uint64_t a_last = a_ts.back();
  ASSERT_TRUE(b_samples.WaitUntil(a_last + 500 * kMs));
  EXPECT_EQ(b->StopSampling(accel, b_id), vud::kErrNone);
  const std::vector<uint64_t> b_ts = b_samples.Get();

  // A: two seconds and more at 10 ms, rising, B's start included.
  ASSERT_GE(a_ts.size(), 200u);
  // (The first batch is spread from the start time: its gaps are the chip's
  // once the FIFO has measured the rate.)
  // The chip's samples are timed from its FIFO: a rate change (B's or the
  // context hub's requests) or a late watermark interrupt on a loaded
  // machine moves single samples by a few ms, never the rate. So each gap
  // is checked loosely and the rate by the median gap.
  const auto median = [](std::vector<uint64_t> gaps) {
    std::sort(gaps.begin(), gaps.end());
    return gaps.empty() ? uint64_t{0} : gaps[gaps.size() / 2];
  };
  const std::vector<uint64_t> a_gaps = Gaps(a_ts, a_first + 100 * kMs, a_last);
  // A late interrupt can hold one sample back by up to a period or two;
  // a lost or stalled stream shows as a far longer gap.
  for (uint64_t gap : a_gaps) {
    EXPECT_GT(gap, 0u);
    EXPECT_LT(gap, 40 * kMs);
  }
  EXPECT_TRUE(Near(median(a_gaps), 10 * kMs)) << median(a_gaps);
  EXPECT_GE(a_last - a_first, 2300 * kMs);
  // B: rising throughout; while A ran, samples at the merged 10 ms (every
  // one of them, or every fourth for its own rate); once A stopped, at its
  // own 40 ms, or at the rate of the context hub's own clients, which
  // share the running sensor: the black box's 20 ms, the wellness
  // nanoapp's 10 ms.
  for (uint64_t gap : Gaps(b_ts, 0, ~uint64_t{0})) ASSERT_GT(gap, 0u);
  const std::vector<uint64_t> shared = Gaps(b_ts, b_first + 100 * kMs, a_last);
  ASSERT_FALSE(shared.empty());
  for (uint64_t gap : shared) EXPECT_LT(gap, 100 * kMs);
  const uint64_t shared_median = median(shared);
  EXPECT_TRUE(Near(shared_median, 10 * kMs) || Near(shared_median, 40 * kMs)) << shared_median;
  const std::vector<uint64_t> alone = Gaps(b_ts, a_last + 100 * kMs, ~uint64_t{0});
  ASSERT_GE(alone.size(), 5u);
  for (uint64_t gap : alone) EXPECT_LT(gap, 100 * kMs);
  const uint64_t alone_median = median(alone);
  EXPECT_TRUE(Near(alone_median, 10 * kMs) || Near(alone_median, 20 * kMs) ||
              Near(alone_median, 40 * kMs))
      << alone_median;
}

}  // namespace
}  // namespace vek::e2e
