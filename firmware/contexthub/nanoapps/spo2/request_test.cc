/*
 * Checks both request decoders by encoding real messages with nanopb and decoding the bytes again,
 * so the wire format is covered along with the mapping to signals. The cases cover accepted and
 * refused delivery types, workout requests, the clock offset and the utility commands. Each
 * decoder also gets a few malformed bytes, which must yield nullopt.
 */
#include "spo2/request.h"

#include <gtest/gtest.h>

#include <vector>

#include "hsvq_hal_oem_nighttime_spo2.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"

namespace chre::spo2 {
namespace {

// The buffer is shortened to what was written, so the decoder sees exactly one message. A message
// over 64 bytes fails the expectation here instead of showing up as a puzzling decode result.
std::vector<uint8_t> Encode(const hsvq_hal_oem_nighttime_spo2_Request& r) {
  std::vector<uint8_t> bytes(64);
  pb_ostream_t s = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&s, hsvq_hal_oem_nighttime_spo2_Request_fields, &r));
  bytes.resize(s.bytes_written);
  return bytes;
}

TEST(SpO2RequestTest, DeliveryTypesAndWorkoutsBecomeSignals) {
  struct Case {
    int delivery;  // -1: absent
    std::optional<Signal> signal;
  };
  // 3 lies between accepted numbers and 5 above them, so a range test in place of the exact
  // comparison would fail here.
  const Case cases[] = {{1, Signal::kEnable}, {2, Signal::kEnable}, {4, Signal::kDisable},
                        {3, std::nullopt},    {5, std::nullopt},    {-1, std::nullopt}};
  for (const Case& c : cases) {
    hsvq_hal_oem_nighttime_spo2_Request r = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
    r.which_request = hsvq_hal_oem_nighttime_spo2_Request_request_data_tag;
    // nanopb writes an optional field only when its has flag is set, so for -1 the type is missing
    // from the bytes and the 0 below is never sent.
    r.request.request_data.has_delivery_type = c.delivery >= 0;
    r.request.request_data.delivery_type =
        static_cast<hsvq_hal_DataDeliveryType>(c.delivery < 0 ? 0 : c.delivery);
    const auto got = DecodeSpO2HostRequest(Encode(r));
    // Asserted before the signal is read, since either side may be empty; the delivery number is
    // printed to tell which case failed.
    ASSERT_EQ(got.has_value(), c.signal.has_value()) << c.delivery;
    if (got) {
      EXPECT_EQ(got->signal, *c.signal);
    }
  }
  hsvq_hal_oem_nighttime_spo2_Request r = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
  r.which_request = hsvq_hal_oem_nighttime_spo2_Request_start_workout_tag;
  EXPECT_EQ(DecodeSpO2HostRequest(Encode(r))->signal, Signal::kExerciseStarted);
  r.which_request = hsvq_hal_oem_nighttime_spo2_Request_resume_workout_tag;
  EXPECT_FALSE(DecodeSpO2HostRequest(Encode(r)).has_value());
  r.which_request = hsvq_hal_oem_nighttime_spo2_Request_push_configuration_tag;
  r.request.push_configuration.has_host_boot_timestamp_ns = true;
  r.request.push_configuration.host_boot_timestamp_ns = 42;
  const auto offset = DecodeSpO2HostRequest(Encode(r));
  ASSERT_TRUE(offset.has_value());
  EXPECT_EQ(offset->kind, SpO2Request::Kind::kWallClockOffset);
  EXPECT_EQ(offset->wall_clock_offset_ns, 42u);
  // Every byte has the continuation bit set, so the first field tag never ends and decoding fails.
  const uint8_t garbage[] = {0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(DecodeSpO2HostRequest(garbage).has_value());
}

// Overload for the utility message, with the same 64-byte limit.
std::vector<uint8_t> Encode(const nanoapp_cli_util_Request& r) {
  std::vector<uint8_t> bytes(64);
  pb_ostream_t s = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&s, nanoapp_cli_util_Request_fields, &r));
  bytes.resize(s.bytes_written);
  return bytes;
}

TEST(SpO2RequestTest, UtilityMemberOneEnablesDisablesAndLogsMinutes) {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_spo2_nanoapp_request_tag;
  auto& command = r.request.spo2_nanoapp_request;
  command.which_command = nanoapp_cli_util_SpO2NanoappRequest_enable_tag;
  command.command.enable = true;
  EXPECT_EQ(DecodeSpO2UtilityRequest(Encode(r))->signal, Signal::kEnable);
  command.command.enable = false;
  EXPECT_EQ(DecodeSpO2UtilityRequest(Encode(r))->signal, Signal::kDisable);
  command.which_command = nanoapp_cli_util_SpO2NanoappRequest_minute_logging_tag;
  command.command.minute_logging = true;
  const auto logging = DecodeSpO2UtilityRequest(Encode(r));
  ASSERT_TRUE(logging.has_value());
  EXPECT_EQ(logging->kind, SpO2UtilityRequest::Kind::kMinuteLogging);
  EXPECT_TRUE(logging->minute_logging);
  // With 0 nanopb writes no command, yet the SpO2 member itself is still present, so this passes
  // the tag test and reaches the decoder's default case.
  command.which_command = 0;  // the member without a command
  EXPECT_FALSE(DecodeSpO2UtilityRequest(Encode(r)).has_value());
  nanoapp_cli_util_Request other = nanoapp_cli_util_Request_init_zero;
  other.which_request = nanoapp_cli_util_Request_isbn_nanoapp_request_tag;
  EXPECT_FALSE(DecodeSpO2UtilityRequest(Encode(other)).has_value());
  // Field 1 announces 5 bytes of content but only one follows, so the message is cut short.
  const uint8_t garbage[] = {0x0A, 0x05, 0x08};
  EXPECT_FALSE(DecodeSpO2UtilityRequest(garbage).has_value());
}

}  // namespace
}  // namespace chre::spo2
