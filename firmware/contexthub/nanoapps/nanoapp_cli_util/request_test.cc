// Utility requests: encoded by nanopb from the .proto or by hand, read back
// with the stream decoders generated from the same .proto; malformed
// requests are errors, never fatal.

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_cli_util/request.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace {

using namespace nanoapp_cli_util::pwpb;

// Encodes into at most 512 bytes and fails the calling test if nanopb refuses. The result has to
// be kept in a variable for as long as it is decoded, since the decoders read from these bytes and
// do not own them.
std::vector<std::byte> Encode(const nanoapp_cli_util_Request& request) {
  std::vector<std::byte> bytes(512);
  pb_ostream_t stream = pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(bytes.data()), 512);
  EXPECT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Builds a body byte by byte, for messages that nanopb would not produce.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (int v : values) bytes.push_back(static_cast<std::byte>(v));
  return bytes;
}

// Goes down through the three levels, request, sub-request and token override, with one decoder
// for each. At every level Next() has to succeed before the field is asked for.
TEST(UtilityRequestTest, ReadsTheSensorCompressionTokenOverride) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_sensor_compression_nanoapp_request_tag;
  auto& sub = request.request.sensor_compression_nanoapp_request;
  sub.has_token_override = true;
  sub.token_override.has_iterations = true;
  sub.token_override.iterations = 300;
  // Only the first tokens_count entries are encoded, so three of the eight slots reach the wire.
  sub.token_override.tokens_count = 3;
  sub.token_override.tokens[0] = 5;
  sub.token_override.tokens[1] = -1;
  sub.token_override.tokens[2] = 70000;
  const std::vector<std::byte> body = Encode(request);

  pw::Result<Request::StreamDecoder> decoder = ReadFirstSubRequest(body);
  ASSERT_TRUE(decoder.ok());
  ASSERT_EQ(decoder->Field().value(), Request::Fields::kSensorCompressionNanoappRequest);
  auto compression = decoder->GetSensorCompressionNanoappRequestDecoder();
  ASSERT_TRUE(compression.ok());
  ASSERT_TRUE(compression->Next().ok());
  ASSERT_EQ(compression->Field().value(), SensorCompressionNanoappRequest::Fields::kTokenOverride);
  auto override_decoder = compression->GetTokenOverrideDecoder();
  ASSERT_TRUE(override_decoder.ok());
  int32_t iterations = 0;
  std::vector<int32_t> tokens;
  // The loop accepts the iterations and the tokens in either order, and the checks after it fail
  // if one of them never came.
  while (override_decoder->Next().ok()) {
    switch (override_decoder->Field().value()) {
      case SensorCompressionNanoappRequest::TokenOverride::Fields::kIterations:
        iterations = override_decoder->ReadIterations().value();
        break;
      case SensorCompressionNanoappRequest::TokenOverride::Fields::kTokens: {
        int32_t out[8];
        pw::StatusWithSize read = override_decoder->ReadTokens(out);
        ASSERT_TRUE(read.ok());
        // size() is the number of tokens read, here 3, so the unused rest of out is not compared.
        tokens.assign(out, out + read.size());
        // Two slots cannot take three tokens, and the reader must report that rather than hand
        // back a shortened list.
        int32_t small[2];
        EXPECT_EQ(override_decoder->ReadTokens(small).status(), pw::Status::ResourceExhausted());
        break;
      }
    }
  }
  EXPECT_EQ(iterations, 300);
  EXPECT_EQ(tokens, (std::vector<int32_t>{5, -1, 70000}));
}

