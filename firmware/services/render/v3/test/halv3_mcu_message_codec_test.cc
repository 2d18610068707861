// The MCU's codec against the application processor's protobuf: envelopes
// the AP writes decode on the MCU, and what the MCU writes parses on the AP.

#include <array>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "halv3_mcu_message.pb.h"
#include "pw_allocator/first_fit.h"
#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"

namespace vek::mf_services::render::v3 {
namespace {

namespace ap = ::display_offload::halv3_mcu_message;

// Checks the MCU's decoder and encoder against the protobuf library, which stands in for the
// application processor. In one direction a test fills a generated message, Decoder() serialises
// it into wire_, and the MCU decoder reads that view. In the other, the encoder writes into a
// caller's buffer and Parse() turns the result back into a generated message. wire_ and out_ are
// reused, so a decoder is good only until the next Decoder() call, while a parsed message keeps
// its own copy. Session requests are parsed with an empty sender, since these tests look only at
// the decoded fields.
rsm::Owned<rsm::platform::MessageSender> NoSender() {
  return rsm::Owned<rsm::platform::MessageSender>(nullptr, rsm::AllocatorDeleter{});
}

// A renderer with one capability.
class ColourInfo final : public rsm::RendererInfo {
 public:
  ColourInfo() : RendererInfo(rsm::RendererType::kTesting, "t1", 512) {}
  pw::span<const Capability> getCapabilities() const override { return caps_; }

 private:
  // The second entry has a null value. The capabilities test expects one capability for this
  // renderer, so an entry without a value must be left out of the message.
  Capability caps_[2] = {{"color", "white"}, {"unset", nullptr}};
};

class CodecTest : public ::testing::Test {
 protected:
  // Decodes an envelope the AP built.
  HalV3McuMessageDecoder Decoder(const ap::Halv3McuMessage& message) {
    wire_ = message.SerializeAsString();
    return HalV3McuMessageDecoder(
        pw::ConstByteSpan(reinterpret_cast<const std::byte*>(wire_.data()), wire_.size()));
  }
  // A failed encoding is recorded as a test failure and yields a default message, so the caller's
  // checks still run without touching a missing result.
  static ap::Halv3McuMessage Parse(pw::Result<pw::ConstByteSpan> encoded) {
    ap::Halv3McuMessage message;
    EXPECT_TRUE(encoded.ok());
    if (encoded.ok()) {
      EXPECT_TRUE(message.ParseFromArray(encoded->data(), static_cast<int>(encoded->size())));
    }
    return message;
  }

