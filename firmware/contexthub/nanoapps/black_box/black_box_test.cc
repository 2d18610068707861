// The black box's rings, snapshots and fragments, driven as its nanoapp
// would, with a host that records each message it is handed.

#include "black_box/black_box.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace vek::nanoapps::black_box {
namespace {

struct Message {
  uint32_t type;
  uint16_t endpoint;
  std::vector<uint8_t> bytes;
};

class RecordingHost : public Host {
 public:
  bool Send(uint32_t type, uint16_t endpoint, void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    sent.push_back({type, endpoint, std::vector<uint8_t>(bytes, bytes + size)});
    Free(data);
    return true;
  }
  void* Allocate(size_t size) override {
    if (fail_after == 0) return nullptr;
    if (fail_after > 0) --fail_after;
    ++allocations;
    ++outstanding;
    return std::malloc(size);
  }
  void Free(void* data) override {
    if (data != nullptr) --outstanding;
    std::free(data);
  }
  std::vector<Message> sent;
  int allocations = 0;
  int fail_after = -1;  // allocations that still succeed; -1: all
  int outstanding = 0;
};

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, &bytes[at], sizeof(value));
  return value;
}

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t value : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

class BlackBoxTest : public ::testing::Test {
 protected:
  void Request(uint32_t type, const std::vector<uint8_t>& payload, uint16_t endpoint = 9) {
    recorder_->HandleHostMessage(type, endpoint, payload.data(), payload.size());
  }
  std::vector<Message> Take() { return std::exchange(host_.sent, {}); }

  RecordingHost host_;
  std::unique_ptr<Recorder> recorder_ = std::make_unique<Recorder>(host_);
};