// Takes three sub-requests through the same request and decoder variables. Each encoded body gets
// its own variable, because the decoder still points into it after the assignment.
TEST(UtilityRequestTest, ReadsNestedMessagesOfEachNanoapp) {
  // Smart wake: a scheduled alarm and overridden probabilities.
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_smart_wake_nanoapp_request_tag;
  auto& wake = request.request.smart_wake_nanoapp_request;
  wake.has_schedule_alarm = true;
  wake.schedule_alarm.has_time_until_alarm_ns = true;
  // 1,800,000,000,000 ns is 1,800 s, or 30 minutes, a value that needs more than 32 bits.
  wake.schedule_alarm.time_until_alarm_ns = 1'800'000'000'000;
  wake.has_override_probs = true;
  wake.override_probs.has_deep_sleep_probability = true;
  wake.override_probs.deep_sleep_probability = 0.75f;
  const std::vector<std::byte> body = Encode(request);
  auto decoder = ReadFirstSubRequest(body);
  ASSERT_TRUE(decoder.ok());
  auto smart_wake = decoder->GetSmartWakeNanoappRequestDecoder();
  ASSERT_TRUE(smart_wake.ok());
  // The start alarm is absent, so the first Next() must land on the scheduled alarm and the one
  // further down on the probabilities. The field numbers are not compared here, so the test
  // depends on that order.
  ASSERT_TRUE(smart_wake->Next().ok());
  auto alarm = smart_wake->GetScheduleAlarmDecoder();
  ASSERT_TRUE(alarm.ok() && alarm->Next().ok());
  EXPECT_EQ(alarm->ReadTimeUntilAlarmNs().value(), 1'800'000'000'000);
  ASSERT_TRUE(smart_wake->Next().ok());
  auto probs = smart_wake->GetOverrideProbsDecoder();
  ASSERT_TRUE(probs.ok() && probs->Next().ok());
  // 0.75 is exact in binary floating point, so comparing for equality is sound.
  EXPECT_EQ(probs->ReadDeepSleepProbability().value(), 0.75f);

  // Breathing quality: a whole loop-back record.
  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_isbn_nanoapp_request_tag;
  auto& isbn = request.request.isbn_nanoapp_request;
  isbn.has_loop_back_data = true;
  // Flag and value pairs in declaration order: -5, -7, false and true.
  isbn.loop_back_data = {true, -5, true, -7, true, false, true, true};
  const std::vector<std::byte> isbn_body = Encode(request);
  decoder = ReadFirstSubRequest(isbn_body);
  auto isbn_decoder = decoder->GetIsbnNanoappRequestDecoder();
  ASSERT_TRUE(isbn_decoder->Next().ok());
  auto data_decoder = isbn_decoder->GetLoopBackDataDecoder();
  IsbnNanoappRequest::Data::Message data;
  ASSERT_TRUE(data_decoder->Read(data).ok());
  EXPECT_EQ(data.value_1, -5);
  EXPECT_EQ(data.value_2, -7);
  // This flag was encoded as present with the value false.
  EXPECT_EQ(data.flag_1, false);
  EXPECT_EQ(data.flag_2, true);

  // PPG foundation: the configuration travels as bytes.
  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_ppg_found_nanoapp_request_tag;
  auto& ppg = request.request.ppg_found_nanoapp_request;
  ppg.has_configuration = true;
  ppg.configuration.has_ppg_foundation_config = true;
  // The length is set by hand and must match the three bytes copied below; the size check at the
  // end of the test compares against it.
  ppg.configuration.ppg_foundation_config.size = 3;
  std::memcpy(ppg.configuration.ppg_foundation_config.bytes, "\x08\x01\x10", 3);
  ppg.configuration.has_value = true;
  ppg.configuration.value = 9;
  const std::vector<std::byte> ppg_body = Encode(request);
  decoder = ReadFirstSubRequest(ppg_body);
  auto ppg_decoder = decoder->GetPpgFoundNanoappRequestDecoder();
  ASSERT_TRUE(ppg_decoder->Next().ok());
  auto configuration = ppg_decoder->GetConfigurationDecoder();
  PpgFoundNanoappRequest::Configuration::Message message;
  ASSERT_TRUE(configuration->Read(message).ok());
  ASSERT_TRUE(message.ppg_foundation_config.has_value());
  EXPECT_EQ(message.ppg_foundation_config->size(), 3u);
  EXPECT_EQ(message.value, 9u);
}

