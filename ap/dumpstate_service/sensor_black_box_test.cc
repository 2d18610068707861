// The black-box client against a scripted nanoapp behind the context-hub
// daemon stand-in, over the daemon's socket, on the virtual clock: the
// printer's 5 s wait ends only when the test moves time.

#include "sensor_black_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "android/log_capture.h"
#include "black_box_script.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"

namespace vek::dumpstate::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kSecond = 32768;  // virtual clock ticks
constexpr char kHeading[] = "------ Sensor Black Box ------\n";

class SensorBlackBoxTest : public ::testing::Test {
 protected:
  // The daemon takes ownership of the scripted nanoapp; the raw pointer stays behind so that tests
  // can set its replies and read the requests it got.
  void SetUp() override {
    auto box = std::make_unique<ScriptedBlackBox>();
    box_ = box.get();
    daemon_.AddNanoapp(std::move(box));
  }
  // The client goes first, while its daemon is still running. It is null when a test has reset it
  // or did not connect.
  void TearDown() override {
    if (client_ != nullptr) client_->Disconnect();
    daemon_.Stop();
  }

  template <typename Done>
  static bool WaitUntil(Done done, std::chrono::milliseconds limit = 10s) {
    // Sleeps in real time, since the virtual clock stands still unless a test moves it. The
    // condition is tried once more after the limit.
    for (auto waited = 0ms; waited < limit; waited += 2ms) {
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return done();
  }

  // Connects a client and prints its section. With `last_log_line` the
  // conversation ends short of completion: once that line is logged, the
  // printer's time-out is let run (and the heading must not appear before).
  std::string Fetch(const char* last_log_line = nullptr) {
    EXPECT_TRUE(daemon_.Start());
    client_ = SensorBlackBoxClient::start(kBlackBoxNanoappId, "chre");
    EXPECT_NE(client_, nullptr);
    if (client_ == nullptr) return "";
    const std::string path = root_.path() + "/section.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The printer blocks on the virtual clock, so it needs a thread of its own while this one
    // moves the time.
    auto printed = std::async(std::launch::async, [&] { client_->PrintToFd(fd, 5); });
    if (last_log_line != nullptr) {
      EXPECT_TRUE(WaitUntil([&] { return log_.Contains(last_log_line); })) << last_log_line;
      // The printer must already be waiting when time moves. Its deadline would otherwise be set
      // after the jump, and nothing would move the clock that far again.
      EXPECT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
      EXPECT_EQ(printed.wait_for(20ms), std::future_status::timeout);
      hostsim::VirtualClock::Get().AdvanceBy(5 * kSecond);
    }
    // Without `last_log_line` the clock has not moved, so the printer can return in time only
    // because the client reported completion or a stop.
    EXPECT_EQ(printed.wait_for(10s), std::future_status::ready);
    // The descriptor may be closed only after the printer has finished writing to it.
    printed.wait();
    ::close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts log lines, not occurrences, and just those under the client's own log tag.
  size_t Count(const std::string& needle) const {
    size_t n = 0;
    for (const std::string& text : log_.Texts("vek-dumpstate")) {
      if (text.find(needle) != std::string::npos) ++n;
    }
    return n;
  }

  // Members are destroyed in reverse order, so the client and the daemon are gone before the
  // clock, the log capture and the path root.
  pathroot::TempRoot root_{"black_box_test"};
  android_log::ScopedCapture log_;
  pw::chrono::stl::ScopedVirtualClock virtual_clock_;
  ::android::chre::ChreDaemon daemon_;
  ScriptedBlackBox* box_ = nullptr;
  std::shared_ptr<SensorBlackBoxClient> client_;
};

TEST_F(SensorBlackBoxTest, NanoappMissingFromTheListGivesTheHeadingAfterTheTimeOut) {
  daemon_.Stop();
  ::android::chre::ChreDaemon other;
  // The same script under a neighbouring ID: the list arrives and has an entry, but not the one
  // the client looks for.
  other.AddNanoapp(std::make_unique<ScriptedBlackBox>(kBlackBoxNanoappId + 1));
  ASSERT_TRUE(other.Start());
  client_ = SensorBlackBoxClient::start(kBlackBoxNanoappId, "chre");
  ASSERT_NE(client_, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return log_.Contains("Sensor black box not found"); }));
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  auto printed = std::async(std::launch::async, [&] { client_->PrintToFd(pipe_fds[1], 5); });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  // One tick short of the time-out, 5 * 32768 - 1 = 163839 ticks, the printer must still be
  // waiting; the single tick after it ends the wait.
  hostsim::VirtualClock::Get().AdvanceBy(5 * kSecond - 1);
  EXPECT_EQ(printed.wait_for(50ms), std::future_status::timeout);
  hostsim::VirtualClock::Get().AdvanceBy(1);
  ASSERT_EQ(printed.wait_for(10s), std::future_status::ready);
  ::close(pipe_fds[1]);
  char buffer[256];
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof(buffer));
  ::close(pipe_fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), kHeading);
  EXPECT_TRUE(box_->Requests(kSensorCountRequest).empty());
  // `other` is local and gone before TearDown runs, so the client is disconnected from it here.
  client_->Disconnect();
  other.Stop();
}

