/*
 * Drives the stream on the test's own thread, with a router that delivers messages only when
 * pumped. One fixture runs the real data link and its worker against a scripted peer and looks at
 * the packets that arrive. The other replaces the link with one the test switches by hand, to
 * change sessions faster than messages are handled. Both fixtures end by pumping the router while
 * Teardown waits, because the close it waits for arrives as a message.
 */
#include "vek/mf_services/log_stream/log_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "link_doubles.h"
#include "pw_metric/metric.h"
#include "pw_multibuf/multibuf.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kLogPacketBytes;

namespace vek::mf_services::log_stream {
namespace {

using hardware::ap::ApPowerMonitor;
using shared::data_link::McuPellakDataLinkWithStorage;
using shared::data_link::McuPellakDataLinkWorker;
using shared::data_link::testing::Bytes;
using shared::data_link::testing::FakeTransport;
using shared::data_link::testing::QueueRouter;
using shared::data_link::testing::ScriptedPeer;

// Set calls the handler directly on the test's thread, and the stream only posts in response. The
// effect is therefore visible after the router has been pumped. One handler is held, and without
// one Set does nothing.
class FakePowerMonitor : public ApPowerMonitor {
 public:
  void AddHandler(Handler& handler) override { handler_ = &handler; }
  void RemoveHandler(Handler&) override { handler_ = nullptr; }
  void Set(ApPowerState state) {
    if (handler_ != nullptr) (*handler_)(state);
  }

 private:
  Handler* handler_ = nullptr;
};

// Records how the stream arms its flush timer; the test fires it.
class FakeTimer : public chrono::VirtualSteadyTimer {
 public:
  void InvokeAfter(chrono::SteadyClock::duration delay) override {
    active = true;
    last_delay = delay;
  }
  void InvokeAt(chrono::SteadyClock::time_point) override { active = true; }
  void Cancel() override { active = false; }
  bool IsActive() override { return active; }

  bool active = false;
  chrono::SteadyClock::duration last_delay{};
};

// One `pw.log.LogEntry`: the message and line_level fields.
Bytes Entry(const std::string& text) {
  // A tag byte is the field number shifted left by three plus the wire type: 0x0A is field 1 with
  // a length, 0x10 is field 2 as a varint. The length takes a single byte, so the text must stay
  // below 128 characters. "second line" has 11 characters and gives 15 bytes: tag, 11, the text,
  // then 0x10 and 0x02.
  Bytes entry = {std::byte{0x0A}, std::byte(static_cast<uint8_t>(text.size()))};
  for (char c : text) entry.push_back(std::byte(c));
  entry.push_back(std::byte{0x10});
  entry.push_back(std::byte{0x02});
  return entry;
}

uint16_t SessionId() { return 0x4000; }

// Members are declared in the order they depend on each other: the stream comes after the link,
// sink, buffer, power monitor, timer and tracker it refers to. The constructor returns with the
// session open, so each test starts connected.
class LogStreamTest : public ::testing::Test {
 protected:
  static constexpr size_t kSinkSize = 2048;
  // 2048 * 0.9 is 1843.2, which the cast cuts to 1843. That is below the sink size, as Setup
  // demands.
  static constexpr uint32_t kThreshold = static_cast<uint32_t>(kSinkSize * 0.9);

  LogStreamTest() {
    // Both services are added before Setup, so that messages posted while the link opens have
    // somewhere to go.
    router_.Add(worker_);
    router_.Add(stream_);
    stream_.Setup();
    Settle();
    EXPECT_TRUE(peer_.connected());
    EXPECT_TRUE(stream_.link_open());
  }

  ~LogStreamTest() override {
    // Teardown waits for the link's close, which this thread dispatches.
    router_.PumpWhile([this] { stream_.Teardown(); });
  }

  // An answer from one side can create work for the other, so the two are pumped in turn. The
  // fixed ten rounds end even if traffic does not stop.
  void Settle() {
    for (int i = 0; i < 10; ++i) {
      router_.Pump();
      peer_.Pump();
    }
  }

  // The sink calls the stream's listener during this call. Crossing the threshold only queues a
  // flush, so no packet appears before Settle.
  void Log(const std::string& text) {
    const Bytes entry = Entry(text);
    sink_.HandleEntry(entry);
  }