// Uses the same values as the token override test, but reads them with one Read() into nested
// structs, where presence shows as has_value().
TEST(UtilityRequestTest, WholeRequestsReadIntoTheirStructs) {
  nanoapp_cli_util_Request encoded = nanoapp_cli_util_Request_init_zero;
  encoded.which_request = nanoapp_cli_util_Request_sensor_compression_nanoapp_request_tag;
  auto& sub = encoded.request.sensor_compression_nanoapp_request;
  sub.has_token_override = true;
  sub.token_override.has_iterations = true;
  sub.token_override.iterations = 300;
  sub.token_override.tokens_count = 3;
  sub.token_override.tokens[0] = 5;
  sub.token_override.tokens[1] = -1;
  sub.token_override.tokens[2] = 70000;
  const std::vector<std::byte> body = Encode(encoded);
  Request::Message request;
  ASSERT_EQ(Request::StreamDecoder(body).Read(request), pw::OkStatus());
  ASSERT_TRUE(request.sensor_compression_nanoapp_request.has_value());
  // Only the sub-request that was encoded may be set; the others have to stay empty.
  EXPECT_FALSE(request.smart_wake_nanoapp_request.has_value());
  const auto& token_override = request.sensor_compression_nanoapp_request->token_override;
  ASSERT_TRUE(token_override.has_value());
  EXPECT_EQ(token_override->iterations, 300);
  EXPECT_EQ(std::vector<int32_t>(token_override->tokens.begin(), token_override->tokens.end()),
            (std::vector<int32_t>{5, -1, 70000}));

  // The tokens hold 8, as nanopb's do (one options file): a ninth is refused.
  const std::vector<std::byte> nine =
      Bytes({0xB2, 0x01, 0x0D, 0x1A, 0x0B, 0x12, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Nine tokens are well formed on the wire but exceed the struct's capacity, so Read() must fail
  // with ResourceExhausted and not drop the ninth silently.
  Request::Message too_many;
  EXPECT_EQ(Request::StreamDecoder(nine).Read(too_many), pw::Status::ResourceExhausted());
}

// ReadFirstSubRequest calls Next() once, so a second sub-request in the same body is neither
// reached nor reported as an error.
TEST(UtilityRequestTest, OnlyTheFirstSubRequestIsLookedAt) {
  // Sensor compression (22) enable, then smart wake (25) after it.
  const std::vector<std::byte> body = Bytes({0xB2, 0x01, 0x02, 0x08, 0x01, 0xCA, 0x01, 0x00});
  auto decoder = ReadFirstSubRequest(body);
  ASSERT_TRUE(decoder.ok());
  EXPECT_EQ(decoder->Field().value(), Request::Fields::kSensorCompressionNanoappRequest);
  auto sub = decoder->GetSensorCompressionNanoappRequestDecoder();
  ASSERT_TRUE(sub->Next().ok());
  // The nested decoder still reads its value although more data follows the sub-request in the
  // body.
  EXPECT_TRUE(sub->ReadEnableFeature().value());
}

// Covers errors at two depths: bodies that fail on the first step, and bodies whose outer field is
// sound while the nested message is not.
TEST(UtilityRequestTest, MalformedRequestsAreDroppedNotFatal) {
  // Has to exist before the first request is read, so that each warning is captured.
  pw::log_host::ScopedCapture logs;
  const std::vector<std::vector<std::byte>> bodies = {
      Bytes({0x80}),              // key cut short
      Bytes({0x00, 0x01}),        // field number 0
      Bytes({0xB2, 0x01, 0x05}),  // length beyond the message
      Bytes({0xB3, 0x01}),        // a group
      Bytes({}),                  // nothing at all
  };
  for (const auto& body : bodies) {
    EXPECT_FALSE(ReadFirstSubRequest(body).ok());
  }
  // Each body must give exactly one warning, five in all. The empty one counts too, although it
  // comes back as NotFound.
  EXPECT_EQ(logs.Count("Dropping malformed utility request"), bodies.size());

  // A reader asked after a failed step returns the error instead of
  // stopping the firmware.
  const std::vector<std::byte> nested_bad = Bytes({0xB2, 0x01, 0x02, 0x08, 0x80});
  auto decoder = ReadFirstSubRequest(nested_bad);
  // The outer step succeeds because the length fits the body. The damage lies inside the
  // sub-request and shows only when the nested decoder is stepped.
  ASSERT_TRUE(decoder.ok());
  auto sub = decoder->GetSensorCompressionNanoappRequestDecoder();
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(sub->Next(), pw::Status::DataLoss());
  EXPECT_FALSE(sub->Field().ok());
  // The failed step is remembered: a reader and a nested decoder both return that same DataLoss,
  // and Field() gives an error instead of a stale number.
  EXPECT_EQ(sub->ReadEnableFeature().status(), pw::Status::DataLoss());
  EXPECT_EQ(sub->GetTokenOverrideDecoder().status(), pw::Status::DataLoss());
  // A reader on a field of the wrong wire type is an error too.
  const std::vector<std::byte> wrong_type = Bytes({0xB2, 0x01, 0x02, 0x0A, 0x00});
  decoder = ReadFirstSubRequest(wrong_type);
  sub = decoder->GetSensorCompressionNanoappRequestDecoder();
  ASSERT_TRUE(sub->Next().ok());
  // The field number is the right one and only the wire type differs. That is told apart from
  // damaged data by FailedPrecondition in place of DataLoss.
  EXPECT_EQ(sub->ReadEnableFeature().status(), pw::Status::FailedPrecondition());
}

// Marks the line between bad input, which returns an error, and a wrong call in the code, which
// stops the program. Callers must therefore compare Field() before they use a reader.
TEST(UtilityRequestDeathTest, AReaderOnAnotherFieldIsTheCallersBug) {
  // The threadsafe style starts the test binary anew for the child process instead of only forking
  // it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::byte> body = Bytes({0xB2, 0x01, 0x02, 0x10, 0x01});  // enable logging
  // The statement runs in the child process, and the pattern is matched against what it prints.
  // The pattern quotes the text of the generated check, so a change to that text fails this test.
  EXPECT_DEATH(
      {
        auto decoder = ReadFirstSubRequest(body);
        auto sub = decoder->GetSensorCompressionNanoappRequestDecoder();
        (void)sub->Next();
        (void)sub->ReadEnableFeature();
      },
      "field_number.value\\(\\) == static_cast<uint32_t>\\(Fields::kEnableFeature\\)");
}

}  // namespace
