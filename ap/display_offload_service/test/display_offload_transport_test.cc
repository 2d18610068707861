/*
 * Drives DisplayOffloadOverDataLink from both ends, with a fake link below it and a clock that
 * moves only when a test advances it. Open hands the link its client; after that Connect, Drop,
 * CompleteWrite and Receive play the link's side by calling back into the transport, so none of
 * them may run before Open. Bytes that reach the link collect in written, while messages refused
 * or failed come back through the completion callback into failures_. Incoming packets cross to a
 * dispatch thread, so the recording handler has to be waited for. The last test feeds the protobuf
 * message handler directly.
 */
#include "display_offload_service/display_offload_transport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <android/log_capture.h>
#include "gtest/gtest.h"
#include "manual_runner.h"
#include "pw_multibuf/multibuf.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

using std::chrono::milliseconds;
using testing::Advance;
using testing::AdvanceWait;
using testing::ManualRunner;

// A link whose results the test reports itself (as the link's thread would).
class FakeLink final : public vek::shared::data_link::DataLink {
 public:
  // Without a connection there is no limit to report, so a message queued while down can be
  // measured against it only after Connect.
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return connected ? std::optional<uint32_t>(transmit_limit) : std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override { return 512; }
  void Open(Client& client) override {
    client_ = &client;
    ++opens;
  }
  // The disconnection that answers a close comes from the link's thread.
  void Close() override {
    ++closes;
    if (silent) return;
    // Assigning to a std::thread that is still joinable ends the process, so the thread of an
    // earlier close is joined first.
    if (closer_.joinable()) closer_.join();
    closer_ = std::thread([this] { Drop(); });
  }
  // The closing thread uses this object, so it has to finish before the members go away.
  ~FakeLink() override {
    if (closer_.joinable()) closer_.join();
  }
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, transmit_limit);
    if (refuse_buffers || !connected) return std::nullopt;
    // The tracker lends its region out as one chunk at a time; a second request fails until the
    // first chunk is released.
    std::optional<pw::multibuf::OwnedChunk> chunk = tracker_.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    EXPECT_FALSE(writing) << "a second write while one is in flight";
    std::optional<pw::ByteSpan> span = buffer.ContiguousSpan();
    written.emplace_back(reinterpret_cast<const char*>(span->data()), span->size());
    // Gives the region back to the tracker. The bytes were copied into written just above, so the
    // next GetWriteBuffer can succeed.
    buffer.Release();
    writing = true;
    return pw::OkStatus();
  }
  // Only notes the buffer. Receive fills it later, as a link would when a packet arrives.
  pw::Status Read(pw::ByteSpan buffer) override {
    read_buffer = buffer;
    ++reads;
    return pw::OkStatus();
  }

  void Connect() {
    // Set before the callback, because the transport asks for the limit and a write buffer from
    // inside it to send what is queued.
    connected = true;
    client_->HandleConnectionStatus(true);
  }
  void Drop() {
    connected = false;
    writing = false;
    client_->HandleConnectionStatus(false);
  }
  void CompleteWrite(pw::Status status = pw::OkStatus()) {
    // Cleared before the callback, which may start the next queued write at once; Write would
    // otherwise report two writes in flight.
    writing = false;
    client_->HandleWriteResult(status);
  }
  // Needs an earlier Read, and bytes no longer than its buffer. Only the filled front part is
  // passed on.
  void Receive(const std::string& bytes) {
    std::memcpy(read_buffer.data(), bytes.data(), bytes.size());
    client_->HandleReadResult(read_buffer.first(bytes.size()));
  }

  Client* client_ = nullptr;
  bool connected = false;
  bool writing = false;
  bool refuse_buffers = false;
  bool silent = false;  // a close is never answered
  uint32_t transmit_limit = 512;
  int opens = 0;
  int closes = 0;
  int reads = 0;
  pw::ByteSpan read_buffer;
  std::vector<std::string> written;

 private:
  // Declared before tracker_, which is built on this memory.
  std::array<std::byte, 4096> tx_{};
  pw::multibuf::SingleChunkRegionTracker tracker_{pw::ByteSpan(tx_)};
  std::thread closer_;
};