  QueueRouter router_;
  FakeTransport transport_;
  std::array<McuPellakDataLinkWorker::Client*, 7> slots_{};
  pellak_data_link::PellakDataLinkWorkerService worker_{slots_};
  McuPellakDataLinkWithStorage<kLogPacketBytes, 0, 0> link_{
      worker_, transport_, shared::data_link::testing::Service(19), 33, SessionId};
  std::array<std::byte, kSinkSize> sink_buffer_{};
  pw::multisink::MultiSink sink_{sink_buffer_};
  std::array<std::byte, 186> entry_buffer_{};
  FakePowerMonitor power_;
  FakeTimer timer_;
  pw::metric::Group group_{"log"};
  log::LogStreamTracker tracker_{group_};
  LogStream stream_{{link_, sink_, entry_buffer_, kThreshold, power_, timer_,
                     chrono::SteadyClock::duration(16384), tracker_}};
  // The service number 19 and channel 33 must equal those given to the link above, or the two ends
  // would not meet.
  ScriptedPeer peer_{transport_, 19, 33, 0x0500, 10, kLogPacketBytes};
};

TEST_F(LogStreamTest, LogsPacketDecodesAsLogEntries) {
  // Connected with nothing to send: the periodic flush is armed.
  EXPECT_TRUE(timer_.active);
  EXPECT_EQ(timer_.last_delay.count(), 16384);
  // These entries take 43 and 15 bytes, far below the threshold of 1843, so logging them requests
  // no flush.
  Log("first line to the application processor");
  Log("second line");
  EXPECT_TRUE(peer_.packets().empty()) << "below the threshold, logs wait for the period";

  stream_.RequestFlush();  // the period ends
  Settle();
  // One flush packs both entries into the same packet.
  ASSERT_EQ(peer_.packets().size(), 1u);
  const Bytes& packet = peer_.packets()[0];
  EXPECT_LE(packet.size(), kLogPacketBytes);

  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/logs_over_link.pb";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the decoder opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(packet.data()),
             static_cast<std::streamsize>(packet.size()));
  // Raw decoding needs no schema, so the bytes are judged by an independent parser that knows
  // nothing of this test's encoder.
  FILE* pipe = popen((std::string(VEK_PROTOC) + " --decode_raw < " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string raw;
  char chunk[1024];
  for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) raw.append(chunk, n);
  // Closing the pipe waits for the decoder and returns its exit status. Zero means that it
  // accepted the whole packet.
  EXPECT_EQ(pclose(pipe), 0);
  // The outer field 1 is one log entry of the packet; inside it, field 1 is the text and field 2
  // the line_level value written by Entry.
  EXPECT_NE(raw.find("1 {\n  1: \"first line to the application processor\"\n  2: 2\n}"),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find("1 {\n  1: \"second line\"\n  2: 2\n}"), std::string::npos) << raw;
  EXPECT_TRUE(timer_.active) << "the next period starts";
}

TEST_F(LogStreamTest, WhileTheApplicationProcessorSleepsLogsWaitForTheThreshold) {
  power_.Set(ApPowerMonitor::ApPowerState::kAsleep);
  // The power change only posted a cancel; settling dispatches it and stops the timer.
  Settle();
  EXPECT_FALSE(timer_.active) << "no periodic flush while asleep";

  // Entries of 40 bytes: 45 stay below 90 % of the 2048-byte sink.
  int line = 0;
  const auto log_one = [&] {
    // Counting from 1000 keeps the number at four digits, so all entries have the same size.
    Log("asleep line number " + std::to_string(1000 + line++) + " ......");
  };
  for (int i = 0; i < 40; ++i) log_one();
  // Even an explicit request is refused: 40 entries of 40 bytes make 1600, which is below 1843.
  stream_.RequestFlush();
  Settle();
  EXPECT_TRUE(peer_.packets().empty());

  // Settling after each entry lets the flush run as soon as the threshold is crossed. The limit of
  // 60 lines ends the loop if nothing is ever sent, and the assertion after it then fails.
  while (peer_.packets().empty() && line < 60) {
    log_one();
    Settle();
  }
  ASSERT_FALSE(peer_.packets().empty()) << "crossing the threshold sends";
  // The count is kept as a baseline, so the checks below do not depend on how many packets the
  // drain needed.
  const size_t sent_asleep = peer_.packets().size();

  // A few more stay back until the application processor wakes.
  log_one();
  log_one();
  Settle();
  EXPECT_EQ(peer_.packets().size(), sent_asleep);
  power_.Set(ApPowerMonitor::ApPowerState::kAwake);
  Settle();
  // The two entries held back fit into one packet, which the wake-up flush sends.
  EXPECT_EQ(peer_.packets().size(), sent_asleep + 1);
  EXPECT_TRUE(timer_.active);
}

TEST_F(LogStreamTest, ReopensAfterThePeerRestartsAndKeepsTheLogs) {
  // The line below is logged before anything is pumped, so it enters the sink before the stream
  // has handled the restart.
  peer_.SendInit(0x5151);  // the application processor restarted its reader
  Log("logged while the link was down");
  Settle();
  ASSERT_TRUE(peer_.connected());
  EXPECT_TRUE(stream_.link_open());
  // Opening the session already flushes, so this request may find nothing left. Exactly one packet
  // then shows that the line was neither lost nor sent twice.
  stream_.RequestFlush();
  Settle();
  ASSERT_EQ(peer_.packets().size(), 1u);
  const std::string text(reinterpret_cast<const char*>(peer_.packets()[0].data()),
                         peer_.packets()[0].size());
  EXPECT_NE(text.find("logged while the link was down"), std::string::npos);
}

// A link whose sessions the test opens and closes by calling the stream's
// client directly, as fast as it likes.
class SwitchedLink : public shared::data_link::DataLink {
 public:
  // A size is reported only while a session is open; an empty optional means there is no
  // connection.
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return connected ? std::optional<uint32_t>(storage_.size()) : std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override { return 0; }
  // Opening reports no connection by itself. The session starts when the test calls SetConnected,
  // and the counter shows how often the stream asked.
  void Open(Client& c) override {
    client = &c;
    ++opens;
  }
  void Close() override {
    // The close is reported from inside this call, so the stream must have marked itself as
    // closing before it calls Close.
    connected = false;
    client->HandleConnectionStatus(false);
  }
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    if (!connected) return std::nullopt;
    // The tracker hands out its storage as one chunk at a time, so a buffer must be released
    // before the next can be given.
    std::optional<pw::multibuf::OwnedChunk> chunk = tracker_.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    if (!connected) return pw::Status::Unavailable();
    // The buffer was made from a single chunk, so a contiguous span exists.
    const pw::ByteSpan bytes = *buffer.ContiguousSpan();
    // The bytes are copied before the release, because the same storage serves the next packet. No
    // write result is reported, so the stream sends at most one packet per session here.
    written.emplace_back(bytes.begin(), bytes.end());
    buffer.Release();
    return pw::OkStatus();
  }
  pw::Status Read(pw::ByteSpan) override { return pw::Status::Unavailable(); }

