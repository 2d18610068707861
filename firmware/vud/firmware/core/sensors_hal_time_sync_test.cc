// The sync points the sensors HAL sends, on a scripted pair of clocks, fed to
// the MCU's time manager (its drift model) as the framework's time server
// does. The MCU is the other end of a sequenced-packet socket pair: it
// answers the time requests from a script and hands each sync point to
// `VudTimeMgr::SyncAndroidTime`.

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"
#include "sensors_hal/time_sync.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"
#include "vud/vud_time.h"
#include "vud_client/channel_client.h"

namespace vek::sensors_hal {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr int32_t kTimeServer = 9;

class TimeSyncTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    mcu_ = fds[0];
    channel_ = vud_client::ChannelClient::Adopt(fds[1]);
    mcu_thread_ = std::thread([this] { ServeMcu(); });
    sync_ = std::make_unique<TimeSync>(*channel_, [this] { return ApClock(); });
  }
  void TearDown() override {
    sync_.reset();
    channel_.reset();  // ends the MCU's reads
    mcu_thread_.join();
    ::close(mcu_);
    VudTestEnv::TearDown();
  }

  // One sync's script: the MCU's answer to each ask, and the AP clock's
  // two reads around each.
  struct Ask {
    uint64_t ap_before;
    uint64_t mcu;
    uint64_t ap_after;
  };
  TimeSync::Result SyncWith(const std::vector<Ask>& asks) {
    {
      std::lock_guard lock(mutex_);
      for (const Ask& ask : asks) {
        ap_reads_.push_back(ask.ap_before);
        ap_reads_.push_back(ask.ap_after);
        mcu_times_.push_back(ask.mcu);
      }
    }
    return sync_->Sync();
  }
  // Three asks around MCU time `mcu` on an AP clock `ap(mcu)`: round trips
  // of 4 ms, 0.2 ms and 2 ms (the MCU's answer taken at the middle).
  template <typename ApOf>
  TimeSync::Result SyncAround(uint64_t mcu, ApOf ap) {
    std::vector<Ask> asks;
    uint64_t at = mcu;
    for (uint64_t trip : {4'000'000ull, 200'000ull, 2'000'000ull}) {
      asks.push_back({ap(at) - trip / 2, at, ap(at) + trip / 2});
      at += 10'000'000;
    }
    return SyncWith(asks);
  }

  int sync_points() {
    std::lock_guard lock(mutex_);
    return sync_points_;
  }

 private:
  uint64_t ApClock() {
    std::lock_guard lock(mutex_);
    EXPECT_FALSE(ap_reads_.empty());
    if (ap_reads_.empty()) return 0;
    const uint64_t t = ap_reads_.front();
    ap_reads_.pop_front();
    return t;
  }

  void Respond(int32_t req_id, int32_t resp_type, const flatbuffers::FlatBufferBuilder* body) {
    flatbuffers::FlatBufferBuilder resp;
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data;
    if (body != nullptr) data = resp.CreateVector(body->GetBufferPointer(), body->GetSize());
    resp.Finish(vud::CreateVudMsgResp(resp, resp_type, req_id, vud::VudMsgReqErr::None, data));
    flatbuffers::FlatBufferBuilder msg;
    msg.Finish(vud::CreateVudMsg(msg, vud::VudMsgType::Resp,
                                 msg.CreateVector(resp.GetBufferPointer(), resp.GetSize())));
    ASSERT_EQ(::write(mcu_, msg.GetBufferPointer(), msg.GetSize()),
              static_cast<ssize_t>(msg.GetSize()));
  }

  // The MCU's end: get-server, get-time and sync-time requests.
  void ServeMcu() {
    uint8_t buffer[1024];
    for (;;) {
      const ssize_t n = ::read(mcu_, buffer, sizeof(buffer));
      if (n <= 0) return;
      const vud::VudMsg* msg = nullptr;
      const vud::VudMsgReq* req = nullptr;
      ASSERT_EQ(vud::VudMsgGet(buffer, static_cast<size_t>(n), &msg), vud::kErrNone);
      ASSERT_EQ(vud::VudMsgGet(msg->data(), &req), vud::kErrNone);
      flatbuffers::FlatBufferBuilder body;
      switch (req->req_type()) {
        case vud::kVudReqGetServer:
          body.Finish(vud::CreateVudMsgGetServerResp(body, kTimeServer));
          Respond(req->req_id(), vud::kVudReqGetServer, &body);
          break;
        case vud::kVudReqGetTime: {
          EXPECT_EQ(req->server_handle(), kTimeServer);
          uint64_t now = 0;
          {
            std::lock_guard lock(mutex_);
            EXPECT_FALSE(mcu_times_.empty());
            if (!mcu_times_.empty()) {
              now = mcu_times_.front();
              mcu_times_.pop_front();
            }
          }
          body.Finish(vud::CreateVudMsgGetTimeResp(body, now));
          Respond(req->req_id(), vud::kVudReqGetTime, &body);
          break;
        }
        case vud::kVudReqSyncTime: {
          EXPECT_EQ(req->server_handle(), kTimeServer);
          const vud::VudMsgSyncTimeReq* point = nullptr;
          ASSERT_EQ(vud::VudMsgGet(req->data(), &point), vud::kErrNone);
          // What the time server does with it.
          vud::VudTimeMgr::SyncAndroidTime(point->android_time_ns(), point->sensor_core_time_ns());
          {
            std::lock_guard lock(mutex_);
            ++sync_points_;
          }
          Respond(req->req_id(), 0, nullptr);
          break;
        }
        default:
          ADD_FAILURE() << "unexpected request " << req->req_type();
      }
    }
  }

  int mcu_ = -1;
  std::unique_ptr<vud_client::ChannelClient> channel_;
  std::thread mcu_thread_;
  std::mutex mutex_;
  std::deque<uint64_t> ap_reads_;
  std::deque<uint64_t> mcu_times_;
  int sync_points_ = 0;

 protected:
  std::unique_ptr<TimeSync> sync_;
};