// The lines are 2000000 ns apart, a step of 2000 in the second record times 1000, and the last one
// falls on the snapshot's timestamp.
TEST_F(SensorBlackBoxTest, OneGyroscopeBufferPrintsTwoLinesEndingAtTheSnapshotTime) {
  ScriptOneGyroscope(*box_);
  EXPECT_EQ(Fetch(), std::string(kHeading) +
                         "*** Sensor 6 (Gyroscope) ***\n"
                         "Time: 8000000, Value: (1.000000, 2.000000, 3.000000)\n"
                         "Time: 10000000, Value: (4.000000, 5.000000, 6.000000)\n");
  EXPECT_TRUE(client_->Done());
  // Fragments one at a time, each asked as {index, 1}.
  const std::vector<Bytes> asked = box_->Requests(kGetFragmentRequest);
  // One request is enough: after it next_fragment_ equals the snapshot's count of 1, and the reply
  // asks for nothing more.
  ASSERT_EQ(asked.size(), 1u);
  Bytes first = U32(0), one = U32(1);
  first.insert(first.end(), one.begin(), one.end());
  EXPECT_EQ(asked[0], first);
  // Every request came from this client's endpoint; no snapshot id is set.
  EXPECT_EQ(box_->Requests(kSnapshotRequest), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(Count("Invalid value of dumpstate.last_id. Not sending a snapshot ID."), 1u);
}

// The 3-byte reply leaves the count at 0, so the valid one after it is still taken. From then on
// the count is set, and the reply with 7 changes nothing and sends no second snapshot request.
TEST_F(SensorBlackBoxTest, BadSensorCountIsRefusedAndASecondValidOneIgnored) {
  ScriptOneGyroscope(*box_);
  box_->on_count = {{kSensorCountReply, Bytes{1, 0, 0}},
                    {kSensorCountReply, U32(1)},
                    {kSensorCountReply, U32(7)}};
  EXPECT_NE(Fetch().find("*** Sensor 6 (Gyroscope) ***"), std::string::npos);
  EXPECT_EQ(Count("Unexpected message size for kSensorCountReply"), 1u);
  EXPECT_EQ(Count("Sensor black box has 1 sensors.  Requesting snapshot creation."), 1u);
  EXPECT_EQ(Count("Sensor black box has 7 sensors."), 0u);
  EXPECT_EQ(box_->Requests(kSnapshotRequest).size(), 1u);
}

// A 68-byte snapshot reply gives seven timestamps: every sensor's buffer
// prints its record at its own time.
TEST_F(SensorBlackBoxTest, SnapshotOfSixtyEightBytesGivesSevenTimestamps) {
  const uint8_t types[] = {1, 6, 8, 10, 196, 200, 214};
  // Yields the 5-byte header alone; the loop adds seven entries of 9 bytes, 5 + 63 = 68.
  Bytes snapshot = Snapshot(7, 0, {});
  for (int i = 0; i < 7; ++i) {
    snapshot.push_back(types[i]);
    PutLe(snapshot, 1000000u * (i + 1), 8);
  }
  ASSERT_EQ(snapshot.size(), 68u);
  // With a count of 7 the fetch is complete only after the last sensor's fragment, so Fetch
  // returns without moving the clock.
  box_->on_count = {{kSensorCountReply, U32(7)}};
  box_->on_snapshot = {{kSnapshotReply, snapshot}};
  for (uint32_t i = 0; i < 7; ++i) {
    const bool wide = SensorBlackBoxClient::RecordSize(types[i]) == 16;
    // One record per sensor with a time step of 0, so it prints at exactly the sensor's own
    // timestamp. Types with 16-byte records need three values, the others one.
    const Bytes data = wide ? Records({{1, 1, 1}}, {0}) : Records({{0.5f}}, {0});
    box_->on_fragment[i] = {{kFragmentData, Fragment(types[i], 0, data.size(), 0, data)}};
  }
  const std::string section = Fetch();
  for (int i = 0; i < 7; ++i) {
    const std::string heading = "*** Sensor " + std::to_string(types[i]) + " (";
    EXPECT_NE(section.find(heading), std::string::npos) << section;
    // The off-body sensor prints periods instead of values, and 0.5 does not count as on the
    // wrist, so its heading stands alone.
    if (types[i] != 196) {
      EXPECT_NE(section.find("Time: " + std::to_string(1000000 * (i + 1)) + ", Value: "),
                std::string::npos)
          << section;
    }
  }
  EXPECT_EQ(section.find("No timestamp info"), std::string::npos);
}

TEST_F(SensorBlackBoxTest, SnapshotRepliesOfOtherSizesAreRefused) {
  box_->on_count = {{kSensorCountReply, U32(1)}};
  // Both replies are shorter than the 5-byte header. Fetch waits for the log line of the second,
  // by which time the first has been handled too.
  box_->on_snapshot = {{kSnapshotReply, Bytes{1}}, {kSnapshotReply, Bytes{1, 0, 0, 0}}};
  EXPECT_EQ(Fetch("Unexpected message size for kSnapshotReply (4 - 5) % 9 != 0"), kHeading);
  EXPECT_EQ(Count("Unexpected message size for kSnapshotReply (1 - 5) % 9 != 0"), 1u);
  EXPECT_EQ(Count("Black box snapshot created"), 0u);
  EXPECT_TRUE(box_->Requests(kGetFragmentRequest).empty());
}

// Fragments that break the buffer's bounds, its size or its bytes: each is
// refused with its log line and nothing of it is stored.
TEST_F(SensorBlackBoxTest, FaultyFragmentsAreRefused) {
  struct Case {
    const char* name;
    Bytes fragment;
    const char* log_line;
  };
  const Bytes record = Records({{1}}, {0});
  // The last argument, where given, is the length the header claims instead of the real one. In
  // "incomplete" it claims 12 with 8 bytes present: 14 + 12 = 26 expected, 14 + 8 = 22 received.
  // In "past 2^32" the end 4294967288 + 16 wraps to the 8 seen in the log line.
  const Case cases[] = {
      {"past 2^32", Fragment(10, 0, 16, 0xFFFFFFF8u, record, 0x10),
       "Black box data out of bound. Sensor: 10 (Barometer). Buffer: 16 bytes. Received: "
       "4294967288 - 8."},
      {"oversized total", Fragment(10, 0, 2 * 1024 * 1024, 0, record),
       "Black box buffer too large for sensor 10 (Barometer): 2097152 > 1048576 bytes"},
      {"not whole records", Fragment(10, 0, 12, 0, record),
       "Unexpected size of buffer for sensor 10 (Barometer): 12 % 8 != 0"},
      {"incomplete", Fragment(10, 0, 16, 0, record, 12),
       "Incomplete black box data buffer received.  Sensor: 10 (Barometer).  Expecting 26, "
       "received 22."},
      {"unsupported", Fragment(99, 0, 16, 0, record), "Ignoring unsupported sensor type 99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that Fetch waits for a line logged in this round.
    log_.Clear();
    box_->on_count = {{kSensorCountReply, U32(1)}};
    box_->on_snapshot = {{kSnapshotReply, Snapshot(1, 0, {{10, 1000}})}};
    box_->on_fragment[0] = {{kFragmentData, c.fragment}};
    const std::string section = Fetch(c.log_line);
    EXPECT_EQ(section.find("Time:"), std::string::npos) << section;
    // Holds whether the fragment was refused before its buffer was made or after, when the buffer
    // exists but stays empty.
    EXPECT_FALSE(client_->Done());
    // Fetch starts the daemon and connects a new client in each round, so both have to be taken
    // down here.
    client_->Disconnect();
    client_.reset();
    daemon_.Stop();
  }
}

TEST_F(SensorBlackBoxTest, DuplicatedByteEndsTheFragmentKeepingTheBytesBefore) {
  // Two 8-byte records, 16 bytes in all, with time steps 0 and 1. The timestamp 1000000 less 1 *
  // 1000 places the first at 999000 and the second at 1000000.
  const Bytes data = Records({{1}, {2}}, {0, 1});
  box_->on_count = {{kSensorCountReply, U32(1)}};
  // Announces three fragments, so the client keeps asking after the refused one.
  box_->on_snapshot = {{kSnapshotReply, Snapshot(3, 0, {{10, 1000000}})}};
  box_->on_fragment[0] = {
      {kFragmentData, Fragment(10, 0, 16, 0, Bytes(data.begin(), data.begin() + 6))}};
  // Bytes 4 to 11: byte 4 came already, so none of it is stored.
  box_->on_fragment[1] = {
      {kFragmentData, Fragment(10, 0, 16, 4, Bytes(data.begin() + 4, data.begin() + 12))}};
  // Bytes 6 to 15 complete it: the fragment before stored none of 6 to 11.
  box_->on_fragment[2] = {
      {kFragmentData, Fragment(10, 0, 16, 6, Bytes(data.begin() + 6, data.end()))}};
  const std::string section = Fetch();
  EXPECT_EQ(Count("Duplicated byte received for sensor 10 (Barometer) at offset 4"), 1u);
  EXPECT_EQ(section, std::string(kHeading) +
                         "*** Sensor 10 (Barometer) ***\n"
                         "Time: 999000, Value: 1.000000\n"
                         "Time: 1000000, Value: 2.000000\n");
}

TEST_F(SensorBlackBoxTest, OffBodyCountsOnlyClosedOnWristPeriods) {
  // Four steps of 1000 ms that end at 10 s put the records at 7, 8, 9 and 10 s. The wearer is on
  // from 7 to 9 s, which gives the 2 s; the period opened at 10 s has no end and adds nothing.
  const Bytes data = Records({{1}, {1}, {0}, {1}}, {1000, 1000, 1000, 1000});
  box_->on_count = {{kSensorCountReply, U32(1)}};
  box_->on_snapshot = {{kSnapshotReply, Snapshot(1, 0, {{196, 10000000000}})}};
  box_->on_fragment[0] = {{kFragmentData, Fragment(196, 0, 32, 0, data)}};
  EXPECT_EQ(Fetch(), std::string(kHeading) +
                         "*** Sensor 196 (LowLatencyOffBody) ***\n"
                         "Time: 7000000000, Time On Wrist: 2.000000s\n"
                         "Total Time On Wrist: 2.000000 seconds\n");
}

TEST_F(SensorBlackBoxTest, RepliesToAnotherEndpointAreIgnoredSilently) {
  ScriptOneGyroscope(*box_);
  // Sent ahead of the real reply and addressed to endpoint 0x9024. If it were accepted, it would
  // log cookie 9 and trigger a fragment request of its own, which the counts below rule out.
  box_->on_snapshot.insert(box_->on_snapshot.begin(),
                           {kSnapshotReply, Snapshot(5, 9, {{6, 1}}), 0x9024});
  EXPECT_NE(Fetch().find("Time: 10000000, Value:"), std::string::npos);
  EXPECT_EQ(Count("cookie = 9"), 0u);
  EXPECT_EQ(Count("Black box snapshot created (1 fragments, cookie = 3)"), 1u);
  EXPECT_EQ(box_->Requests(kGetFragmentRequest).size(), 1u);
}

TEST_F(SensorBlackBoxTest, WrongCookieStopsTheFetch) {
  ScriptOneGyroscope(*box_);
  // Two sensors are announced, so the complete gyroscope alone does not end the fetch and the
  // second fragment is still requested.
  box_->on_count = {{kSensorCountReply, U32(2)}};
  box_->on_snapshot = {{kSnapshotReply, Snapshot(2, 3, {{6, 10000000}, {1, 5}})}};
  // Carries cookie 4 where the snapshot gave 3. The cookie is checked before a buffer is made, so
  // sensor 1 leaves no trace, while the gyroscope's finished data is still printed.
  box_->on_fragment[1] = {{kFragmentData, Fragment(1, 4, 16, 0, Records({{1, 1, 1}}, {0}))}};
  // The stop wakes the printer: no time passes.
  const std::string section = Fetch();
  EXPECT_NE(section.find("*** Sensor 6 (Gyroscope) ***"), std::string::npos);
  EXPECT_EQ(Count("Received fragment with incorrect cookie value (4 != 3)"), 1u);
  EXPECT_EQ(Count("Stopping black box dump"), 1u);
}

TEST_F(SensorBlackBoxTest, DisconnectLeavesTheDaemonNoClient) {
  ScriptOneGyroscope(*box_);
  Fetch();
  EXPECT_EQ(daemon_.clients(), 1u);
  client_->Disconnect();
  // Polled, as the daemon may notice the closed connection a little later.
  EXPECT_TRUE(WaitUntil([&] { return daemon_.clients() == 0; }));
  // The library let go of the client.
  EXPECT_EQ(client_.use_count(), 1);
}

}  // namespace
}  // namespace vek::dumpstate::testing