  // Small on purpose for the payload test: a 4096-byte piece fits, a 9000-byte one cannot.
  std::array<std::byte, 8192> heap_{};
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  // Exactly one datagram long, so an encoding that succeeds here also fits the link.
  std::array<std::byte, kMaxDataLinkPayload> out_{};
  std::string wire_;
};

TEST_F(CodecTest, RequestRenderSessionDecodesInManagerTerms) {
  ap::Halv3McuMessage message;
  message.set_message_type(ap::REQUEST_RENDER_SESSION);
  message.set_session_id(7);
  ap::RequestRenderSessionParams* params = message.mutable_request_render_session_params();
  params->set_renderer_type(ap::RENDERER_TYPE_TESTING);
  params->set_id(7);
  params->set_z_order(-3);
  params->mutable_bounding_box()->set_bottom(100);
  params->mutable_bounding_box()->set_left(10);
  // The edges arrive as floats and the request holds whole numbers: 110.4 becomes 110, and 20.5
  // becomes 21.
  params->mutable_bounding_box()->set_right(110.4f);
  params->mutable_bounding_box()->set_top(20.5f);
  params->add_authorized_bindings("heart_rate");
  params->add_authorized_bindings("steps");

  HalV3McuMessageDecoder decoder = Decoder(message);
  // One decoder answers three calls in a row, so parsing one field must not use up the envelope
  // for the next.
  EXPECT_EQ(*decoder.ParseMessageType(), Halv3MessageType::REQUEST_RENDER_SESSION);
  EXPECT_EQ(*decoder.ParseSessionId(), 7);
  pw::Result<RenderSessionParams> request = decoder.ParseRenderSessionParams(NoSender(), nullptr);
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->renderer_type, rsm::RendererType::kTesting);
  EXPECT_EQ(request->id, 7);
  EXPECT_EQ(request->z_order, -3);
  EXPECT_EQ(request->bounds.fLeft, 10);
  EXPECT_EQ(request->bounds.fTop, 21);
  EXPECT_EQ(request->bounds.fRight, 110);
  EXPECT_EQ(request->bounds.fBottom, 100);
  ASSERT_TRUE(request->authorized_bindings.has_value());
  // Asserted before the element access below, which would otherwise index past a shorter list.
  ASSERT_EQ(request->authorized_bindings->size(), 2u);
  EXPECT_EQ(std::string((*request->authorized_bindings)[1].data(),
                        (*request->authorized_bindings)[1].size()),
            "steps");
  // No prohibited binding was on the wire, so the optional stays unset instead of holding an empty
  // list.
  EXPECT_FALSE(request->prohibited_bindings.has_value());
}

TEST_F(CodecTest, RendererTypeOutsideOneToFiveIsInvalid) {
  // The values just below and just above the accepted 1 to 5, and a negative one. The cast is
  // needed to put such numbers into the enum field at all.
  for (int wire : {0, 6, -1}) {
    ap::Halv3McuMessage message;
    message.set_message_type(ap::REQUEST_RENDER_SESSION);
    message.mutable_request_render_session_params()->set_renderer_type(
        static_cast<ap::RendererType>(wire));
    message.mutable_request_render_session_params()->set_id(1);
    EXPECT_EQ(Decoder(message).ParseRenderSessionParams(NoSender(), nullptr).status(),
              pw::Status::InvalidArgument())
        << wire;
  }
  ap::Halv3McuMessage brightness;
  brightness.mutable_request_render_session_params()->set_renderer_type(
      ap::RENDERER_TYPE_BRIGHTNESS);
  // This envelope has neither a message type nor an id, and parsing the parameters succeeds
  // without them.
  EXPECT_EQ(Decoder(brightness).ParseRenderSessionParams(NoSender(), nullptr)->renderer_type,
            rsm::RendererType::kBrightness);
}

TEST_F(CodecTest, BindingListsBeyondTheirCapacityAreRefused) {
  ap::Halv3McuMessage message;
  message.mutable_request_render_session_params()->set_renderer_type(ap::RENDERER_TYPE_OSTEL);
  // The `<=` adds kMaxBindings + 1 names, one more than the list can hold.
  for (size_t i = 0; i <= kMaxBindings; ++i) {
    message.mutable_request_render_session_params()->add_prohibited_bindings("b");
  }
  // The whole request is refused. Dropping the surplus would leave a prohibited binding out
  // without anyone noticing.
  EXPECT_EQ(Decoder(message).ParseRenderSessionParams(NoSender(), nullptr).status(),
            pw::Status::ResourceExhausted());
  ap::Halv3McuMessage long_name;
  long_name.mutable_request_render_session_params()->set_renderer_type(ap::RENDERER_TYPE_OSTEL);
  // One name, but a single character over the length limit, so the length is checked apart from
  // the count.
  long_name.mutable_request_render_session_params()->add_authorized_bindings(
      std::string(kMaxBindingLength + 1, 'x'));
  EXPECT_EQ(Decoder(long_name).ParseRenderSessionParams(NoSender(), nullptr).status(),
            pw::Status::ResourceExhausted());
}

TEST_F(CodecTest, AbsentFieldsAndDefaults) {
  ap::Halv3McuMessage empty;
  // A message with no field set serialises to zero bytes, so this decoder works on empty input.
  HalV3McuMessageDecoder decoder = Decoder(empty);
  EXPECT_EQ(*decoder.ParseMessageType(), Halv3MessageType::MESSAGE_TYPE_UNSET);
  EXPECT_EQ(*decoder.ParseSessionId(), 0);
  EXPECT_TRUE(decoder.ParseSetSelectedRenderSessions()->empty());
  // A missing scalar or list reads as its default, but missing parameters are reported as
  // NotFound, so the caller can tell them from parameters that are all zero.
  EXPECT_EQ(decoder.ParseSessionZOrderParams().status(), pw::Status::NotFound());
  EXPECT_EQ(decoder.ParseRenderSessionParams(NoSender(), nullptr).status(), pw::Status::NotFound());

  ap::Halv3McuMessage z_order;
  z_order.set_message_type(ap::SET_SESSION_Z_ORDER);
  // Calling the mutable accessor marks the parameters as present without setting a field in them.
  // That makes the result 0 instead of NotFound.
  z_order.mutable_set_session_z_order_params();
  EXPECT_EQ(*Decoder(z_order).ParseSessionZOrderParams(), 0);
}

TEST_F(CodecTest, SelectedSessionsKeepTheFirstTen) {
  ap::Halv3McuMessage message;
  message.set_message_type(ap::SET_SELECTED_RENDER_SESSIONS);
  // Sends 10, 20 and so on up to 120. The last two, 110 and 120, are dropped while the call still
  // succeeds, unlike the binding lists, where a surplus is an error.
  for (int id = 1; id <= 12; ++id) {
    message.mutable_set_selected_render_sessions_params()->add_session_id(id * 10);
  }
  pw::Result<SelectedSessions> ids = Decoder(message).ParseSetSelectedRenderSessions();
  ASSERT_TRUE(ids.ok());
  ASSERT_EQ(ids->size(), 10u);
  EXPECT_EQ(ids->front(), 10);
  EXPECT_EQ(ids->back(), 100);
}

TEST_F(CodecTest, EligibilityTable) {
  struct Case {
    int wire;
    pw::Status status;
    int32_t value;
  };
  // An accepted wire value decodes to one less: 1 gives 0 and 3 gives 2. 0 and 4 lie just outside
  // the accepted range.
  for (const Case& c : {Case{0, pw::Status::InvalidArgument(), 0}, Case{1, pw::OkStatus(), 0},
                        Case{3, pw::OkStatus(), 2}, Case{4, pw::Status::InvalidArgument(), 0}}) {
    ap::Halv3McuMessage message;
    message.mutable_set_session_eligibility_params()->set_eligibility(
        static_cast<ap::Eligibility>(c.wire));
    pw::Result<int32_t> eligibility = Decoder(message).ParseSessionEligibilityParams();
    EXPECT_EQ(eligibility.status(), c.status) << c.wire;
    // Rows with an error have no value to compare, and reading one from a failed result is not
    // allowed.
    if (eligibility.ok()) {
      EXPECT_EQ(*eligibility, c.value);
    }
  }
}

TEST_F(CodecTest, BoundingBoxReadsEdgesByName) {
  ap::Halv3McuMessage message;
  ap::RectF* box = message.mutable_set_session_bounding_box_params()->mutable_bounding_box();
  // The four edges have different values, so swapping two of them in the decoder would show.
  box->set_bottom(4);
  box->set_left(1);
  box->set_right(3);
  box->set_top(2);
  lumet::SkRect rect = *Decoder(message).ParseSessionBoundingBoxParams();
  EXPECT_EQ(rect.fLeft, 1);
  EXPECT_EQ(rect.fTop, 2);
  EXPECT_EQ(rect.fRight, 3);
  EXPECT_EQ(rect.fBottom, 4);
  // Halves round up, towards positive infinity: -0.5 gives 0, -1.5 gives -1 and 2.5 gives 3, while
  // 3.49 stays below the half and gives 3.
  lumet::SkIRect rounded = RoundRect({-0.5f, -1.5f, 2.5f, 3.49f});
  EXPECT_EQ(rounded.fLeft, 0);
  EXPECT_EQ(rounded.fTop, -1);
  EXPECT_EQ(rounded.fRight, 3);
  EXPECT_EQ(rounded.fBottom, 3);
  // Values beyond the int32 range are clamped to its ends. A plain cast of 1e20 to an integer
  // would be undefined behaviour in C++.
  EXPECT_EQ(RoundRect({1e20f, -1e20f, 0, 0}).fLeft, INT32_MAX);
  EXPECT_EQ(RoundRect({1e20f, -1e20f, 0, 0}).fTop, INT32_MIN);
}

TEST_F(CodecTest, LocaleDigitsBeyondTenAreInvalid) {
  ap::Halv3McuMessage message;
  ap::SetLocaleConfigParams* locale = message.mutable_set_locale_config_params();
  locale->set_decimal_separator(',');
  locale->set_group_size_primary(3);
  // Fills all ten places, so the last one, index 9, must hold 0x660 + 9 = 0x669.
  for (int d = 0; d < 10; ++d) locale->add_digits(0x660 + d);
  pw::Result<LocaleConfig> config = Decoder(message).ParseLocaleConfigParams();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->decimal_separator, uint32_t{','});
  EXPECT_EQ(config->group_size_primary, 3);
  EXPECT_EQ(config->digits[9], 0x669u);
  // An eleventh digit on the same message turns the whole config into an error; it is not cut back
  // to ten.
  locale->add_digits(0x66a);
  EXPECT_EQ(Decoder(message).ParseLocaleConfigParams().status(), pw::Status::InvalidArgument());
}

