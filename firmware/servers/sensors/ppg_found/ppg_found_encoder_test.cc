/*
 * Checks encoded records from the reader's side: a test builds a record, encodes it and compares
 * the text that protoc prints for the bytes, or looks at the returned state where there is nothing
 * to decode. The fixture keeps one encoder for a whole test, so successive calls share its PPG
 * split state. Its buffer is filled with a pattern that reveals any write by a refused call.
 * Decoding needs protoc, the schema and a writable directory at the paths the build defines.
 */
#include "vek/sensors/ppg_found/ppg_found_encoder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "gtest/gtest.h"

namespace vek::sensors::ppg_found {
namespace {

using State = PpgFoundEncoder::State;

// The text form of one encoded message, decoded by protoc against the
// schema the application processor reads. The message goes through a file
// of this process and test, as ctest runs the cases in parallel.
std::string Decode(pw::ConstByteSpan bytes) {
  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/ppg_found_message_" +
                           std::to_string(getpid()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pb";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before protoc opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string command = std::string(VEK_PROTOC) + " -I" + PPG_FOUND_PROTO_DIR +
                              " --decode=tarvix_device_algorithms_ppg_found.PpgFoundBatch" +
                              " ppg_found_batch.proto < " + path;
  // popen runs the command through a shell, which the input redirection needs.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string text;
  char chunk[1024];
  // Reads to the end of the output before pclose, so protoc is not held up by a full pipe.
  for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) text.append(chunk, n);
  const int exit_code = pclose(pipe);
  std::remove(path.c_str());
  // Failures come back as text, so the caller's comparison fails and shows the reason.
  if (exit_code != 0) return "protoc failed: " + text;
  return text;
}

class PpgFoundEncoderTest : public ::testing::Test {
 protected:
  PpgFoundEncoder::Result Encode(const PpgFoundData& data) {
    // Refilled before each call, so that BufferUntouched speaks of the latest call alone.
    buffer_.fill(std::byte{0xAA});
    return encoder_.Encode(data, buffer_);
  }
  bool BufferUntouched() const {
    for (std::byte b : buffer_) {
      if (b != std::byte{0xAA}) return false;
    }
    return true;
  }

