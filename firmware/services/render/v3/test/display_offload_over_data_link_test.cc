// The transport on a scripted data link, and session messages across it in
// both directions.

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display_offload/render_session_manager/testing_render_session.h"
#include "gtest/gtest.h"
#include "halv3_mcu_message.pb.h"
#include "pw_allocator/first_fit.h"
#include "pw_multibuf/multibuf.h"
#include "scripted_link.h"
#include "vek/mf_services/render/v3/display_offload_over_data_link.h"
#include "vek/mf_services/render/v3/render_service_messages.h"

namespace vek::mf_services::render::v3 {
namespace {

namespace ap = ::display_offload::halv3_mcu_message;

// Plays the data link by hand against the transport, then runs session messages through the sender
// and the receiver. LinkTest gives the transport a ScriptedLink, and the tests call the link's
// client_ to report connections, reads and write results, so each event comes exactly when a test
// wants it. The handler and the completion callback record what reaches the owner. ReceiverTest
// uses no link: it serialises an envelope into wire_, hands a decoder over it to the receiver, and
// judges the outcome by the session's message queue.
class RecordingHandler final : public MessageHandler {
 public:
  void OnMessageReceived(pw::ConstByteSpan) override { ++posted; }
  pw::Status ProcessReceivedMessage(pw::ByteSpan message) override {
    // Copies the bytes, because the span points into the read buffer that the next read may fill
    // again.
    processed.emplace_back(reinterpret_cast<const char*>(message.data()), message.size());
    return pw::OkStatus();
  }
  int posted = 0;
  std::vector<std::string> processed;
};

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    transport_.SetWriteCompletionCallback(
        [this](pw::Status status, pw::ConstByteSpan) { completions_.push_back(status); });
  }
  // The span only views the string. A temporary made in the call lives until that full expression
  // ends, long enough for Write itself but not for keeping the span.
  pw::ConstByteSpan Bytes(const std::string& text) {
    return pw::as_bytes(pw::span(text.data(), text.size()));
  }

  ScriptedLink link_;
  RecordingHandler handler_;
  std::array<std::byte, kMaxDataLinkPayload> read_buffer_{};
  pw::metric::Group group_{"dov3_render"};
  // Takes the link, handler, buffer and metric group by reference or address, so those members
  // have to be declared above it.
  DisplayOffloadOverDataLink transport_{link_, &handler_, read_buffer_, group_};
  std::vector<pw::Status> completions_;
};

TEST_F(LinkTest, OneReadOutstandingUntilTheOwnerIsDone) {
  transport_.Open();
  EXPECT_EQ(link_.opens, 1);
  link_.client_->HandleConnectionStatus(true);
  EXPECT_EQ(link_.reads, 1);
  // The test does the link's part here: it fills the transport's read buffer first and only then
  // reports a read of 3 bytes.
  std::memcpy(read_buffer_.data(), "abc", 3);
  link_.client_->HandleReadResult(pw::ByteSpan(read_buffer_.data(), 3));
  EXPECT_EQ(handler_.posted, 1);
  EXPECT_EQ(link_.reads, 1);  // not before the owner processed it
  EXPECT_TRUE(transport_.ProcessReadMessage().ok());
  EXPECT_EQ(handler_.processed, std::vector<std::string>{"abc"});
  // Processing the message is what starts the next read, so the buffer is not refilled while the
  // handler still looks at it.
  EXPECT_EQ(link_.reads, 2);
  // Nothing was read since: the owner gets the "nothing" status.
  EXPECT_EQ(transport_.ProcessReadMessage(), pw::Status::InvalidArgument());
}

TEST_F(LinkTest, DroppedLinkReopensAtOnceAndCloseEnds) {
  transport_.Open();
  link_.client_->HandleConnectionStatus(true);
  link_.client_->HandleConnectionStatus(false);
  // The second open comes from the disconnection alone; the owner made no call in between.
  EXPECT_EQ(link_.opens, 2);
  transport_.Close();
  EXPECT_EQ(link_.closes, 1);
  EXPECT_EQ(link_.opens, 2);  // the close's disconnection is not reopened
}