  // The state changes before the client hears of it. The stream must have opened the link first,
  // since that is what sets the client.
  void SetConnected(bool up) {
    connected = up;
    client->HandleConnectionStatus(up);
  }

  bool connected = false;
  Client* client = nullptr;
  int opens = 0;
  std::vector<Bytes> written;

 private:
  std::array<std::byte, kLogPacketBytes> storage_{};
  pw::multibuf::SingleChunkRegionTracker tracker_{storage_};
};

// Walks the group's linked list by name. An unknown name fails the test and returns 0, so the
// caller can still finish.
uint32_t MetricValue(const pw::metric::Group& group, const char* name) {
  for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  ADD_FAILURE() << "no metric " << name;
  return 0;
}

// There is no worker or peer here: the link answers within the call, so the router's queue holds
// only the stream's own messages.
class LogStreamSessionBurstTest : public ::testing::Test {
 protected:
  LogStreamSessionBurstTest() {
    router_.Add(stream_);
    stream_.Setup();
  }
  ~LogStreamSessionBurstTest() override {
    router_.PumpWhile([this] { stream_.Teardown(); });
  }

  QueueRouter router_;
  SwitchedLink link_;
  std::array<std::byte, 2048> sink_buffer_{};
  pw::multisink::MultiSink sink_{sink_buffer_};
  std::array<std::byte, 186> entry_buffer_{};
  FakePowerMonitor power_;
  FakeTimer timer_;
  pw::metric::Group group_{"log"};
  log::LogStreamTracker tracker_{group_};
  LogStream stream_{{link_, sink_, entry_buffer_, 1800, power_, timer_,
                     chrono::SteadyClock::duration(16384), tracker_}};
};

// The application processor may open and close the link faster than the
// stream's thread runs: the changes queue one event, and the stream handles
// every close (counted) and serves the session open at the end.
TEST_F(LogStreamSessionBurstTest, ABurstOfSessionsQueuesOneEventAndEndsInTheLatestState) {
  ASSERT_EQ(link_.opens, 1);
  const Bytes entry = Entry("logged while the sessions came and went");
  // One short entry stays below the threshold of 1800. Pumping afterwards leaves the queue empty,
  // so the count further down starts from zero.
  sink_.HandleEntry(entry);
  router_.Pump();

  // The stream's thread is held for 10 000 changes that end closed.
  for (int i = 0; i < 5000; ++i) {
    link_.SetConnected(true);
    link_.SetConnected(false);
  }
  // The first change posted an event; the latch let no other through because that one had not been
  // taken yet.
  EXPECT_EQ(router_.queued(), 1u);
  router_.Pump();
  EXPECT_FALSE(stream_.link_open());
  EXPECT_EQ(link_.opens, 2) << "reopened once for all the closes";
  // Each turn of the loop has one close, so a single event carries 5000 of them to the tracker.
  EXPECT_EQ(MetricValue(group_, "disconnect_count"), 5000u);
  // The last change was a close, so none of the 5000 sessions in between was served.
  EXPECT_TRUE(link_.written.empty());

  // And 10 000 that end open: the session open now gets the logs.
  for (int i = 0; i < 5000; ++i) {
    // The link is already closed when this loop starts, yet that first report counts as a close
    // too: 5000 more bring the total to 10000.
    link_.SetConnected(false);
    link_.SetConnected(true);
  }
  EXPECT_EQ(router_.queued(), 1u);
  router_.Pump();
  EXPECT_TRUE(stream_.link_open());
  // The closes are handled first and reopen the link once; only then is the session that is now
  // open taken up and flushed.
  EXPECT_EQ(link_.opens, 3);
  EXPECT_EQ(MetricValue(group_, "disconnect_count"), 10000u);
  // A single packet shows that the entry survived all the closed sessions and was sent only to the
  // last one.
  ASSERT_EQ(link_.written.size(), 1u);
  const std::string text(reinterpret_cast<const char*>(link_.written[0].data()),
                         link_.written[0].size());
  EXPECT_NE(text.find("logged while the sessions came and went"), std::string::npos);

  // One more close alone is handled as before.
  link_.SetConnected(false);
  router_.Pump();
  EXPECT_FALSE(stream_.link_open());
  // One close gives one more open and one more disconnect, so handling the bursts left no stale
  // count in the latch.
  EXPECT_EQ(link_.opens, 4);
  EXPECT_EQ(MetricValue(group_, "disconnect_count"), 10001u);
}

// The values 7 and 9 carry valid message types, so they reach the inner switches and match no case
// there. The third message has an unknown type, and 0x1003 prints as 4099. Each death assertion
// runs its statement in a child process, so the stream in this process stays intact for the
// fixture's teardown.
TEST_F(LogStreamTest, UnexpectedMessagesAreFatal) {
  const msgframework::Message bad_flush(LogStream::kFlushControlMessageType, 7u);
  const msgframework::Message bad_event(LogStream::kDataLinkEventMessageType, 9u);
  const msgframework::Message bad_type(0x1003, 0u);
  EXPECT_DEATH(stream_.Dispatch(&bad_flush),
               "Crash: LogStream received unexpected Flush Control 7");
  EXPECT_DEATH(stream_.Dispatch(&bad_event),
               "Crash: LogStream received unexpected Data Link Event 9");
  EXPECT_DEATH(stream_.Dispatch(&bad_type),
               "Crash: LogStream received unexpected message type 4099");
}

}  // namespace
}  // namespace vek::mf_services::log_stream