TEST_F(CodecTest, SessionMessagePiecesAreCopiedFromTheAllocator) {
  ap::Halv3McuMessage header;
  header.set_message_type(ap::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  header.set_session_id(4);
  header.mutable_render_session_data_header()->set_header("HDR");
  // More than the 8192-byte heap. The header still parses, so the decoder only reports the
  // announced size and reserves no room for it.
  header.mutable_render_session_data_header()->set_payload_size(10000);
  pw::Result<RenderSessionMessageHeader> parsed =
      Decoder(header).ParseRenderSessionMessageHeader(allocator_);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->payload_size, 10000);
  ASSERT_EQ(parsed->header.size(), 3u);
  EXPECT_EQ(std::memcmp(parsed->header.data(), "HDR", 3), 0);

  ap::Halv3McuMessage payload;
  // Allocated while the header's copy is still held, so both have to fit the heap together.
  payload.mutable_render_session_data_payload()->set_payload(std::string(4096, 'p'));
  pw::Result<OwnedBuffer> piece = Decoder(payload).ParseRenderSessionMessagePayload(allocator_);
  ASSERT_TRUE(piece.ok());
  EXPECT_EQ(piece->size(), 4096u);
  // A piece larger than the allocator's room is refused, not truncated.
  payload.mutable_render_session_data_payload()->set_payload(std::string(9000, 'p'));
  EXPECT_EQ(Decoder(payload).ParseRenderSessionMessagePayload(allocator_).status(),
            pw::Status::ResourceExhausted());
}

