/*
 * Drives the client through a scripted link and a fake port, with the test itself playing the link
 * by calling the client's callbacks. Callbacks mostly just queue work, so the tests choose when it
 * runs through port_.RunAll() and can look at the states in between. The fakes count reads and
 * opens and record calls and written packets, which is what the expectations compare. Service
 * tests at the end check how setup and message types are passed on.
 */
#include "vek/mf_services/bt_offload/data_link_client.h"

#include <array>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "test/scripted_link.h"
#include "testing/fake_offload_port.h"
#include "vek/mf_services/bt_offload/bt_offload_service.h"

namespace vek::mf_services::bt_offload {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Words(std::initializer_list<uint32_t> words, const Bytes& tail = {}) {
  Bytes out;
  for (uint32_t word : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The cast through uint8_t matters where char is signed: a byte of 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the upper bits.
uint32_t WordAt(const std::string& bytes, size_t index) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[index * 4 + i])) << (8 * i);
  }
  return value;
}

// The client is built with a zero write timeout, so a send whose result has not come in yet
// returns DeadlineExceeded at once instead of hanging the test. Tests that need a completed write
// raise the timeout.
class BtOffloadLinkTest : public ::testing::Test {
 protected:
  // Opens the link but does not connect it, so each test starts with one open and no read.
  BtOffloadLinkTest() { client_.Setup().IgnoreError(); }

  // The report alone changes nothing; the client counts as connected once the queued item has run.
  void Connect() {
    client_.HandleConnectionStatus(true);
    port_.RunAll();
  }

  // Delivers `message` into the posted read; the work runs when `run`.
  void Deliver(const Bytes& message, bool run = true) {
    // Guards the copy below. Before Connect() no read has been posted for the message to land in.
    ASSERT_LE(message.size(), link_.read_buffer.size());
    std::memcpy(link_.read_buffer.data(), message.data(), message.size());
    client_.HandleReadResult(pw::ByteSpan(link_.read_buffer.data(), message.size()));
    if (run) port_.RunAll();
  }

  render::v3::ScriptedLink link_;
  testing::FakeOffloadPort port_;
  std::array<std::byte, DataLinkClient::kMaxPacketBytes> read_buffer_{};
  // Declared last because it is built from the three members above, which must exist before it and
  // outlive it.
  DataLinkClient client_{link_, port_, read_buffer_, std::chrono::milliseconds(0)};
};

TEST_F(BtOffloadLinkTest, ConnectPostsOneReadAndDuplicateReportPostsNone) {
  EXPECT_EQ(link_.opens, 1);
  Connect();
  EXPECT_TRUE(client_.connected());
  EXPECT_EQ(client_.generation(), 1);
  EXPECT_EQ(link_.reads, 1);
  EXPECT_EQ(link_.read_buffer.size(), DataLinkClient::kMaxPacketBytes);
  Connect();  // "BtOffload DataLink already connected"
  // The second report ran through the queue as well, but found the client already connected.
  EXPECT_EQ(link_.reads, 1);
  EXPECT_EQ(client_.generation(), 1);
}

TEST_F(BtOffloadLinkTest, DisconnectReopensAndNextConnectionAdvancesGeneration) {
  Connect();
  // As the link closes: the posted read is aborted, then the session ends.
  client_.HandleReadResult(pw::Status::Aborted());
  // Queued only; the reopening expected below happens in RunAll().
  client_.HandleConnectionStatus(false);
  port_.RunAll();
  EXPECT_FALSE(client_.connected());
  // One open from the fixture and one from the disconnect.
  EXPECT_EQ(link_.opens, 2);
  Connect();
  EXPECT_EQ(client_.generation(), 2);
  // One read per session: the aborted one was not posted again in between.
  EXPECT_EQ(link_.reads, 2);
}

// A message of the old session still queued when the link reconnects posts
// the read; the connection does not post a second one.
TEST_F(BtOffloadLinkTest, StaleItemAfterReconnectLeavesOneRead) {
  Connect();
  // Left in the queue, so that RunAll() below meets the message, the disconnect and the connect in
  // that order.
  Deliver(Words({0, 1, 1}), false);
  client_.HandleConnectionStatus(false);
  client_.HandleConnectionStatus(true);
  port_.RunAll();
  EXPECT_TRUE(client_.connected());
  // The first read came from Connect() and the second from the old message's item. The new
  // connection finds that one outstanding and adds none.
  EXPECT_EQ(link_.reads, 2);
}