// The model's Android time of MCU time `core`, in ns (0 before any sync).
uint64_t ModelAndroidTime(uint64_t core) {
  uint64_t out = 0;
  EXPECT_EQ(vud::VudTimeMgr::GetAndroidTimeNs(core, &out), vud::kErrNone);
  return out;
}

// The AP's clock 200 ppm fast against the MCU's, 4000 s ahead: with a point
// every 10 s the MCU's model stays within the drift of one interval (2 ms)
// of it (its slope takes up the drift; without it the error would grow by
// 2 ms a point, to 12 ms by the sixth). Each point is the midpoint of the
// quickest of its asks.
TEST_F(TimeSyncTest, PointsEveryIntervalFollowASkewedClock) {
  const auto ap = [](uint64_t mcu) {
    return 4000 * kSecond + mcu + static_cast<uint64_t>(static_cast<double>(mcu) * 200e-6);
  };
  const uint64_t interval = std::chrono::nanoseconds(kResyncInterval).count();
  for (int k = 0; k < 6; ++k) {
    const uint64_t mcu = 100 * kSecond + k * interval;
    const TimeSync::Result result = SyncAround(mcu, ap);
    ASSERT_EQ(result.outcome, TimeSync::Outcome::kSynced) << ErrName(result.err);
    // The quickest of the three asks (the second, 0.2 ms), at its middle.
    EXPECT_EQ(result.core_ns, mcu + 10'000'000);
    EXPECT_EQ(result.android_ns, ap(mcu + 10'000'000));
    EXPECT_EQ(result.round_trip_ns, 200'000u);
    // Halfway to the next point and at it, the model follows the AP's clock.
    for (uint64_t later : {interval / 2, interval}) {
      const uint64_t core = result.core_ns + later;
      const double error =
          static_cast<double>(ModelAndroidTime(core)) - static_cast<double>(ap(core));
      EXPECT_LE(std::fabs(error), 2.0e6 + 1000) << "point " << k << " +" << later;
    }
  }
  EXPECT_EQ(sync_points(), 6);
}

// The MCU's time goes back: it restarted, and its new model has no points.
// The next point is sent as the first of the new boot and the model takes
// it as it is; an ask during which the AP's clock read went back is not
// used.
TEST_F(TimeSyncTest, TheMcuTimeGoingBackStartsAFreshModel) {
  const auto ap = [](uint64_t mcu) { return 900 * kSecond + mcu; };
  ASSERT_EQ(SyncAround(300 * kSecond, ap).outcome, TimeSync::Outcome::kSynced);
  ASSERT_EQ(SyncAround(310 * kSecond, ap).outcome, TimeSync::Outcome::kSynced);

  // The MCU restarts: a fresh time manager, a clock from 2 s, and the AP's
  // clock 1200 s ahead of it now.
  vud::VudTimeMgr::Deinit();
  ASSERT_EQ(vud::VudTimeMgr::Init(), vud::kErrNone);
  const auto after = [](uint64_t mcu) { return 1200 * kSecond + mcu; };
  const uint64_t mcu = 2 * kSecond;
  const TimeSync::Result result = SyncWith(
      {{after(mcu) - 100'000, mcu, after(mcu) + 100'000},
       // The AP clock's second read is before its first: not used,
       // though its round trip looks shortest.
       {after(mcu + 5'000'000), mcu + 5'000'000, after(mcu + 5'000'000) - 10},
       {after(mcu + 9'000'000) - 300'000, mcu + 9'000'000, after(mcu + 9'000'000) + 300'000}});
  EXPECT_EQ(result.outcome, TimeSync::Outcome::kMcuRestarted);
  EXPECT_EQ(result.core_ns, mcu);
  EXPECT_EQ(result.android_ns, after(mcu));
  EXPECT_EQ(ModelAndroidTime(5 * kSecond), after(5 * kSecond));
  EXPECT_EQ(sync_points(), 3);
}

// The MCU answers the time of the last point again: no point is sent (the
// model would drop a zero-interval point), and the model is unchanged.
TEST_F(TimeSyncTest, TheSameMcuTimeTwiceSendsNothing) {
  const auto ap = [](uint64_t mcu) { return 50 * kSecond + mcu; };
  const TimeSync::Result first = SyncAround(20 * kSecond, ap);
  ASSERT_EQ(first.outcome, TimeSync::Outcome::kSynced);
  const int64_t offset = vud::VudTimeMgr::GetTimeOffset(25 * kSecond, false);

  const uint64_t same = first.core_ns;
  const TimeSync::Result again =
      SyncWith({{ap(same) + 5 * kSecond, same, ap(same) + 5 * kSecond + 100},
                {ap(same) + 5 * kSecond + 200, same, ap(same) + 5 * kSecond + 300},
                {ap(same) + 5 * kSecond + 400, same, ap(same) + 5 * kSecond + 500}});
  EXPECT_EQ(again.outcome, TimeSync::Outcome::kUnchanged);
  EXPECT_EQ(again.android_ns, first.android_ns);
  EXPECT_EQ(sync_points(), 1);
  EXPECT_EQ(vud::VudTimeMgr::GetTimeOffset(25 * kSecond, false), offset);
}

}  // namespace
}  // namespace vek::sensors_hal