TEST_F(CodecTest, DamagedEnvelopeIsDataLoss) {
  // Field 5, length 40, only two bytes follow.
  const std::array<std::byte, 4> damaged = {std::byte{0x2a}, std::byte{40}, std::byte{1},
                                            std::byte{2}};
  HalV3McuMessageDecoder decoder(damaged);
  EXPECT_EQ(decoder.ParseRenderSessionParams(NoSender(), nullptr).status(), pw::Status::DataLoss());
  // The type field is absent here too, but damage must not pass for absence, which would give
  // MESSAGE_TYPE_UNSET without an error.
  EXPECT_FALSE(decoder.ParseMessageType().ok());
}

TEST_F(CodecTest, RequestResponseCarriesTheWireRendererType) {
  ap::Halv3McuMessage message = Parse(HalV3McuMessageEncoder::EncodeRequestRenderSessionResponse(
      17, rsm::RendererType::kTesting, "1.0", pb::Status::SUCCESS, 1024, out_));
  EXPECT_EQ(message.message_type(), ap::REQUEST_RENDER_SESSION_RESPONSE);
  EXPECT_EQ(message.session_id(), 17);
  const ap::RequestRenderSessionResponse& response = message.request_render_session_response();
  EXPECT_EQ(response.status(), ap::SUCCESS);
  // The id appears twice, in the envelope and in the response itself, and the encoder fills both
  // from one argument.
  EXPECT_EQ(response.session_id(), 17);
  EXPECT_EQ(response.renderer_info().renderer_type(), ap::RENDERER_TYPE_TESTING);
  EXPECT_EQ(response.renderer_info().version(), "1.0");
  EXPECT_EQ(response.renderer_info().maximum_header_size_bytes(), 1024);

  // A failed request has no renderer to describe: with no type and a null version, the renderer
  // info is left out entirely, not sent empty.
  ap::Halv3McuMessage failed = Parse(HalV3McuMessageEncoder::EncodeRequestRenderSessionResponse(
      3, std::nullopt, nullptr, pb::Status::FAILURE_UNKNOWN, 0, out_));
  EXPECT_EQ(failed.request_render_session_response().status(), ap::FAILURE_UNKNOWN);
  EXPECT_FALSE(failed.request_render_session_response().has_renderer_info());
}

