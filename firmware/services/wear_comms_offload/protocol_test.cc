/*
 * Checks the frame builders, the frame decoder and the control message builder against exact
 * bytes, the output of ProtocDecode and each other. The fixture gives each test its own pools,
 * which the builders and the decoder draw on together, so an object still held by a test uses up
 * room for the next one. Tests therefore release or keep results deliberately before they probe a
 * limit. Several end by reading the pool counters, which shows that failed calls and released
 * objects leave nothing behind.
 */
#include "vek/mf_services/wear_comms_offload/protocol.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/pools.h"
#include "testing/wire.h"

namespace vek::mf_services::wear_comms_offload {
namespace {

using testing::Bytes;

// The span only points into `bytes`. A temporary may be passed because it lives until the end of
// the full expression, but the span must not be stored beyond that.
pw::ConstByteSpan Span(const Bytes& bytes) { return pw::as_bytes(pw::span(bytes)); }

// Takes the buffer out of the message, so call it once per frame. The bytes are copied because the
// released buffer is local and goes away on return.
Bytes FrameBytes(TxMessage& frame) {
  pw::multibuf::MultiBuf buffer = frame.ReleaseMessage();
  const pw::ByteSpan span = *buffer.ContiguousSpan();
  const auto* data = reinterpret_cast<const uint8_t*>(span.data());
  return Bytes(data, data + span.size());
}

class ProtocolTest : public ::testing::Test {
 protected:
  // Must stay the first member: the builders and the decoder are constructed from these pools and
  // keep references to them, and members are destroyed in reverse order.
  testing::Pools pools;
  TxMessageBuilder builder{pools.tx_messages, pools.frames};
  MessageDecoder decoder{pools.rx_messages, pools.frames};
  ControlMessageBuilder control{pools.control_messages};
  pw::log_host::ScopedCapture logs;
};

TEST_F(ProtocolTest, HandshakeFrameHasBigEndianHeaderAndMember7) {
  const Bytes challenge{'a', 'b', 'c'};
  pw::Result<UniquePtr<TxMessage>> frame = builder.BuildHandshake(Span(challenge));
  ASSERT_TRUE(frame.ok());
  // 0x000B is the whole frame: 4 header bytes, 2 for the member's tag and length, 2 for the bytes
  // field's tag and length, and 3 of payload. The tag 0x3A is field 7 with wire type 2 (7 * 8 + 2
  // = 58).
  EXPECT_EQ(FrameBytes(**frame),
            (Bytes{0x00, 0x0B, 0x00, 0x00, 0x3A, 0x05, 0x0A, 0x03, 0x61, 0x62, 0x63}));
}

TEST_F(ProtocolTest, BuiltFramesReadBackWithProtocAndTheDecoder) {
  const Bytes payload{1, 2, 3};
  pw::Result<UniquePtr<TxMessage>> request =
      builder.BuildRequest(/*sequence_number=*/9, Span(payload), /*destination=*/8,
                           /*request_id=*/7);
  ASSERT_TRUE(request.ok());
  const Bytes frame = FrameBytes(**request);
  // The 4-byte header is not protobuf, so it is cut off here, while the decoder below gets the
  // frame with it.
  const std::string text =
      testing::ProtocDecode("WearCommsMessage", Bytes(frame.begin() + 4, frame.end()));
  EXPECT_NE(text.find("mailbox_request"), std::string::npos) << text;
  EXPECT_NE(text.find("request_id: 7"), std::string::npos) << text;
  EXPECT_EQ(text.find("flags"), std::string::npos) << text;  // 0 is not written

  pw::Result<UniquePtr<RxMessage>> decoded = decoder.DecodeMessage(Span(frame));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ((*decoded)->kind(), RxMessageKind::kRequest);
  EXPECT_EQ((*decoded)->sequence_number(), 9u);
  EXPECT_EQ((*decoded)->destination_id(), 8u);
  EXPECT_EQ(*(*decoded)->request_id(), 7u);
  EXPECT_EQ((*decoded)->payload().size(), 3u);
  EXPECT_EQ((*decoded)->payload()[2], std::byte{3});
}

TEST_F(ProtocolTest, DecodedMembersCarryTheirIds) {
  pw::Result<UniquePtr<RxMessage>> response =
      decoder.DecodeMessage(Span(testing::ResponseFrame(7, {5})));
  ASSERT_TRUE(response.ok());
  EXPECT_EQ((*response)->kind(), RxMessageKind::kResponse);
  EXPECT_EQ((*response)->destination_id(), 7u);
  // A response brings its number back through destination_id(); request_id() holds a value only
  // for requests.
  EXPECT_EQ((*response)->request_id().status(), pw::Status::Unavailable());

  // An empty payload is a valid frame, not an error, and shows as length 0.
  pw::Result<UniquePtr<RxMessage>> empty =
      decoder.DecodeMessage(Span(testing::MessageFrame(3, {})));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->kind(), RxMessageKind::kMessage);
  EXPECT_EQ((*empty)->destination_id(), 3u);
  EXPECT_EQ((*empty)->payload_length(), 0u);
}

TEST_F(ProtocolTest, MalformedFramesAreRefusedAndNothingIsKept) {
  wcomms_WearCommsMessage mail = wcomms_WearCommsMessage_init_zero;
  // nanopb encodes the one-of member that this tag selects; setting the union's fields alone would
  // write nothing.
  mail.which_message = wcomms_WearCommsMessage_mailbox_mail_tag;
  mail.message.mailbox_mail.destination_id = 4;
  Bytes longer_header = testing::MessageFrame(3, {1, 2});
  longer_header[1] += 1;
  // Dropping the last byte and lowering the header's length together keeps the two in agreement.
  // The frame thus passes the length check and fails only in the member, whose own length now runs
  // past the end.
  Bytes truncated_member = testing::MessageFrame(3, {1, 2, 3, 4});
  truncated_member.pop_back();
  truncated_member[1] -= 1;
  struct Case {
    const char* name;
    Bytes frame;
    pw::Status status;
  };
  // The 1025 zero bytes also carry a wrong header length, so INVALID_ARGUMENT shows that the size
  // check comes before the header check. In "no member" the header is right (6), but 0x08 0x01 is
  // a varint field, which is skipped, and the stream ends without a length-delimited member.
  const std::vector<Case> cases = {
      {"4 bytes", Bytes{0, 4, 0, 0}, pw::Status::InvalidArgument()},
      {"1025 bytes", Bytes(1025, 0), pw::Status::InvalidArgument()},
      {"header one longer", longer_header, pw::Status::DataLoss()},
      {"mailbox mail", testing::Frame(testing::Encode(wcomms_WearCommsMessage_fields, mail)),
       pw::Status::Unavailable()},
      {"no member", Bytes{0, 6, 0, 0, 0x08, 0x01}, pw::Status::Unavailable()},
      {"member cut short", truncated_member, pw::Status::DataLoss()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoder.DecodeMessage(Span(c.frame)).status(), c.status) << c.name;
  }
  EXPECT_TRUE(logs.Contains("Corrupted Rx msg. Got 12, expected 13"));
  // Each result above was a temporary that is gone by now, so a count other than 0 means a refused
  // frame kept its object or buffer.
  EXPECT_EQ(pools.rx_messages.in_use(), 0u);
  EXPECT_EQ(pools.frames.buffers_in_use(), 0u);
}

TEST_F(ProtocolTest, BuilderLimits) {
  // 994 is kMaxPayloadBytes, which leaves 30 of the 1024 frame bytes for the header and the
  // encoded fields.
  const Bytes largest(994, 0xAA), too_large(995, 0xAA), one{1};
  pw::Result<UniquePtr<TxMessage>> big = builder.BuildMessage(0, Span(largest), 8);
  ASSERT_TRUE(big.ok());
  EXPECT_LE((*big)->frame_length(), kMaxFrameBytes);
  // Gives the slot back before the count below. Were it still held, only 8 of the 9 would be free
  // and the loop would dereference a failed result.
  big->reset();
  EXPECT_EQ(builder.BuildMessage(0, Span(too_large), 8).status(), pw::Status::InvalidArgument());
  EXPECT_EQ(builder.BuildHandshake(Span(too_large)).status(), pw::Status::InvalidArgument());
  // Zero is refused as a destination or request id, though it is accepted as a sequence number.
  EXPECT_EQ(builder.BuildMessage(0, Span(one), 0).status(), pw::Status::InvalidArgument());
  EXPECT_EQ(builder.BuildRequest(1, Span(one), 8, 0).status(), pw::Status::InvalidArgument());
  EXPECT_EQ(builder.BuildResponse(0, Span(one)).status(), pw::Status::InvalidArgument());
  // 9 frames at most.
  std::vector<UniquePtr<TxMessage>> held;
  for (int i = 0; i < 9; ++i) held.push_back(std::move(*builder.BuildMessage(0, Span(one), 8)));
  EXPECT_EQ(builder.BuildMessage(0, Span(one), 8).status(), pw::Status::ResourceExhausted());
  EXPECT_TRUE(logs.Contains("No memory left to allocate TxMessage"));
  // Destroying the messages must return their frame buffers too, not just their slots.
  held.clear();
  EXPECT_EQ(pools.frames.buffers_in_use(), 0u);
}

TEST_F(ProtocolTest, ControlMessages) {
  pw::Result<UniquePtr<ControlMessage>> init = control.BuildOffloadEventInitResponse(
      {wcomms_OffloadInitResult_OFFLOAD_INIT_RESULT_UNSPECIFIED, 1, 3});
  ASSERT_TRUE(init.ok());
  const pw::ConstByteSpan init_bytes = (*init)->GetMessage();
  const auto* data = reinterpret_cast<const uint8_t*>(init_bytes.data());
  // No frame header here. 0x0A 0x04 is member 1 with 4 bytes, then field 2 = 1 and field 3 = 3.
  // The result is 0 (unspecified) and so is not written.
  EXPECT_EQ(Bytes(data, data + init_bytes.size()), (Bytes{0x0A, 0x04, 0x10, 0x01, 0x18, 0x03}));

  // The refusal must not use up a slot: `init` holds one of the two, and the next build needs the
  // other.
  EXPECT_EQ(
      control.BuildOffloadEventStatusUpdate({5, wcomms_OffloadStatus_OFFLOAD_STATUS_UNSPECIFIED})
          .status(),
      pw::Status::InvalidArgument());
  pw::Result<UniquePtr<ControlMessage>> status = control.BuildOffloadEventStatusUpdate(
      {0x1234, wcomms_OffloadStatus_OFFLOAD_STATUS_CONNECTED});
  ASSERT_TRUE(status.ok());
  const pw::ConstByteSpan status_bytes = (*status)->GetMessage();
  const auto* sdata = reinterpret_cast<const uint8_t*>(status_bytes.data());
  const std::string text =
      testing::ProtocDecode("OffloadEventMessage", Bytes(sdata, sdata + status_bytes.size()));
  // 0x1234 is 4660 in decimal.
  EXPECT_NE(text.find("session_id: 4660"), std::string::npos) << text;
  EXPECT_NE(text.find("OFFLOAD_STATUS_CONNECTED"), std::string::npos) << text;
  // Two control messages at most.
  EXPECT_EQ(control.BuildOffloadEventStatusUpdate({1, wcomms_OffloadStatus_OFFLOAD_STATUS_ERROR})
                .status(),
            pw::Status::ResourceExhausted());
}

TEST_F(ProtocolTest, EndpointListsInRegistryOrderAndTooLongIdsFail) {
  RemoteEndpointRegistry remotes(pools.remote_endpoints);
  ASSERT_EQ(remotes.RegisterRemoteEndpoint(0, "/android/echo_service", "com.pkg", "ab12"),
            pw::OkStatus());
  ASSERT_EQ(remotes.RegisterRemoteEndpoint(9, "/android/other", "com.pkg", "ab12"), pw::OkStatus());
  pw::Result<UniquePtr<ControlMessage>> lookup =
      control.BuildOffloadEventEndpointLookupRequest(remotes);
  ASSERT_TRUE(lookup.ok());
  const pw::ConstByteSpan bytes = (*lookup)->GetMessage();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::string text =
      testing::ProtocDecode("OffloadEventMessage", Bytes(data, data + bytes.size()));
  const size_t first = text.find("/android/echo_service");
  const size_t second = text.find("/android/other");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_LT(first, second) << text;
  EXPECT_NE(text.find("id_number: 9"), std::string::npos) << text;
  // Frees the slot, so that the final count of 0 speaks for the failed build alone.
  lookup->reset();

  // 64 characters just fit an EndpointString, so registration succeeds; the limit for encoding is
  // one lower, and the id is refused only when the request is built.
  ASSERT_EQ(remotes.RegisterRemoteEndpoint(3, std::string(64, 'x'), "com.pkg", "ab12"),
            pw::OkStatus());
  EXPECT_EQ(control.BuildOffloadEventEndpointLookupRequest(remotes).status(),
            pw::Status::InvalidArgument());
  EXPECT_TRUE(logs.Contains("Unable to copy id during pb_encode of endpoint"));
  EXPECT_EQ(pools.control_messages.in_use(), 0u);
}

}  // namespace
}  // namespace vek::mf_services::wear_comms_offload