TEST_F(BtOffloadLinkTest, CommandsReachTheOffload) {
  Connect();
  Deliver(Words({0, 7, 1}));
  EXPECT_EQ(port_.sink, &client_);
  Deliver(Words({1, 8, 1, 1}));
  // Both narrowed arguments carry bits above the low byte: 0x102 must arrive as 2, and 0x1FF in
  // the next message as 255.
  Deliver(Words({2, 9, 3000000, 0x102}));
  Deliver(Words({3, 10, 1, 0x1FF}));
  Deliver(Words({9, 11, 1}));
  Deliver(Words({11, 12, 0}));
  Deliver(Words({4, 13, 1, 4}, {0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(port_.calls, (std::vector<std::string>{"hw 1", "power 1 1", "baud 3000000 2",
                                                   "lpm 1 255", "sniff 1", "snoop 0", "hci 1"}));
  ASSERT_EQ(port_.hci.size(), 1u);
  EXPECT_EQ(port_.hci[0], (Bytes{0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(client_.incoming_packet_id(), 13u);
  // One read from connecting and one after each of the seven messages.
  EXPECT_EQ(link_.reads, 8);
  EXPECT_TRUE(port_.quality_reports.empty());
}

TEST_F(BtOffloadLinkTest, PrepareTransportOffKeepsTheSink) {
  Connect();
  Deliver(Words({0, 1, 1}));
  // The client passes a null sink along with the disable; the fake port keeps the one it had.
  Deliver(Words({0, 2, 0}));
  EXPECT_EQ(port_.calls.back(), "hw 0");
  EXPECT_EQ(port_.sink, &client_);
}

// Every rejected message is reported (quality error 0xFA), consumed, and the
// read posted again; none reaches the controller.
TEST_F(BtOffloadLinkTest, RejectedMessagesAreConsumedAndReadRearmed) {
  struct Case {
    const char* what;
    Bytes message;
  };
  // Each case stops at a different check. Command 10 needs 8 bytes, so 4 and 7 are too few; 12 is
  // the first number past the known commands. For SendHci, 0xFFFFFFF0 plus the 16-byte header
  // would be 0 in 32 bits and pass a check made on the sum.
  const std::vector<Case> cases = {
      {"3 bytes", {0, 0, 0}},
      {"command 10 in 4 bytes", Words({10})},
      {"command 10 in 7 bytes", Bytes{10, 0, 0, 0, 1, 0, 0}},
      {"command 12", Words({12, 1, 2, 3})},
      {"PowerControl in 12 bytes", Words({1, 1, 1})},
      {"SendHci short by one", Words({4, 1, 1, 5}, {1, 2, 3, 4})},
      {"SendHci length 0xFFFFFFF0", Words({4, 1, 1, 0xFFFFFFF0u}, {1, 3, 0x0C, 0})},
      {"SendHci length 0xFFFFFFFF", Words({4, 1, 1, 0xFFFFFFFFu})},
      {"EventPacket from the AP", Words({7, 1, 0})},
  };
  Connect();
  int reads = link_.reads;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t reports = port_.quality_reports.size();
    Deliver(c.message);
    // Exactly one more read per message: none would stall the link, two would share the buffer.
    EXPECT_EQ(link_.reads, ++reads);
    ASSERT_EQ(port_.quality_reports.size(), reports + 1);
    EXPECT_EQ(port_.quality_reports.back().first, kQualityApLinkMessageUnhandled);
  }
  EXPECT_TRUE(port_.hci.empty());
  EXPECT_TRUE(port_.calls.empty());
}

TEST_F(BtOffloadLinkTest, StatusOfSingleRejectedMessages) {
  Connect();
  // The work item turns a bad status into a quality report, so the handler is called directly to
  // see the status itself.
  Deliver(Words({10}), false);
  EXPECT_EQ(client_.HandleReadResultMessage(), pw::Status::OutOfRange());
  // The item for this message is still queued and would handle it a second time if it ran.
  port_.queue.clear();
  Deliver(Words({12, 1, 2, 3}), false);
  EXPECT_EQ(client_.HandleReadResultMessage(), pw::Status::Unknown());
  port_.queue.clear();
  // The id of a SendHci with a bad length is still taken.
  Deliver(Words({4, 77, 1, 0xFFFFFFF0u}), false);
  EXPECT_EQ(client_.HandleReadResultMessage(), pw::Status::OutOfRange());
  EXPECT_EQ(client_.incoming_packet_id(), 77u);
}

TEST_F(BtOffloadLinkTest, DebugDumpLeavesIncomingIdAlone) {
  Connect();
  Deliver(Words({0, 5, 1}));
  Deliver(Words({10, 99}));
  EXPECT_EQ(port_.calls.back(), "dump");
  // Still the id of the PrepareTransport message, not the dump's 99.
  EXPECT_EQ(client_.incoming_packet_id(), 5u);
  EXPECT_TRUE(port_.quality_reports.empty());
}

TEST_F(BtOffloadLinkTest, HciRefusedByHostClientIsDroppedWithOk) {
  Connect();
  port_.accept_hci = false;
  Deliver(Words({4, 1, 1, 4}, {0x01, 0x03, 0x0C, 0x00}), false);
  // The client also tries to answer the command. With the zero timeout that send fails, which is
  // logged and does not change the result.
  EXPECT_EQ(client_.HandleReadResultMessage(), pw::OkStatus());
}

// A command the offload refuses is answered to the AP at once with a
// failed Command Status of its opcode, so the HAL's outstanding command
// ends; refused data goes unanswered.
TEST_F(BtOffloadLinkTest, RefusedCommandIsAnsweredWithAFailedCommandStatus) {
  Bytes long_command = {0x01, 0x01, 0x10, 0xFF};
  // The length byte 0xFF promises 4 + 255 = 259 bytes and the packet has 260, so it counts as
  // malformed and is answered with 0x12, not 0x0C.
  long_command.resize(4 + 256, 0xAA);  // one byte more than its length byte
  const struct {
    const char* name;
    Bytes h4;
    bool is_command;
    std::optional<Bytes> answer;  // the event, without its type byte
  } kCases[] = {
      {"whole, refused", {0x01, 0x03, 0x0C, 0x00}, true, Bytes{0x0F, 0x04, 0x0C, 0x01, 0x03, 0x0C}},
      {"shorter than its length byte",
       {0x01, 0x03, 0x0C, 0x05},
       true,
       Bytes{0x0F, 0x04, 0x12, 0x01, 0x03, 0x0C}},
      {"over the longest command", long_command, true, Bytes{0x0F, 0x04, 0x12, 0x01, 0x01, 0x10}},
      {"no opcode", {0x01, 0x03}, true, std::nullopt},
      {"ACL data", {0x02, 0x01, 0x00, 0x64, 0x00, 0xAA}, false, std::nullopt},
  };
  Connect();
  port_.accept_hci = false;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    link_.written.clear();
    // The third word is the command flag. It decides whether a refusal is answered, which is why
    // the ACL case expects silence.
    Deliver(Words({4, 1, c.is_command ? 1u : 0u, static_cast<uint32_t>(c.h4.size())}, c.h4));
    if (!c.answer.has_value()) {
      EXPECT_TRUE(link_.written.empty());
      continue;
    }
    ASSERT_EQ(link_.written.size(), 1u);
    const std::string& out = link_.written[0];
    // A 12-byte header and the 6-byte event, 18 in all.
    ASSERT_EQ(out.size(), 12 + c.answer->size());
    EXPECT_EQ(WordAt(out, 0), 7u);  // EventPacket
    EXPECT_EQ(WordAt(out, 2), c.answer->size());
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), *c.answer);
    // The zero timeout left this write in flight. Without a result the next case's answer would be
    // turned away before reaching the link.
    client_.HandleWriteResult(pw::OkStatus());  // the link took it
  }
}

TEST_F(BtOffloadLinkTest, ReadErrorAndAbort) {
  Connect();
  // An error other than Aborted is treated like a bad message: one quality report and a new read.
  client_.HandleReadResult(pw::Status::DataLoss());
  port_.RunAll();
  EXPECT_EQ(link_.reads, 2);
  EXPECT_EQ(port_.quality_reports.size(), 1u);
  client_.HandleReadResult(pw::Status::Aborted());
  // The aborted read queues nothing, so running the queue could not post a read either.
  EXPECT_TRUE(port_.queue.empty());
  EXPECT_EQ(link_.reads, 2);
}

TEST_F(BtOffloadLinkTest, RefusedWorkItemStillRearmsTheRead) {
  Connect();
  // Set after Connect(), which needs the queue itself. From here on the port refuses work, and the
  // read has to be posted straight from the callback.
  port_.capacity = 0;
  Deliver(Words({0, 1, 1}));
  EXPECT_EQ(client_.messages_dropped(), 1u);
  EXPECT_EQ(link_.reads, 2);
  EXPECT_TRUE(port_.calls.empty());
}

TEST_F(BtOffloadLinkTest, EventGoesOutBehindTheHeader) {
  Connect();
  // Supplies the write results while SendPacketToAP() blocks this thread.
  link_.StartCompleter();
  Bytes event(255);
  for (size_t i = 0; i < event.size(); ++i) event[i] = static_cast<uint8_t>(i);
  // An upper bound and not a delay: the send returns as soon as the result arrives.
  client_.set_write_timeout(std::chrono::seconds(60));
  EXPECT_EQ(client_.SendPacketToAP(4, pw::as_bytes(pw::span(event))), pw::OkStatus());
  ASSERT_EQ(link_.written.size(), 1u);
  const std::string& out = link_.written[0];
  // 255 bytes of event behind the 12-byte header. The length word below counts the event alone.
  ASSERT_EQ(out.size(), 267u);
  EXPECT_EQ(WordAt(out, 0), 7u);
  EXPECT_EQ(WordAt(out, 1), 1u);
  EXPECT_EQ(WordAt(out, 2), 255u);
  EXPECT_EQ(std::memcmp(out.data() + 12, event.data(), event.size()), 0);
}

TEST_F(BtOffloadLinkTest, SendFailures) {
  const Bytes packet{1, 2, 3};
  const auto bytes = pw::as_bytes(pw::span(packet));
  // Disconnected: nothing counted.
  EXPECT_EQ(client_.SendPacketToAP(4, bytes), pw::Status::Unavailable());
  EXPECT_EQ(client_.outgoing_packet_id(), 0u);
  Connect();
  // 1 and 6 lie just outside the accepted types 2 to 5.
  EXPECT_EQ(client_.SendPacketToAP(1, bytes), pw::Status::InvalidArgument());
  EXPECT_EQ(client_.SendPacketToAP(6, bytes), pw::Status::InvalidArgument());
  // Above what the peer takes (4096 here) or the link's packet size.
  const std::vector<uint8_t> large(DataLinkClient::kMaxPacketBytes - 11);
  EXPECT_EQ(client_.SendPacketToAP(4, pw::as_bytes(pw::span(large))),
            pw::Status::InvalidArgument());
  link_.refuse_buffers = true;
  EXPECT_EQ(client_.SendPacketToAP(4, bytes), pw::Status::Unavailable());
  link_.refuse_buffers = false;
  // No write result within the (zero) bound: the sender goes on.
  EXPECT_EQ(client_.SendPacketToAP(4, bytes), pw::Status::DeadlineExceeded());
  EXPECT_EQ(link_.written.size(), 1u);
  // While the link still holds that packet no buffer is asked for.
  EXPECT_EQ(client_.SendPacketToAP(4, bytes), pw::Status::DeadlineExceeded());
  // The second send gave up while waiting for the first packet, so it used neither a buffer nor an
  // id.
  EXPECT_EQ(link_.written.size(), 1u);
  // Its late result lets the next packet go, but does not complete it.
  client_.HandleWriteResult(pw::OkStatus());
  // The late result was taken before this write began. Were it still pending, the send would
  // return Ok for a packet the link has not finished.
  EXPECT_EQ(client_.SendPacketToAP(4, bytes), pw::Status::DeadlineExceeded());
  EXPECT_EQ(link_.written.size(), 2u);
  // Of all the sends above, only the two that reached the link were counted.
  EXPECT_EQ(client_.outgoing_packet_id(), 2u);
}

TEST_F(BtOffloadLinkTest, DisconnectEndsTheWriteWait) {
  Connect();
  // Long enough that the disconnect, not the timeout, has to end the wait; no completer runs in
  // this test.
  client_.set_write_timeout(std::chrono::seconds(60));
  const Bytes packet{1, 2, 3};
  pw::Status result;
  std::thread sender([&] { result = client_.SendPacketToAP(2, pw::as_bytes(pw::span(packet))); });
  while (!client_.write_in_flight()) std::this_thread::yield();
  // Called once the write is in flight, since an earlier disconnect would find no sender to
  // release. The queue is not run, so the release must come from the callback itself.
  client_.HandleConnectionStatus(false);
  sender.join();
  // Read after join(), so the other thread's assignment is complete and visible.
  EXPECT_EQ(result, pw::Status::Unavailable());
}

TEST_F(BtOffloadLinkTest, TwoSendersKeepIdsInOrder) {
  Connect();
  link_.StartCompleter();
  client_.set_write_timeout(std::chrono::seconds(60));
  const Bytes packet{9};
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) {
      // Types 2 and 5 are the two ends of the accepted range.
      EXPECT_EQ(client_.SendPacketToAP(2, pw::as_bytes(pw::span(packet))), pw::OkStatus());
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(client_.SendPacketToAP(5, pw::as_bytes(pw::span(packet))), pw::OkStatus());
    }
  });
  a.join();
  b.join();
  link_.StopCompleter();
  ASSERT_EQ(link_.written.size(), 100u);
  for (size_t i = 0; i < link_.written.size(); ++i) {
    // The id is assigned and the packet written under one lock, so the ids run from 1 to 100
    // without gap or swap, however the threads interleave.
    EXPECT_EQ(WordAt(link_.written[i], 1), i + 1);
  }
}