TEST_F(CodecTest, CapabilitiesListEveryRenderer) {
  ColourInfo testing;
  rsm::RendererInfo brightness(rsm::RendererType::kBrightness, "b1", 0);
  rsm::RendererInfo ostel(rsm::RendererType::kOstel, "o1", 2048);
  // Declared after the first three infos, whose addresses it is given, so they outlive it.
  rsm::DisplayOffloadCapabilities caps_in(true);
  caps_in.setRendererInfo(&testing);
  caps_in.setRendererInfo(&brightness);
  caps_in.setRendererInfo(&ostel);
  rsm::RendererInfo second_testing(rsm::RendererType::kTesting, "t2", 1);
  caps_in.setRendererInfo(&second_testing);  // the first of a type wins
  caps_in.setSupportedSystemFeatures(1);
  ap::Halv3McuMessage message =
      Parse(HalV3McuMessageEncoder::EncodeGetCapabilitiesResponse(caps_in, out_));
  EXPECT_EQ(message.message_type(), ap::GET_CAPABILITIES_RESPONSE);
  const ap::DisplayOffloadCapabilities& caps = message.capabilities();
  EXPECT_TRUE(caps.enabled());
  EXPECT_EQ(caps.supported_system_features(), 1);
  ASSERT_EQ(caps.supported_renderers_size(), 3);
  // The list does not follow the order of the calls above, where testing came first and ostel
  // last.
  EXPECT_EQ(caps.supported_renderers(0).renderer_type(), ap::RENDERER_TYPE_OSTEL);
  EXPECT_EQ(caps.supported_renderers(1).renderer_type(), ap::RENDERER_TYPE_TESTING);
  // "t1" and the limit of 512 below show that the first testing renderer was kept; the second had
  // "t2" and 1.
  EXPECT_EQ(caps.supported_renderers(1).version(), "t1");
  ASSERT_EQ(caps.supported_renderers(1).capabilities_size(), 1);
  EXPECT_EQ(caps.supported_renderers(1).capabilities(0).value(), "white");
  EXPECT_EQ(caps.supported_renderers(1).maximum_header_size_bytes(), 512);
  EXPECT_EQ(caps.supported_renderers(2).renderer_type(), ap::RENDERER_TYPE_BRIGHTNESS);
  // The same capabilities under another message type. Reusing out_ is fine, since `message` was
  // parsed into its own storage.
  EXPECT_EQ(Parse(HalV3McuMessageEncoder::EncodeCapabilitiesChangedResponse(caps_in, out_))
                .message_type(),
            ap::CAPABILITIES_CHANGED);
}