TEST_F(LinkTest, DisconnectFailsTheWriteInFlightAndFreesTheSlot) {
  transport_.Open();
  link_.client_->HandleConnectionStatus(true);
  ASSERT_TRUE(transport_.Write(Bytes("one")).ok());
  link_.client_->HandleConnectionStatus(false);
  // Asserts the count before indexing, so a missing completion ends the test instead of reading
  // past the vector.
  ASSERT_EQ(completions_.size(), 1u);
  EXPECT_EQ(completions_[0], pw::Status::Aborted());
  // The next write does not wait for a result that will never come.
  link_.client_->HandleConnectionStatus(true);
  ASSERT_TRUE(transport_.Write(Bytes("two")).ok());
  link_.client_->HandleWriteResult(pw::OkStatus());
  // "one" stays in the list although it completed as aborted: the link had taken the bytes before
  // it dropped.
  EXPECT_EQ(link_.written, (std::vector<std::string>{"one", "two"}));
  // A late result for the dropped write changes nothing.
  link_.client_->HandleWriteResult(pw::Status::Aborted());
  // One completion for "one" (aborted by the drop) and one for "two" (OK); the late result adds no
  // third.
  EXPECT_EQ(completions_.size(), 2u);
}

// A writer blocked behind a write whose result the link will never report
// goes on once the link drops.
TEST_F(LinkTest, BlockedWriterGoesOnWhenTheLinkDrops) {
  transport_.Open();
  link_.client_->HandleConnectionStatus(true);
  ASSERT_TRUE(transport_.Write(Bytes("first")).ok());
  // Atomic because the writer thread sets it while the test thread reads it.
  std::atomic<bool> second_done{false};
  std::thread writer([&] {
    // The status does not matter here; the test asks only whether the call returns and whether its
    // bytes reach the link.
    transport_.Write(Bytes("second")).IgnoreError();
    second_done = true;
  });
  // The writer waits for the slot (no result is ever reported here).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(second_done.load());
  // Runs on the test thread while the writer sits inside Write, so the disconnection has to wake
  // another thread.
  link_.client_->HandleConnectionStatus(false);
  writer.join();
  EXPECT_TRUE(second_done.load());
  EXPECT_EQ(link_.written.size(), 2u);
}

TEST_F(LinkTest, WriteFailuresAreCountedAndFreeTheSlot) {
  transport_.Open();
  link_.client_->HandleConnectionStatus(true);
  link_.refuse_buffers = true;
  // The caller and the completion callback learn of the same failure with different statuses:
  // Unavailable from Write, ResourceExhausted in the callback.
  EXPECT_EQ(transport_.Write(Bytes("x")), pw::Status::Unavailable());
  EXPECT_EQ(transport_.get_write_buffer_failures(), 1u);
  EXPECT_EQ(completions_.back(), pw::Status::ResourceExhausted());
  link_.refuse_buffers = false;
  ASSERT_TRUE(transport_.Write(Bytes("y")).ok());
  link_.client_->HandleWriteResult(pw::Status::Aborted());
  // Counts failed results reported by the link. The refused buffer above is not among them, hence
  // 1 and not 2.
  EXPECT_EQ(transport_.write_error_callbacks(), 1u);
}