  PpgFoundEncoder encoder_;
  std::array<std::byte, 1024> buffer_{};
};

TEST_F(PpgFoundEncoderTest, OneSampleCarriesAbsoluteValuesAndZeroDeltas) {
  AccelBatch batch;
  batch.num_samples = 1;
  batch.samples[0] = {123456789, 100, -5, 7};
  const auto result = Encode(PpgFoundData::Accel(batch));
  ASSERT_EQ(result.state, State::kComplete);
  EXPECT_EQ(result.bytes.data(), buffer_.data()) << "written from the buffer's first byte";
  // Zero fields are not printed: base delta and element delta are 0.
  EXPECT_EQ(Decode(result.bytes),
            "accel_samples {\n"
            "  base_timestamp_nanos: 123456789\n"
            "  samples {\n"
            "    x: 100\n"
            "    y: -5\n"
            "    z: 7\n"
            "  }\n"
            "}\n");
}

// Steps of 10 and 15 give base 10 and deltas 0 and 5. From -32768 to 32767 y changes by 65535,
// which shows that differences are not cut to 16 bits. The start time of 0 is absent from the
// text, like the other zero values.
TEST_F(PpgFoundEncoderTest, MotionBatchIsDeltaCodedAgainstTheSmallestStep) {
  GyroBatch batch;
  batch.num_samples = 3;
  batch.samples[0] = {0, 100, -32768, 0};
  batch.samples[1] = {10, -100, 32767, 0};
  batch.samples[2] = {25, -100, 32767, 1};
  const auto result = Encode(PpgFoundData::Gyro(batch));
  ASSERT_EQ(result.state, State::kComplete);
  EXPECT_EQ(Decode(result.bytes),
            "gyro_samples {\n"
            "  base_delta_timestamp_nanos: 10\n"
            "  samples {\n"
            "    x: 100\n"
            "    y: -32768\n"
            "  }\n"
            "  samples {\n"
            "    x: -200\n"
            "    y: 65535\n"
            "  }\n"
            "  samples {\n"
            "    delta_timestamp_nanos: 5\n"
            "    z: 1\n"
            "  }\n"
            "}\n");
}

TEST_F(PpgFoundEncoderTest, PpgBatchBecomesOneMessagePerChannelGroup) {
  PpgBatch batch;
  batch.num_samples = 2;
  batch.samples[0] = {1000, {10, 20, 30, 40, 50, 1048575}};
  // Against the first sample this covers a rise of 1, a fall of 2, three unchanged channels and a
  // drop of 1048575.
  batch.samples[1] = {1040, {11, 18, 30, 40, 50, 0}};
  const auto data = PpgFoundData::Ppg(batch);
  // Schema numbers of the batch types in sending order, used as indices into kNames: the third
  // message has 5, which is PPG_BATCH_TYPE_GROUP_CH11_12.
  constexpr int kBatchType[] = {1, 2, 5, 6, 3, 4};
  for (size_t g = 0; g < kNumPpgGroups; ++g) {
    EXPECT_EQ(encoder_.next_group(), g);
    // The record stays the same in every round; the encoder's own position selects the group.
    const auto result = Encode(data);
    ASSERT_EQ(result.state, g + 1 < kNumPpgGroups ? State::kMore : State::kComplete) << g;
    const std::string text = Decode(result.bytes);
    EXPECT_NE(text.find("  base_timestamp_nanos: 1000\n  base_delta_timestamp_nanos: 40\n"),
              std::string::npos)
        << text;
    const std::string type = "  batch_type: ";
    const size_t at = text.find(type);
    // Has to end the test when the text is absent, because npos plus a length would wrap in the
    // substr below.
    ASSERT_NE(at, std::string::npos) << text;
    const std::string rest = text.substr(at + type.size());
    // protoc prints the enum's name; its number is in the schema's table.
    static const char* kNames[] = {"PPG_BATCH_TYPE_UNKNOWN",       "PPG_BATCH_TYPE_GROUP_CH4",
                                   "PPG_BATCH_TYPE_GROUP_CH15_16", "PPG_BATCH_TYPE_GROUP_CH13_14",
                                   "PPG_BATCH_TYPE_GROUP_CH19_20", "PPG_BATCH_TYPE_GROUP_CH11_12",
                                   "PPG_BATCH_TYPE_GROUP_CH17_18"};
    EXPECT_EQ(rest.substr(0, rest.find('\n')), kNames[kBatchType[g]]) << g;
    const int64_t first = batch.samples[0].values[g];
    const int64_t second = int64_t{batch.samples[1].values[g]} - first;
    const std::string first_elem =
        first == 0 ? "  samples {\n  }\n"
                   : "  samples {\n    photocurrent: " + std::to_string(first) + "\n  }\n";
    // An unchanged channel has a difference of 0, which protoc leaves out, so its element prints
    // empty.
    const std::string second_elem =
        second == 0 ? "  samples {\n  }\n"
                    : "  samples {\n    photocurrent: " + std::to_string(second) + "\n  }\n";
    // Searched as one string, so the two elements must follow each other directly and in order.
    EXPECT_NE(text.find(first_elem + second_elem), std::string::npos) << g << "\n" << text;
  }
  // After the last group the encoder is back at the start, ready for another batch.
  EXPECT_EQ(encoder_.next_group(), 0u);
}

TEST_F(PpgFoundEncoderTest, ControllerStartAndMetadataWriteEveryFieldZeroExtended) {
  ControllerUpdate update;
  update.timestamp = 77;
  update.channel_index = 12;
  update.led_current = 2.5f;  // operation id: none known, 0xFFFF
  auto result = Encode(PpgFoundData::Controller(update));
  ASSERT_EQ(result.state, State::kComplete);
  EXPECT_EQ(Decode(result.bytes),
            "ppg_controller_update {\n  timestamp_nanos: 77\n  channel_index: 12\n"
            "  operation_id: 65535\n  led_current: 2.5\n}\n");

  result = Encode(PpgFoundData::Start({5000, 0}));
  ASSERT_EQ(result.state, State::kComplete);
  EXPECT_EQ(Decode(result.bytes), "start_signal {\n  timestamp_nanos: 5000\n  version: 0\n}\n")
      << "explicit presence: a zero version is still written";

  Metadata metadata;
  // The largest count must print as 4294967295; a sign-extending conversion would give -1. The
  // zero gyro count is printed too, as these fields have explicit presence.
  metadata.sample_counts = {45, 30, 0, 0xFFFFFFFFu};
  metadata.start = 5000;
  metadata.end = 9000;
  metadata.version = 3;
  metadata.operation_id = 147;
  result = Encode(PpgFoundData::Meta(metadata));
  ASSERT_EQ(result.state, State::kComplete);
  EXPECT_EQ(Decode(result.bytes),
            "metadata {\n  sample_counts {\n    accel: 45\n    ppg: 30\n    gyro: 0\n"
            "    controller: 4294967295\n  }\n  start_timestamp_nanos: 5000\n"
            "  end_timestamp_nanos: 9000\n  version: 3\n  operation_id: 147\n}\n");
}

TEST_F(PpgFoundEncoderTest, BatchesThatCannotBeDeltaCodedAreRefusedAndNothingIsWritten) {
  // This is 2^63, one more than a signed 64-bit delta can carry.
  constexpr uint64_t kBeyond = uint64_t{std::numeric_limits<int64_t>::max()} + 1;
  struct Case {
    const char* name;
    uint32_t num_samples;
    std::vector<uint64_t> timestamps;
  };
  // The two cases without timestamps are refused by their count alone. In the fourth the only step
  // is 2^63, so the base itself is too large. In the fifth the base is 1 and the last step 2^63 +
  // 1, so the base passes and the remainder of 2^63 is what fails.
  const Case cases[] = {
      {"decreasing", 3, {0, 10, 5}},
      {"empty", 0, {}},
      {"more samples than the array", 41, {}},
      {"base delta beyond int64", 2, {0, kBeyond}},
      {"element delta beyond int64", 3, {0, 1, kBeyond + 2}},
  };
  for (const Case& c : cases) {
    AccelBatch accel;
    PpgBatch ppg;
    accel.num_samples = c.num_samples;
    ppg.num_samples = c.num_samples;
    for (size_t i = 0; i < c.timestamps.size(); ++i) {
      accel.samples[i].timestamp = c.timestamps[i];
      ppg.samples[i].timestamp = c.timestamps[i];
    }
    auto result = Encode(PpgFoundData::Accel(accel));
    EXPECT_EQ(result.state, State::kError) << c.name;
    EXPECT_TRUE(result.bytes.empty()) << c.name;
    EXPECT_TRUE(BufferUntouched()) << c.name;
    result = Encode(PpgFoundData::Ppg(ppg));
    EXPECT_EQ(result.state, State::kError) << c.name;
    EXPECT_TRUE(BufferUntouched()) << c.name;
    // A refused PPG batch must leave the encoder at the first group.
    EXPECT_EQ(encoder_.next_group(), 0u) << c.name;
  }
  EXPECT_EQ(Encode(PpgFoundData{}).state, State::kError) << "type code 0";
}

TEST_F(PpgFoundEncoderTest, AMessageThatDoesNotFitIsAnError) {
  AccelBatch batch;
  batch.num_samples = AccelBatch::kMaxNumSamples;
  // The unsigned -i wraps and the cast keeps the low 16 bits, so i = 1 gives y = -700. Changing x
  // and y make the elements take more bytes than zero differences would.
  for (uint32_t i = 0; i < batch.num_samples; ++i) {
    batch.samples[i] = {uint64_t{i} * 20'000'000u, static_cast<int16_t>(i * 800),
                        static_cast<int16_t>(-i * 700), 1};
  }
  std::array<std::byte, 64> small{};
  // Goes to the encoder directly, with a buffer too small for a full batch. The following call
  // with the fixture's buffer shows that the failure does not spoil later encoding.
  EXPECT_EQ(encoder_.Encode(PpgFoundData::Accel(batch), small).state, State::kError);
  const auto result = Encode(PpgFoundData::Accel(batch));
  EXPECT_EQ(result.state, State::kComplete) << "fits the collection's 1024-byte buffer";
}

TEST_F(PpgFoundEncoderTest, APpgBatchLeftUnfinishedIsNotContinuedByAnother) {
  PpgBatch first;
  first.num_samples = 1;
  first.samples[0].timestamp = 100;
  // Leaves the split at the second group, with 100 remembered as its first timestamp.
  ASSERT_EQ(Encode(PpgFoundData::Ppg(first)).state, State::kMore);
  PpgBatch other = first;
  other.samples[0].timestamp = 200;
  // The 200 does not match the remembered 100, so this call is refused and drops the old split.
  // The same record is then accepted as the start of a new one.
  EXPECT_EQ(Encode(PpgFoundData::Ppg(other)).state, State::kError);
  EXPECT_EQ(encoder_.next_group(), 0u);
  EXPECT_EQ(Encode(PpgFoundData::Ppg(other)).state, State::kMore) << "the next record starts anew";
}

}  // namespace
}  // namespace vek::sensors::ppg_found