TEST_F(CodecTest, SessionMessagesAndFailureReports) {
  ap::Halv3McuMessage header = Parse(HalV3McuMessageEncoder::EncodeRenderSessionMessageDataHeader(
      5, pw::as_bytes(pw::span("ab", 2)), 0, out_));
  EXPECT_EQ(header.message_type(), ap::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER);
  EXPECT_EQ(header.render_session_data_header().header(), "ab");
  EXPECT_EQ(header.render_session_data_header().payload_size(), 0);

  // The largest piece fits one datagram whatever the session id.
  std::array<std::byte, kMaxPayloadPieceBytes> piece{};
  ap::Halv3McuMessage payload =
      Parse(HalV3McuMessageEncoder::EncodeRenderSessionMessageDataPayload(-1, piece, out_));
  EXPECT_EQ(payload.render_session_data_payload().payload().size(), kMaxPayloadPieceBytes);

  // Exactly the minimum size, so the encoding must succeed with no byte to spare; one byte less is
  // refused below for the same message.
  std::array<std::byte, kMinSessionFailedBuffer> report{};
  ap::Halv3McuMessage failed =
      Parse(HalV3McuMessageEncoder::EncodeSessionFailedParams(9, -2, "boom", report));
  EXPECT_EQ(failed.message_type(), ap::SESSION_FAILED);
  EXPECT_EQ(failed.session_failed_params().reason(), -2);
  EXPECT_EQ(failed.session_failed_params().message_string(), "boom");
  EXPECT_EQ(HalV3McuMessageEncoder::EncodeSessionFailedParams(
                9, -2, "boom", pw::ByteSpan(report).first(kMinSessionFailedBuffer - 1))
                .status(),
            pw::Status::ResourceExhausted());
  // A text of 60 characters is too long for this buffer, and the encoder reports failure instead
  // of sending a shortened one.
  EXPECT_FALSE(
      HalV3McuMessageEncoder::EncodeSessionFailedParams(9, -2, std::string(60, 'x'), report).ok());

  ap::Halv3McuMessage stats = Parse(HalV3McuMessageEncoder::EncodeOffloadCycleStatsErrorResponse(
      pb::McuErrorCode::NO_DATA, out_));
  EXPECT_EQ(stats.get_offload_cycle_stats_response().error_code(), ap::NO_DATA);

  // A diagnostics answer fits the result plus the overhead, with the largest
  // request id and a result whose length takes three bytes.
  const std::string result(20000, 'r');
  // Sized to the last byte, so the overhead constant has to cover the worst case. A two-byte
  // length ends at 16383, which is why 20000 takes three.
  std::string room(result.size() + HalV3McuMessageEncoder::kDiagnosticResponseOverhead, '\0');
  pw::ByteSpan buffer(reinterpret_cast<std::byte*>(room.data()), room.size());
  ap::Halv3McuMessage diagnostic =
      Parse(HalV3McuMessageEncoder::EncodeRenderSessionDiagnosticResponse(
          0xFFFFFFFFu, pw::as_bytes(pw::span(result.data(), result.size())), buffer));
  EXPECT_EQ(diagnostic.message_type(), ap::RENDER_SESSION_DIAGNOSTIC_RESPONSE);
  EXPECT_EQ(diagnostic.render_session_diagnostic_data().diagnostic_request_id(), 0xFFFFFFFFu);
  EXPECT_EQ(diagnostic.render_session_diagnostic_data().serialized_diagnostic_message(), result);
  EXPECT_EQ(
      HalV3McuMessageEncoder::EncodeRenderSessionDiagnosticResponse(
          1, pw::as_bytes(pw::span(result.data(), result.size())), buffer.first(buffer.size() - 1))
          .status(),
      pw::Status::ResourceExhausted());
}

}  // namespace
}  // namespace vek::mf_services::render::v3