std::vector<std::byte> Bytes(const std::string& text) {
  std::vector<std::byte> out(text.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Collects what the dispatch thread hands over.
class RecordingHandler final : public MessageHandler {
 public:
  void HandleMessage(std::span<const std::byte> message) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(reinterpret_cast<const char*>(message.data()), message.size());
    changed_.notify_all();
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock first, so messages that came before the call count
    // too.
    changed_.wait(lock, [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

struct Failure {
  pw::Status status;
  std::string message;
};

class TransportTest : public ::testing::Test {
 protected:
  // The callback copies the message into a string, so failures_ does not depend on the vector
  // after the call returns.
  TransportTest() : transport_(link_, nullptr, nullptr, std::make_unique<ManualRunner>(clock_)) {
    transport_.SetWriteCompletionCallback(
        [this](pw::Status status, const std::vector<std::byte>& message) {
          failures_.push_back(
              {status, std::string(reinterpret_cast<const char*>(message.data()), message.size())});
        });
  }
  vek::android_log::ScopedCapture log_;
  ManualRunner::State clock_;
  FakeLink link_;
  // Declared after the link and the clock it works with, so it is destroyed before them.
  DisplayOffloadOverDataLink transport_;
  std::vector<Failure> failures_;
};

TEST_F(TransportTest, WritesQueuedWhileDownGoOutInOrderOneAtATime) {
  transport_.Open();
  EXPECT_EQ(link_.opens, 1);
  for (int i = 0; i < 10; ++i) transport_.Write(Bytes("m" + std::to_string(i)));
  EXPECT_TRUE(link_.written.empty());
  link_.Connect();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(link_.written.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(link_.written.back(), "m" + std::to_string(i));
    // The result of one write sends the next from within this call, which is why written has grown
    // by one at the top of the next round.
    link_.CompleteWrite();
  }
  EXPECT_EQ(link_.written.size(), 10u);
  // Ten successful writes leave this empty: only failures are reported to the callback.
  EXPECT_TRUE(failures_.empty());
  link_.Drop();
  // The drop set a re-open for 10 ms later; this lets it run.
  Advance(clock_, milliseconds(10));
}

TEST_F(TransportTest, QueueWhileDownIsBounded) {
  transport_.Open();
  // Sends q0 to q65. The first 64 fit, and the two newest are refused while the older ones stay
  // queued.
  for (size_t i = 0; i < DisplayOffloadOverDataLink::kMaxQueuedWrites + 2; ++i) {
    transport_.Write(Bytes("q" + std::to_string(i)));
  }
  ASSERT_EQ(failures_.size(), 2u);
  EXPECT_EQ(failures_[0].status, pw::Status::ResourceExhausted());
  EXPECT_EQ(failures_[1].message, "q65");
}

TEST_F(TransportTest, DropDiscardsTheQueueAndTheWriteInFlight) {
  transport_.Open();
  link_.Connect();
  transport_.Write(Bytes("a"));
  transport_.Write(Bytes("b"));  // queued behind the write in flight
  // The result never comes: the link drops and forms a new session. Only
  // the messages written after the drop are sent.
  link_.Drop();
  EXPECT_TRUE(log_.Contains("Connection closed while write is in progress"));
  EXPECT_TRUE(log_.Contains("Clear write_queue_ after data link disconnected."));
  // Lets the re-open run, so that Connect starts a new session.
  Advance(clock_, milliseconds(10));
  link_.Connect();
  // Goes out although "a" never got a result: the drop also ended the wait for it.
  transport_.Write(Bytes("c"));
  EXPECT_EQ(link_.written, (std::vector<std::string>{"a", "c"}));
}

TEST_F(TransportTest, WriteResultWithoutWriteIsIgnored) {
  transport_.Open();
  link_.Connect();
  link_.client_->HandleWriteResult(pw::OkStatus());
  EXPECT_TRUE(log_.Contains("Write result callback received with no active write"));
  EXPECT_TRUE(failures_.empty());
}

TEST_F(TransportTest, FailuresReachTheCallbackWithTheMessage) {
  transport_.Open();
  link_.Connect();
  transport_.Write(Bytes("x"));
  transport_.Write(Bytes("y"));
  // Fails "x" and, in the same call, starts "y".
  link_.CompleteWrite(pw::Status::Aborted());
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].status, pw::Status::Aborted());
  EXPECT_EQ(failures_[0].message, "x");
  EXPECT_EQ(link_.written.back(), "y");  // the queue goes on
  link_.CompleteWrite();

  link_.refuse_buffers = true;
  // Nothing is in flight, so the buffer is asked for at once and the failure arrives before Write
  // returns.
  transport_.Write(Bytes("z"));
  ASSERT_EQ(failures_.size(), 2u);
  EXPECT_EQ(failures_[1].status, pw::Status::Unavailable());
  EXPECT_TRUE(log_.Contains("Failed to get DataLink write buffer"));
}

TEST_F(TransportTest, MessagesTheLinkCannotCarryAreRefused) {
  link_.transmit_limit = 8;
  transport_.Open();
  // Queued before the limit is known; refused when staged, and the next one
  // still goes.
  transport_.Write(Bytes("123456789"));
  transport_.Write(Bytes("ok"));
  link_.Connect();
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].status, pw::Status::OutOfRange());
  EXPECT_EQ(link_.written, (std::vector<std::string>{"ok"}));
  link_.CompleteWrite();

  struct Case {
    std::string message;
    pw::Status status;
  } cases[] = {
      {"", pw::Status::InvalidArgument()},
      {"too long!", pw::Status::OutOfRange()},
      {std::string(DisplayOffloadOverDataLink::kMaxPayloadSize + 1, 'x'), pw::Status::OutOfRange()},
  };
  // With the link up and idle, each message is refused within Write itself. "too long!" is 9 bytes
  // against a limit of 8.
  for (const Case& c : cases) {
    failures_.clear();
    transport_.Write(Bytes(c.message));
    ASSERT_EQ(failures_.size(), 1u) << c.message.size();
    EXPECT_EQ(failures_[0].status, c.status) << c.message.size();
  }
  EXPECT_EQ(link_.written.size(), 1u);
  // Not lowered to the 8 bytes this link can carry.
  EXPECT_EQ(transport_.GetMaxPayloadSize(), 4096u);
}

TEST_F(TransportTest, UnexpectedDropReopensWithBackoff) {
  transport_.Open();
  link_.Connect();
  // Attempts that end without a session wait 10, 20, 40 ... ms, at most 1 s.
  for (int i = 0; i < 9; ++i) {
    link_.Drop();
    // One millisecond short of the delay just set: the re-open must not come early.
    Advance(clock_, clock_.delays.back() - milliseconds(1));
    EXPECT_EQ(link_.opens, 1 + i) << i;
    Advance(clock_, milliseconds(1));
    EXPECT_EQ(link_.opens, 2 + i) << i;
  }
  // The delay doubles up to 640 ms; the next step would be 1280, so it is held at 1000.
  EXPECT_EQ(clock_.delays,
            (std::vector<milliseconds>{milliseconds(10), milliseconds(20), milliseconds(40),
                                       milliseconds(80), milliseconds(160), milliseconds(320),
                                       milliseconds(640), milliseconds(1000), milliseconds(1000)}));
  // A session starts the back-off again.
  link_.Connect();
  link_.Drop();
  EXPECT_EQ(clock_.delays.back(), milliseconds(10));
  // Close drops the pending re-open.
  transport_.Close();
  Advance(clock_, milliseconds(2000));
  // One open by the test and nine by the back-off; the tenth re-open was cancelled.
  EXPECT_EQ(link_.opens, 10);
}

TEST_F(TransportTest, CloseWaitsForTheDisconnectionAndDoesNotReopen) {
  transport_.Close();  // never opened: at once
  EXPECT_EQ(link_.closes, 0);
  transport_.Open();
  link_.Connect();
  transport_.Close();
  EXPECT_EQ(link_.closes, 1);
  // A drop that was not asked for would have left a re-open due here.
  EXPECT_FALSE(clock_.due.has_value());
  EXPECT_EQ(link_.opens, 1);
}

TEST_F(TransportTest, CloseOfASilentLinkGivesUpAfterOneSecond) {
  transport_.Open();
  link_.Connect();
  link_.silent = true;
  std::atomic<bool> returned{false};
  // Close blocks until the link answers or time runs out, so it needs its own thread while this
  // one moves the clock.
  std::thread closer([&] {
    transport_.Close();
    returned = true;
  });
  AdvanceWait(clock_, milliseconds(999));
  EXPECT_FALSE(returned);
  EXPECT_FALSE(log_.Contains("Timeout waiting for data link to close."));
  AdvanceWait(clock_, milliseconds(1));
  closer.join();
  EXPECT_TRUE(log_.Contains("Timeout waiting for data link to close."));
  EXPECT_EQ(link_.closes, 1);
  // Taken as closed: a second Close does not wait, and a late disconnection
  // starts no re-open.
  transport_.Close();
  EXPECT_EQ(link_.closes, 1);
  link_.Drop();
  EXPECT_FALSE(clock_.due.has_value());
}

TEST(TransportDispatchTest, PacketsReachTheHandlerInOrderOnItsThread) {
  ManualRunner::State clock;
  FakeLink link;
  RecordingHandler handler;
  {
    // The inner block ends the transport while the handler, link and clock it uses still exist.
    DisplayOffloadOverDataLink transport(link, nullptr, nullptr,
                                         std::make_unique<ManualRunner>(clock));
    transport.Open();
    link.Connect();
    EXPECT_EQ(link.reads, 0);  // no handler: nothing is read
    link.Drop();
    Advance(clock, milliseconds(10));
    transport.SetMessageHandler(&handler);
    link.Connect();
    ASSERT_EQ(link.reads, 1);
    EXPECT_EQ(link.read_buffer.size(), 512u);
    link.Receive("one");
    link.Receive("two");
    // One read at the connection and one after each packet: the transport asks again from inside
    // the result callback.
    EXPECT_EQ(link.reads, 3);
    EXPECT_EQ(handler.WaitFor(2), (std::vector<std::string>{"one", "two"}));
    link.client_->HandleReadResult(pw::Status::Aborted());
    // A failed read is not followed by another.
    EXPECT_EQ(link.reads, 3);
    link.Drop();
    transport.Close();  // the drop has closed it already
    EXPECT_EQ(link.closes, 0);
  }
}

TEST(MessageHandlerTest, ParsesOrDrops) {
  vek::android_log::ScopedCapture log;
  std::vector<int> types;
  DisplayOffloadMessageHandler handler(
      [&](const Halv3McuMessage& message) { types.push_back(message.message_type()); });
  Halv3McuMessage message;
  message.set_message_type(halv3::GET_CAPABILITIES_RESPONSE);
  const std::string wire = message.SerializeAsString();
  handler.HandleMessage(std::as_bytes(std::span(wire)));
  // Both bytes have the varint continuation bit set and then the data ends, so no field tag can be
  // read.
  const std::array<std::byte, 2> junk{std::byte{0xff}, std::byte{0xff}};
  handler.HandleMessage(junk);
  EXPECT_EQ(types, (std::vector<int>{104}));
  EXPECT_TRUE(log.Contains("Failed to parse Halv3McuMessage"));
  // A peer that keeps sending junk is counted, not logged line by line.
  for (int i = 0; i < 500; ++i) handler.HandleMessage(junk);
  // The first junk message and the 500 after it.
  EXPECT_EQ(handler.refused_messages(), 501u);
  EXPECT_EQ(log.Texts("display_offload"),
            (std::vector<std::string>{"Failed to parse Halv3McuMessage"}));
  handler.HandleMessage(std::as_bytes(std::span(wire)));
  EXPECT_EQ(types, (std::vector<int>{104, 104}));
}

}  // namespace
}  // namespace vendor::norvale_hathwick::displayoffload3
