/*
 * Checks how session messages are cut into packets towards the MCU and put together again from its
 * packets, with the real service running over fake transports. The fixture opens one session,
 * whose sender and session object end up in the callback and whose incoming messages end up in the
 * receiver. Outgoing tests send through that sender and read the packets recorded by the render
 * transport. Incoming tests deliver a header and then pieces on the same transport and look at the
 * receiver and the captured log.
 */
#include "display_offload_service/render_session_messages.h"

#include <android/log_capture.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "display_offload_service/display_offload.h"
#include "fake_transport.h"
#include "gtest/gtest.h"
#include "open_callback.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

using testing::Deliver;
using testing::FakeTransport;
using Tag = aidl_do::RenderSessionMessage::Payload::Tag;

// The i / 251 term keeps 256-byte blocks from being alike: byte 0 is 0, while byte 256 is 1792 +
// 1, which is 1 in the low eight bits. A piece that is lost, repeated or out of place therefore
// shows up in a comparison.
std::string Pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + i / 251);
  return out;
}

// An empty payload leaves the field unset instead of holding an empty array, which is how the
// tests make a message of a header alone.
aidl_do::RenderSessionMessage Inline(const std::string& header, const std::string& payload) {
  aidl_do::RenderSessionMessage message;
  message.header.assign(header.begin(), header.end());
  if (!payload.empty()) {
    message.payload = aidl_do::RenderSessionMessage::Payload::make<Tag::data>(
        std::vector<uint8_t>(payload.begin(), payload.end()));
  }
  return message;
}

// A client's session, opened through the service.
class Receiver : public aidl_do::BnRenderSessionMessageReceiver {
 public:
  // Brings both payload forms down to a string and notes in kind which one arrived, so tests can
  // compare content and transport separately. Failures are reported with EXPECT because ASSERT
  // needs a function returning void.
  ndk::ScopedAStatus onMessageReceived(const aidl_do::RenderSessionMessage& message) override {
    std::string payload;
    std::string kind = "none";
    if (message.payload.has_value() && message.payload->getTag() == Tag::data) {
      const auto& data = message.payload->get<Tag::data>();
      payload.assign(data.begin(), data.end());
      kind = "inline";
    } else if (message.payload.has_value()) {
      const auto& shm = message.payload->get<Tag::sharedMemory>();
      payload.resize(static_cast<size_t>(shm.size));
      void* map = ::mmap(nullptr, payload.size(), PROT_READ, MAP_SHARED, shm.fd.get(), 0);
      EXPECT_NE(map, MAP_FAILED);
      if (map != MAP_FAILED) {
        std::memcpy(payload.data(), map, payload.size());
        ::munmap(map, payload.size());
      }
      kind = "shm";
    }
    received.push_back({std::string(message.header.begin(), message.header.end()), kind, payload});
    return ndk::ScopedAStatus::ok();
  }
  struct Message {
    std::string header;
    std::string kind;
    std::string payload;
  };
  std::vector<Message> received;
};

using OpenCallback = display_offload::testing::OpenCallback;

class SessionMessagesTest : public ::testing::Test {
 protected:
  // The steps depend on their order: the session is requested before the MCU's grant is delivered,
  // and the grant fills callback_ with the sender the tests use.
  SessionMessagesTest() {
    // The overhead estimate belongs to the class and outlives a test, so without the reset the
    // first piece size would depend on which tests ran before.
    RenderSessionMessageSender::ResetOverheadForTesting();
    service_ = ndk::SharedRefBase::make<DisplayOffload>(std::make_unique<FakeTransport>(display_),
                                                        std::make_unique<FakeTransport>(render_));
    aidl_do::IDisplayOffload::RenderSessionParams params;
    params.sessionId = kId;
    params.messageReceiver = receiver_;
    service_->requestRenderSession(params, callback_);
    Halv3McuMessage answer;
    answer.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
    answer.set_session_id(kId);
    answer.mutable_request_render_session_response()->set_status(halv3::SUCCESS);
    answer.mutable_request_render_session_response()->set_session_id(kId);
    Deliver(render_, answer);
    // Drops what opening the session wrote, so written[0] is the first packet a test causes.
    render_.written.clear();
  }
  // The stated size is independent of the pieces that follow, which lets tests announce too
  // little, too much or a negative size.
  void McuHeader(int32_t id, const std::string& header, int32_t size) {
    Halv3McuMessage message;
    message.set_message_type(halv3::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER);
    message.set_session_id(id);
    message.mutable_render_session_data_header()->set_header(header);
    message.mutable_render_session_data_header()->set_payload_size(size);
    Deliver(render_, message);
  }
  void McuPiece(int32_t id, const std::string& bytes) {
    Halv3McuMessage message;
    message.set_message_type(halv3::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD);
    message.set_session_id(id);
    message.mutable_render_session_data_payload()->set_payload(bytes);
    Deliver(render_, message);
  }
  // Sends a well-formed message: 16384 bytes become four pieces of 4000 and one of 384. An empty
  // payload sends the header and no piece.
  void McuMessage(const std::string& header, const std::string& payload) {
    McuHeader(kId, header, static_cast<int32_t>(payload.size()));
    for (size_t at = 0; at < payload.size(); at += 4000) McuPiece(kId, payload.substr(at, 4000));
  }