// Notes each call in order and answers with success, so a test can compare the whole sequence at
// once.
class RecordingValidation : public MfgValidation {
 public:
  pw::Status EnableHWInterface() override {
    calls.push_back("enable");
    return pw::OkStatus();
  }
  pw::Status DisableHWInterface() override {
    calls.push_back("disable");
    return pw::OkStatus();
  }
  pw::Status HandleMfgTest(TestCommand test) override {
    calls.push_back("test " + std::to_string(test));
    return pw::OkStatus();
  }
  pw::Result<TestResults> HandleMfgTestAll() override {
    calls.push_back("all");
    return TestResults{true, false, true, false, true, false};
  }
  std::vector<std::string> calls;
};

TEST(BtOffloadServiceTest, SetupStartsOffloadAndOpensLink) {
  // Static, so the lambda can count without a capture.
  static int starts = 0;
  render::v3::ScriptedLink link;
  testing::FakeOffloadPort port;
  std::array<std::byte, DataLinkClient::kMaxPacketBytes> buffer{};
  DataLinkClient client(link, port, buffer);
  // The validation entry is null here: setup needs only the start function and the link client.
  BtOffloadService service(port, [] { ++starts; }, {nullptr, &client});
  EXPECT_EQ(service.Id(), 5);
  EXPECT_STREQ(service.Name(), "BtOffload");
  service.Setup();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(link.opens, 1);
}