// Session messages from the MCU: a header and pieces of at most 4061 bytes,
// each written after the previous one completed.
TEST_F(LinkTest, SenderCutsPayloadsIntoPieces) {
  // The four payloads add up to 18123 bytes, so they fit even if an earlier case's buffer is still
  // alive.
  std::array<std::byte, 24 * 1024> heap{};
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  transport_.Open();
  link_.client_->HandleConnectionStatus(true);
  // Completions arrive on the completer's thread.
  std::atomic<size_t> completed{0};
  // Replaces the fixture's callback, whose plain vector is not made for pushes from another
  // thread.
  transport_.SetWriteCompletionCallback(
      [&completed](pw::Status, pw::ConstByteSpan) { completed.fetch_add(1); });
  link_.StartCompleter();
  RenderServiceMessageSender sender(transport_, 9);
  struct Case {
    size_t payload;
    std::vector<size_t> pieces;
  };
  // 10000 is 4061 + 4061 + 1878, and 4062 spills one byte into a second piece. An empty payload
  // sends the header alone.
  for (const Case& c :
       {Case{10000, {4061, 4061, 1878}}, Case{4061, {4061}}, Case{4062, {4061, 1}}, Case{0, {}}}) {
    // Nothing is in flight at this point, since the previous round waited for all its completions.
    link_.written.clear();
    OwnedBuffer header = *OwnedBuffer::CopyOf(allocator, Bytes("hdr"));
    OwnedBuffer payload = *OwnedBuffer::Allocate(allocator, c.payload);
    // The pattern ties a byte to its offset: the second piece must start with 4061 & 0xff = 221
    // and the third with 8122 & 0xff = 186.
    for (size_t i = 0; i < c.payload; ++i) payload.data()[i] = std::byte(i & 0xff);
    sender.sendMessage(std::move(header), std::move(payload));
    // Wait for the last completion before reading what was written.
    while (completed.load() < 1 + c.pieces.size()) std::this_thread::yield();
    completed.store(0);
    ASSERT_EQ(link_.written.size(), 1 + c.pieces.size()) << c.payload;
    ap::Halv3McuMessage head;
    ASSERT_TRUE(head.ParseFromString(link_.written[0]));
    EXPECT_EQ(head.message_type(), ap::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER);
    EXPECT_EQ(head.render_session_data_header().payload_size(), static_cast<int>(c.payload));
    size_t offset = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ap::Halv3McuMessage piece;
      ASSERT_TRUE(piece.ParseFromString(link_.written[1 + i]));
      // The limit applies to the whole serialised envelope, not only to the payload bytes in it.
      EXPECT_LE(link_.written[1 + i].size(), kMaxDataLinkPayload);
      EXPECT_EQ(piece.message_type(), ap::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD);
      EXPECT_EQ(piece.session_id(), 9);
      const std::string& bytes = piece.render_session_data_payload().payload();
      ASSERT_EQ(bytes.size(), c.pieces[i]);
      EXPECT_EQ(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(offset & 0xff));
      offset += bytes.size();
    }
  }
  // The callback refers to the local `completed`, so the completer is stopped while that variable
  // still exists.
  link_.StopCompleter();
}