TEST_F(BlackBoxTest, AHundredHertzAccelerometerKeepsEverySecondReading) {
  const float values[3] = {1, 2, 3};
  for (int i = 1; i <= 10; ++i) recorder_->AddThreeAxis(1, i * 10'000'000ull, values);
  EXPECT_EQ(recorder_->write_index(0), 5u);
  const uint8_t* ring = recorder_->ring(0);
  uint32_t first, second;
  std::memcpy(&first, ring, 4);
  std::memcpy(&second, ring + 16, 4);
  EXPECT_EQ(first, 10'000u);  // from 0, in microseconds
  EXPECT_EQ(second, 20'000u);
  float z;
  std::memcpy(&z, ring + 12, 4);
  EXPECT_EQ(z, 3.0f);
}

TEST(BlackBoxTableTest, SensorIndexIsTheFirstRecordOfTheType) {
  EXPECT_EQ(GetSensorIndex(1), 0);
  EXPECT_EQ(GetSensorIndex(8), 6);
  EXPECT_EQ(GetSensorIndex(0xC4), 4);
  EXPECT_EQ(GetSensorIndex(2), -1);
}

// Stored times of the ring's entries, rebuilt from their microsecond
// differences.
std::vector<uint64_t> StoredMs(const Recorder& recorder, size_t sensor) {
  std::vector<uint64_t> times;
  uint64_t us = 0;
  for (uint32_t i = 0; i < recorder.write_index(sensor); ++i) {
    uint32_t delta;
    std::memcpy(&delta, recorder.ring(sensor) + i * kSensors[sensor].entry_size, 4);
    us += delta;
    times.push_back(us / 1000);
  }
  return times;
}

TEST_F(BlackBoxTest, ReadingsKeepTheSensorsSpacingAndRestartAfterAGap) {
  const float values[3] = {0, 0, 1};
  for (uint64_t ms = 1000; ms <= 1050; ms += 10) {
    recorder_->AddThreeAxis(1, ms * 1'000'000, values);
  }
  EXPECT_EQ(StoredMs(*recorder_, 0), (std::vector<uint64_t>{1000, 1020, 1040}));

  // Magnetometer (200 ms): after a 5 s gap the first two readings are both
  // kept, and the spacing then counts from the first of them.
  for (uint64_t ms : {0, 20, 200, 5200, 5220, 5240, 5400, 5420}) {
    recorder_->AddThreeAxis(8, ms * 1'000'000, values);
  }
  EXPECT_EQ(StoredMs(*recorder_, 6), (std::vector<uint64_t>{0, 200, 5200, 5220, 5400}));
}

TEST_F(BlackBoxTest, ADumpIsCutIntoSegmentsWithinTheFreeSlots) {
  std::vector<uint8_t> data(48'000, 0xAB);
  ASSERT_TRUE(recorder_->AddBufferSegment(0, 48'000, 0, data.data(), data.size(), 9));
  EXPECT_EQ(recorder_->fragment_count(0), 13u);
  EXPECT_TRUE(recorder_->AddBufferSegment(0, 48'000, 0, data.data(), 0, 9));
  EXPECT_EQ(recorder_->fragment_count(0), 13u);

  // One slot is left: the next dump fills it and stops there.
  EXPECT_FALSE(recorder_->AddBufferSegment(0, 48'000, 0, data.data(), 2 * kMaxChunkSize, 9));
  EXPECT_EQ(recorder_->fragment_count(0), 14u);
  // Pressure has two slots.
  EXPECT_FALSE(recorder_->AddBufferSegment(2, 48'000, 0, data.data(), data.size(), 9));
  EXPECT_EQ(recorder_->fragment_count(2), 2u);

  Request(kGetFragmentRequest, U32s({0, 100}));
  const auto sent = Take();
  ASSERT_EQ(sent.size(), 14u + 2u + 1u);
  EXPECT_EQ(sent[12].bytes.size(), kFragmentHeaderSize + 168);
  EXPECT_EQ(Get32(sent[12].bytes, 6), 12u * 3986);
  EXPECT_EQ(sent[12].bytes[1], 9);
  EXPECT_EQ(Get32(sent[13].bytes, 10), kMaxChunkSize);
  EXPECT_EQ(host_.outstanding, 0);
}

TEST_F(BlackBoxTest, ADumpWithoutMemoryDiscardsTheSensorsSegments) {
  std::vector<uint8_t> data(3 * kMaxChunkSize);
  ASSERT_TRUE(recorder_->AddBufferSegment(1, 48'000, 0, data.data(), kMaxChunkSize, 1));
  host_.fail_after = 1;
  EXPECT_FALSE(recorder_->AddBufferSegment(1, 48'000, 0, data.data(), data.size(), 1));
  EXPECT_EQ(recorder_->fragment_count(1), 0u);
  EXPECT_EQ(host_.outstanding, 0);
}

TEST_F(BlackBoxTest, TimeDifferencesSaturateAndOnChangeSensorsKeepEveryReading) {
  recorder_->AddFloat(200, 5'000'000'000'000ull, 1.0f);  // 5e9 us after 0
  recorder_->AddFloat(200, 5'000'000'000'001ull, 0.0f);
  recorder_->AddFloat(196, 3'000'000ull, 1.0f);  // milliseconds for type 196
  EXPECT_EQ(recorder_->write_index(3), 2u);
  uint32_t delta;
  std::memcpy(&delta, recorder_->ring(3), 4);
  EXPECT_EQ(delta, 0xFFFFFFFFu);
  std::memcpy(&delta, recorder_->ring(4), 4);
  EXPECT_EQ(delta, 3u);
}

TEST_F(BlackBoxTest, ARepeatedSnapshotIdResendsTheSameReply) {
  Request(kSnapshotRequest, U32s({5}));
  Request(kSnapshotRequest, U32s({5}));
  auto sent = Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, kSnapshotReply);
  EXPECT_EQ(sent[0].endpoint, 9);
  ASSERT_EQ(sent[0].bytes.size(), kSnapshotReplySize);
  EXPECT_EQ(sent[1].bytes, sent[0].bytes);
  // Rings at write index 0: 13 + 13 + 1 + 1 + 1 + 1 + 7 fragments.
  EXPECT_EQ(Get32(sent[0].bytes, 0), 37u);
  EXPECT_EQ(sent[0].bytes[4], 0);          // the first cookie
  EXPECT_EQ(sent[0].bytes[5], 1);          // accelerometer first
  EXPECT_EQ(sent[0].bytes[5 + 6 * 9], 8);  // geomagnetic field last

  // A fragment request ends the id's reply: the same id snapshots again.
  Request(kGetFragmentRequest, U32s({100, 1}));
  Take();
  Request(kSnapshotRequest, U32s({5}));
  sent = Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[4], 1);  // the next cookie

  Request(kSnapshotRequest, {1, 2});
  EXPECT_TRUE(Take().empty());
}

TEST_F(BlackBoxTest, FragmentRequestsSendTheFragmentsThenTheEcho) {
  Request(kSnapshotRequest, {});
  Take();
  EXPECT_EQ(recorder_->fragment_count(0), 13u);

  Request(kGetFragmentRequest, U32s({0, 3}));
  auto sent = Take();
  ASSERT_EQ(sent.size(), 4u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].type, kFragment);
    ASSERT_EQ(sent[i].bytes.size(), kFragmentHeaderSize + kMaxChunkSize);
    EXPECT_EQ(sent[i].bytes[0], 1);                // accelerometer
    EXPECT_EQ(Get32(sent[i].bytes, 2), 48'000u);   // ring size
    EXPECT_EQ(Get32(sent[i].bytes, 6), i * 3986);  // offset
    EXPECT_EQ(Get32(sent[i].bytes, 10), 3986u);    // length
  }
  EXPECT_EQ(sent[3].type, kGetFragmentReply);
  EXPECT_EQ(sent[3].bytes, U32s({0, 3}));

  // A fragment already sent goes out empty.
  Request(kGetFragmentRequest, U32s({1, 1}));
  sent = Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].bytes.empty());
}

TEST_F(BlackBoxTest, AHostCountBeyondTheFragmentsStopsAtTheLast) {
  Request(kSnapshotRequest, {}, kUnspecifiedEndpoint);
  auto sent = Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].endpoint, kBroadcastEndpoint);

  Request(kGetFragmentRequest, U32s({0, 0xFFFFFFFF}));
  sent = Take();
  ASSERT_EQ(sent.size(), 38u);
  // The accelerometer's last fragment holds the ring's tail.
  EXPECT_EQ(Get32(sent[12].bytes, 6), 12u * 3986);
  EXPECT_EQ(Get32(sent[12].bytes, 10), 48'000u - 12 * 3986);
  EXPECT_EQ(sent[36].bytes[0], 8);
  EXPECT_EQ(sent.back().type, kGetFragmentReply);

  // first + count - 1 wraps past 32 bits: only what exists is visited.
  Request(kGetFragmentRequest, U32s({30, 0xFFFFFFF0}));
  EXPECT_EQ(Take().size(), 8u);
  Request(kGetFragmentRequest, U32s({0xFFFFFFFF, 0xFFFFFFFF}));
  EXPECT_EQ(Take().size(), 1u);
  recorder_.reset();
  EXPECT_EQ(host_.outstanding, 0);
}

TEST_F(BlackBoxTest, TheSensorCountAndMalformedRequests) {
  Request(kSensorCountRequest, {});
  Request(kGetFragmentRequest, {1, 2, 3});
  Request(42, {});
  const auto sent = Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, kSensorCountReply);
  EXPECT_EQ(sent[0].bytes, U32s({7}));
}

TEST_F(BlackBoxTest, ASnapshotStartsAtTheOldestEntry) {
  const float values[3] = {0, 0, 0};
  for (int i = 1; i <= 3; ++i) recorder_->AddThreeAxis(8, i * 200'000'000ull, values);
  Request(kSnapshotRequest, {});
  Take();
  // Geomagnetic field (sensor 6): 1,500 entries, write index 3: the tail
  // from entry 3 on (23,952 bytes: 7 fragments), then entries 0-2 (1).
  EXPECT_EQ(recorder_->fragment_count(6), 8u);
  Request(kGetFragmentRequest, U32s({37, 1}));
  const auto sent = Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Get32(sent[0].bytes, 6), 24'000u - 48);
  EXPECT_EQ(Get32(sent[0].bytes, 10), 48u);
  uint32_t delta;
  std::memcpy(&delta, &sent[0].bytes[kFragmentHeaderSize], 4);
  EXPECT_EQ(delta, 200'000u);
}

}  // namespace
}  // namespace vek::nanoapps::black_box