TEST(BtOffloadServiceTest, DispatchTable) {
  testing::FakeOffloadPort port;
  RecordingValidation validation;
  BtOffloadService service(port, nullptr, {&validation, nullptr});
  // The last type, 0x07, leaves no trace in the expectations below: it must pass through without
  // reaching the validation or the port.
  for (MessageType type :
       {BtOffloadService::kEnableHwInterface, BtOffloadService::kDisableHwInterface,
        BtOffloadService::kMfgTestAll, BtOffloadService::kLogPinStates,
        BtOffloadService::kTestQualityReport, MessageTypeOf(kBtOffloadService, 0x07)}) {
    msgframework::Message message(type);
    service.Dispatch(&message);
  }
  // The argument 9 travels with the message and comes out as "test 9".
  msgframework::Message test(BtOffloadService::kMfgTest, 9);
  service.Dispatch(&test);
  EXPECT_EQ(validation.calls, (std::vector<std::string>{"enable", "disable", "all", "test 9"}));
  EXPECT_EQ(port.calls, (std::vector<std::string>{"pins"}));
  ASSERT_EQ(port.quality_reports.size(), 1u);
  EXPECT_EQ(port.quality_reports[0], (std::pair<uint8_t, std::string>{0xE2, "testing!"}));

  // Neither validation nor link client is given. The enable message must then be harmless, and the
  // first service's four recorded calls stay the only ones.
  BtOffloadService without(port, nullptr, {});
  msgframework::Message enable(BtOffloadService::kEnableHwInterface);
  without.Dispatch(&enable);  // "BtOffload mfg validation not enabled"
  EXPECT_EQ(validation.calls.size(), 4u);
}

}  // namespace
}  // namespace vek::mf_services::bt_offload