// Session messages from the AP into the manager's sessions.
class ReceiverTest : public ::testing::Test {
 protected:
  // Creates sessions 5 and 7 only; any other id is unknown to the manager. Fatal assertions work
  // here but not in a fixture's constructor.
  void SetUp() override {
    ASSERT_TRUE(manager_.addRenderSessionFactory(testing_).ok());
    for (int id : {5, 7}) {
      rsm::RenderSessionParams params;
      params.renderer_type = rsm::RendererType::kTesting;
      params.id = id;
      ASSERT_NE(manager_.requestRenderSession(std::move(params)).session, nullptr);
    }
  }
  pw::Status Header(int32_t id, int32_t payload_size) {
    ap::Halv3McuMessage message;
    message.set_message_type(ap::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
    message.set_session_id(id);
    message.mutable_render_session_data_header()->set_header("h");
    message.mutable_render_session_data_header()->set_payload_size(payload_size);
    // A member and not a local, because the decoder gets a view of these bytes. The next Header or
    // Piece call overwrites them.
    wire_ = message.SerializeAsString();
    return receiver_.HandleSessionMessageDataHeader(Decoder());
  }
  pw::Status Piece(int32_t id, size_t size) {
    ap::Halv3McuMessage message;
    message.set_message_type(ap::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
    message.set_session_id(id);
    message.mutable_render_session_data_payload()->set_payload(std::string(size, 'p'));
    wire_ = message.SerializeAsString();
    return receiver_.HandleSessionMessageDataPayload(Decoder());
  }
  HalV3McuMessageDecoder Decoder() {
    return HalV3McuMessageDecoder(
        pw::ConstByteSpan(reinterpret_cast<const std::byte*>(wire_.data()), wire_.size()));
  }
  size_t Queued(int id) {
    // The downcast holds because SetUp requested its sessions with the testing renderer type. The
    // id must be 5 or 7, as the pointer is dereferenced unchecked.
    return static_cast<rsm::testing::TestingRenderSession&>(*manager_.getRenderSession(id))
        .getReceivedMessageQueue()
        .size();
  }

  std::array<std::byte, 32 * 1024> heap_{};
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  rsm::testing::TestingRenderSessionFactory testing_{allocator_};
  // Declared after the factory and before the receiver: members are destroyed in reverse, so the
  // receiver goes first and the factory outlives the manager.
  rsm::RenderSessionManager manager_;
  RenderServiceMessageReceiver receiver_{manager_, allocator_};
  std::string wire_;
};

TEST_F(ReceiverTest, PiecesReassembleIntoOneMessage) {
  ASSERT_TRUE(Header(7, 5000).ok());
  ASSERT_TRUE(Piece(7, 4096).ok());
  EXPECT_EQ(Queued(7), 0u);
  // 4096 + 904 reaches the announced 5000, and only then is the message queued.
  ASSERT_TRUE(Piece(7, 904).ok());
  EXPECT_EQ(Queued(7), 1u);
  EXPECT_FALSE(receiver_.in_transfer());
  // payload_size 0 delivers at once; a piece after it is refused.
  ASSERT_TRUE(Header(7, 0).ok());
  EXPECT_EQ(Queued(7), 2u);
  EXPECT_EQ(Piece(7, 1), pw::Status::InvalidArgument());
}

TEST_F(ReceiverTest, PieceErrors) {
  // No transfer: id 0 is lost data, another id the wrong session.
  EXPECT_EQ(Piece(0, 10), pw::Status::DataLoss());
  EXPECT_EQ(Piece(7, 10), pw::Status::InvalidArgument());
  // A piece for session 5 during session 7's transfer aborts it.
  ASSERT_TRUE(Header(7, 100).ok());
  EXPECT_EQ(Piece(5, 10), pw::Status::InvalidArgument());
  EXPECT_FALSE(receiver_.in_transfer());
  // The abort also ends the transfer for its rightful session, so session 7 needs a new header
  // first.
  EXPECT_EQ(Piece(7, 10), pw::Status::InvalidArgument());
  // More than announced.
  ASSERT_TRUE(Header(7, 100).ok());
  // 101 bytes against 100 announced: the piece is refused whole and no partial message is queued.
  EXPECT_EQ(Piece(7, 101), pw::Status::OutOfRange());
  EXPECT_EQ(Queued(7), 0u);
  // A new header abandons the old transfer.
  ASSERT_TRUE(Header(7, 100).ok());
  ASSERT_TRUE(Header(5, 10).ok());
  EXPECT_EQ(receiver_.session_id(), 5);
  ASSERT_TRUE(Piece(5, 10).ok());
  EXPECT_EQ(Queued(5), 1u);
  // No session 42 exists, so the header is turned down before any transfer.
  EXPECT_EQ(Header(42, 10), pw::Status::FailedPrecondition());
}

TEST_F(ReceiverTest, PayloadSizesTheSessionCannotHoldAreRefused) {
  EXPECT_EQ(Header(7, -1), pw::Status::InvalidArgument());
  EXPECT_FALSE(receiver_.in_transfer());
  // INT32_MAX is a valid positive size but far beyond the 32 KiB heap, hence a different status
  // than for -1.
  EXPECT_EQ(Header(7, INT32_MAX), pw::Status::ResourceExhausted());
  EXPECT_FALSE(receiver_.in_transfer());
  // The refused headers opened no transfer, so this piece has nothing to join.
  EXPECT_EQ(Piece(7, 10), pw::Status::InvalidArgument());
}

}  // namespace
}  // namespace vek::mf_services::render::v3