  static constexpr int32_t kId = 6;
  vek::android_log::ScopedCapture log_;
  FakeTransport::State display_;
  FakeTransport::State render_;
  std::shared_ptr<Receiver> receiver_ = ndk::SharedRefBase::make<Receiver>();
  std::shared_ptr<OpenCallback> callback_ = ndk::SharedRefBase::make<OpenCallback>();
  // Declared last, so this reference is released before the transport states above are destroyed.
  std::shared_ptr<DisplayOffload> service_;
};

TEST_F(SessionMessagesTest, LargePayloadIsSplitIntoFullPackets) {
  ASSERT_TRUE(callback_->sender);
  const std::string payload = Pattern(10000);
  ASSERT_TRUE(callback_->sender->sendMessage(Inline("hdr", payload)).isOk());
  // A header and at least three pieces; the indexing further down relies on this.
  ASSERT_GE(render_.written.size(), 4u);
  const Halv3McuMessage& header = render_.written[0];
  EXPECT_EQ(header.message_type(), halv3::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  EXPECT_EQ(header.session_id(), kId);
  EXPECT_EQ(header.render_session_data_header().header(), "hdr");
  EXPECT_EQ(header.render_session_data_header().payload_size(), 10000);
  std::string joined;
  std::vector<size_t> pieces;
  for (size_t i = 1; i < render_.written.size(); ++i) {
    const Halv3McuMessage& piece = render_.written[i];
    EXPECT_EQ(piece.message_type(), halv3::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
    EXPECT_EQ(piece.session_id(), kId);
    EXPECT_LE(piece.ByteSizeLong(), 4096u);
    pieces.push_back(piece.render_session_data_payload().payload().size());
    joined += piece.render_session_data_payload().payload();
  }
  EXPECT_EQ(joined, payload);
  const size_t measured = RenderSessionMessageSender::overhead_estimate();
  EXPECT_LT(measured, 20u);
  // The first piece leaves 20 bytes of the 4096 for the envelope; later ones use the overhead
  // measured by then. If that were 10, the pieces would be 4076, 4086 and 1838 bytes, 10000 in
  // all.
  EXPECT_EQ(pieces[0], 4076u);
  EXPECT_EQ(pieces[1], 4096u - measured);
  EXPECT_EQ(render_.written[2].ByteSizeLong(), 4096u);  // full, not beyond
  // All pieces but the first and the last are full, hence the size minus two.
  EXPECT_EQ(pieces.back(), 10000u - 4076u - (pieces.size() - 2) * (4096u - measured));
}

TEST_F(SessionMessagesTest, HeaderOnlyMessagesAndRefusals) {
  ASSERT_TRUE(callback_->sender);
  EXPECT_TRUE(callback_->sender->sendMessage(Inline("h", "")).isOk());
  aidl_do::RenderSessionMessage empty_shm = Inline("s", "");
  // A default shared-memory object of size zero counts as no payload and is accepted.
  empty_shm.payload = aidl_do::RenderSessionMessage::Payload::make<Tag::sharedMemory>(
      ::aidl::android::hardware::common::Ashmem{});
  EXPECT_TRUE(callback_->sender->sendMessage(empty_shm).isOk());
  ASSERT_EQ(render_.written.size(), 2u);
  for (const Halv3McuMessage& message : render_.written) {
    EXPECT_EQ(message.message_type(), halv3::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
    EXPECT_EQ(message.render_session_data_header().payload_size(), 0);
  }
  // A payload without a header is refused with an error to the caller, and the packet count stays
  // at two.
  const ndk::ScopedAStatus refused = callback_->sender->sendMessage(Inline("", "abc"));
  EXPECT_EQ(refused.getStatus(), STATUS_BAD_VALUE);
  EXPECT_EQ(render_.written.size(), 2u);
}

TEST_F(SessionMessagesTest, SharedMemoryPayloadIsSent) {
  const std::string payload = Pattern(5000);
  ndk::ScopedFileDescriptor fd(::memfd_create("test", MFD_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(::write(fd.get(), payload.data(), payload.size()), 5000);
  aidl_do::RenderSessionMessage message = Inline("m", "");
  ::aidl::android::hardware::common::Ashmem shm;
  shm.fd = std::move(fd);
  shm.size = 5000;
  message.payload = aidl_do::RenderSessionMessage::Payload::make<Tag::sharedMemory>(std::move(shm));
  ASSERT_TRUE(callback_->sender->sendMessage(message).isOk());
  std::string joined;
  // Index 0 is the header packet, so the payload starts at 1.
  for (size_t i = 1; i < render_.written.size(); ++i) {
    joined += render_.written[i].render_session_data_payload().payload();
  }
  EXPECT_EQ(joined, payload);
}

// Shared memory whose stated size runs past its object (or that is no
// object at all) is not mapped: the message is dropped whole, header
// included, and the service goes on.
TEST_F(SessionMessagesTest, SharedMemoryLargerThanItsObjectIsRefused) {
  struct Case {
    const char* name;
    bool pipe;
    int64_t stated;
  };
  // The object is 5000 bytes long. With 4 KiB pages, a size of 5001 still ends in the object's
  // last page, so mapping alone would not reveal the excess, while a mebibyte reaches pages with
  // nothing behind them. A pipe has no such object to map.
  for (const Case& c : {Case{"one byte past", false, 5001}, Case{"a mebibyte", false, 1 << 20},
                        Case{"a pipe", true, 10}}) {
    SCOPED_TRACE(c.name);
    render_.written.clear();
    ndk::ScopedFileDescriptor fd;
    int ends[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(::pipe(ends), 0);
      fd.set(ends[0]);
    } else {
      fd.set(::memfd_create("test", MFD_CLOEXEC));
      ASSERT_EQ(::ftruncate(fd.get(), 5000), 0);
    }
    aidl_do::RenderSessionMessage message = Inline("m", "");
    ::aidl::android::hardware::common::Ashmem shm;
    shm.fd = std::move(fd);
    shm.size = c.stated;
    message.payload =
        aidl_do::RenderSessionMessage::Payload::make<Tag::sharedMemory>(std::move(shm));
    // The caller still gets ok for a dropped message, so the drop is visible just in the missing
    // packets and the log line.
    EXPECT_TRUE(callback_->sender->sendMessage(message).isOk());
    // The read end went into the message with its descriptor; the write end is still the test's to
    // close.
    if (ends[1] >= 0) ::close(ends[1]);
    EXPECT_TRUE(render_.written.empty());
    EXPECT_TRUE(log_.Contains("exceeds its object"));
    // Makes the next case produce its own log line instead of passing on this one.
    log_.Clear();
  }
  // The next message goes as usual.
  ASSERT_TRUE(callback_->sender->sendMessage(Inline("h", "abc")).isOk());
  EXPECT_EQ(render_.written.size(), 2u);
}

TEST_F(SessionMessagesTest, McuMessagesAreAssembledInlineOrInSharedMemory) {
  McuMessage("zero", "");
  // 16384 bytes is the largest payload delivered inline; one byte more moves it to shared memory.
  McuMessage("inline", Pattern(16384));
  McuMessage("shm", Pattern(16385));
  ASSERT_EQ(receiver_->received.size(), 3u);
  EXPECT_EQ(receiver_->received[0].kind, "none");
  EXPECT_EQ(receiver_->received[1].kind, "inline");
  EXPECT_EQ(receiver_->received[1].payload, Pattern(16384));
  EXPECT_EQ(receiver_->received[2].kind, "shm");
  EXPECT_EQ(receiver_->received[2].header, "shm");
  EXPECT_EQ(receiver_->received[2].payload, Pattern(16385));
}

TEST_F(SessionMessagesTest, BrokenMcuSequencesAreDropped) {
  // A second header while one is pending is dropped, and its pieces with it.
  McuHeader(kId, "first", 4);
  // Pieces name a session but no header, so both count towards the pending "first": 2 + 2 = 4
  // bytes. Had "second" replaced it, "ab" alone would have completed a message.
  McuHeader(kId, "second", 2);
  EXPECT_TRUE(log_.Contains(
      "Already processing a partial message for session 6, dropping new header for session 6."));
  McuPiece(kId, "ab");
  McuPiece(kId, "cd");
  ASSERT_EQ(receiver_->received.size(), 1u);
  EXPECT_EQ(receiver_->received[0].header, "first");
  EXPECT_EQ(receiver_->received[0].payload, "abcd");

  // Too much payload discards the message.
  McuHeader(kId, "over", 3);
  McuPiece(kId, "abcd");
  EXPECT_TRUE(log_.Contains("Received too much payload for session 6. Expected 3, got 4."));
  // These three bytes would fit the stated size exactly, but the overrun has already removed the
  // pending message.
  McuPiece(kId, "abc");
  EXPECT_TRUE(
      log_.Contains("Received RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD for unexpected session 6"));

  // Sizes the service will not hold, and unknown sessions.
  McuHeader(kId, "negative", -1);
  McuHeader(kId, "huge", kMaxMcuPayloadBytes + 1);
  McuHeader(99, "stranger", 1);
  EXPECT_TRUE(
      log_.Contains("Received RENDER_SESSION_MESSAGE_FROM_MCU_HEADER for unknown session 99"));
  // None of the three headers left a message pending, so this piece completes nothing and the
  // count stays at one.
  McuPiece(kId, "x");
  EXPECT_EQ(receiver_->received.size(), 1u);

  // The session closes before the last piece.
  McuHeader(kId, "late", 2);
  McuPiece(kId, "a");
  // Closing does not discard the partial message: the last piece still completes it, and the
  // session is found missing at that point. That is why the log speaks of a full payload here and
  // not of an unexpected piece.
  callback_->session->close();
  McuPiece(kId, "b");
  EXPECT_TRUE(log_.Contains("Received full payload for unknown session 6"));
  EXPECT_EQ(receiver_->received.size(), 1u);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::displayoffload3
