/*
 * Writes batches in both layouts and reads them back through the message classes. Samples builds
 * inputs whose values reveal their sample and axis, and the Write helper encodes them into a
 * buffer of exactly the needed size. The tests cover the round trip, the different value limits,
 * the bits shared by time and accuracy, and refused input.
 */
#include "vud/vud_compact_sample_batch.h"

#include <vector>

#include "gtest/gtest.h"

namespace vud {
namespace {

// The entries of `list` point into `values`, which gets its full size up front so that it never
// reallocates under them. A copied Samples would still point into the original.
struct Samples {
  Samples(uint32_t n, uint32_t d) : values(size_t{n} * d) {
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t k = 0; k < d; ++k) values[size_t{i} * d + k] = float(i * 100 + k);
      list.push_back({1000 + i, uint8_t(i % 4), d, &values[size_t{i} * d]});
    }
  }
  std::vector<float> values;
  std::vector<VudCompactSample> list;
};

template <typename Msg>
std::vector<uint8_t> Write(const Samples& s, uint32_t d_in) {
  // Sized with the clamped count, so there is no spare byte; the zero fill also gives the large
  // layout clear reserved bits.
  std::vector<uint8_t> buf(
      Msg::BufferSizeFrom(uint32_t(s.list.size()), Msg::ClampValueCount(d_in)));
  EXPECT_EQ(Msg::Write(s.list.data(), uint32_t(s.list.size()), 0x1234, 77, 9, false, buf.data(),
                       buf.size()),
            kErrNone);
  return buf;
}

TEST(VudCompactSampleBatchTest, TenThreeAxisSamplesBothVariants) {
  Samples s(10, 3);
  auto small = Write<VudCompactSampleBatchMsg>(s, 3);
  auto large = Write<VudCompactLargeSampleBatchMsg>(s, 3);
  // Each record takes 8 + 4 * 3 = 20 bytes, so ten take 200, behind a header of 16 bytes here and
  // 17 in the large layout.
  EXPECT_EQ(small.size(), 216u);
  EXPECT_EQ(large.size(), 217u);
  VudCompactSampleBatchMsg a(small.data(), small.size());
  VudCompactLargeSampleBatchMsg b(large.data(), large.size());
  ASSERT_TRUE(a.valid());
  ASSERT_TRUE(b.valid());
  // The helper writes 0x1234; the getter is expected to give the low byte alone.
  EXPECT_EQ(a.GetSensorType(), 0x34u);
  EXPECT_EQ(b.GetSensorType(), 0x34u);
  EXPECT_EQ(a.GetClientId(), 77u);
  EXPECT_EQ(b.GetSamplingId(), 9u);
  EXPECT_EQ(a.GetSampleCount(), 10u);
  EXPECT_EQ(b.GetDataCount(), 3u);
  float v[3];
  uint64_t t;
  uint8_t acc;
  ASSERT_EQ(b.GetSample(7, &t, &acc, v), kErrNone);
  // Sample 7 has time 1000 + 7, accuracy 7 % 4 = 3 and third value 7 * 100 + 2.
  EXPECT_EQ(t, 1007u);
  EXPECT_EQ(acc, 3);
  EXPECT_EQ(v[2], 702.f);
  EXPECT_EQ(a.GetSample(10, &t, &acc, v), kErrOutOfRange);
  EXPECT_EQ(a.GetSampleTime(-1, &t), kErrOutOfRange);
}

TEST(VudCompactSampleBatchTest, SeventyValuesCutOnlyInCompactHeader) {
  Samples s(2, 70);
  auto small = Write<VudCompactSampleBatchMsg>(s, 70);
  auto large = Write<VudCompactLargeSampleBatchMsg>(s, 70);
  VudCompactSampleBatchMsg a(small.data(), small.size());
  VudCompactLargeSampleBatchMsg b(large.data(), large.size());
  EXPECT_EQ(a.GetDataCount(), 63u);
  EXPECT_EQ(b.GetDataCount(), 70u);
  std::vector<float> v(70);
  uint64_t t;
  uint8_t acc;
  ASSERT_EQ(b.GetSample(1, &t, &acc, v.data()), kErrNone);
  // The last value of sample 1 is 1 * 100 + 69, present only where all 70 values were kept.
  EXPECT_EQ(v[69], 169.f);
}

TEST(VudCompactSampleBatchTest, TimestampKeepsSixtyBitsAndLargeReservedBitsSurvive) {
  float x = 1;
  // Bit 60 is the first one past the stored time, so 5 remains. Accuracy 15 fills all four of its
  // bits and would show up in the time if the two overlapped.
  VudCompactSample s{(uint64_t{1} << 60) + 5, 15, 1, &x};
  std::vector<uint8_t> buf(VudCompactLargeSampleBatchMsg::BufferSizeFrom(1, 1), 0);
  // Has to be set before Write, which reads this byte to carry the upper nibble over.
  buf[16] = 0xa0;  // reserved bits 20-23 of the count field
  ASSERT_EQ(VudCompactLargeSampleBatchMsg::Write(&s, 1, 1, 0, 0, false, buf.data(), buf.size()),
            kErrNone);
  EXPECT_EQ(buf[16] & 0xf0, 0xa0);
  VudCompactLargeSampleBatchMsg m(buf.data(), buf.size());
  uint64_t t;
  uint8_t acc;
  ASSERT_EQ(m.GetSample(0, &t, &acc, &x), kErrNone);
  EXPECT_EQ(t, 5u);
  EXPECT_EQ(acc, 15);
}

TEST(VudCompactSampleBatchTest, ShortOrForeignBuffersGiveNoReport) {
  Samples s(4, 3);
  auto small = Write<VudCompactSampleBatchMsg>(s, 3);
  EXPECT_EQ(VudRawMsgType(small.data(), 3), 0u);
  EXPECT_EQ(VudRawMsgType(small.data(), small.size()), 1u);
  EXPECT_FALSE(VudCompactSampleBatchMsg(small.data(), small.size() - 1).valid());
  EXPECT_FALSE(VudCompactLargeSampleBatchMsg(small.data(), small.size()).valid());
  // Turns the type word from 1 into 3, so the length is still right but the type check refuses it.
  small[0] = 3;
  EXPECT_FALSE(VudCompactSampleBatchMsg(small.data(), small.size()).valid());
  std::vector<uint8_t> tiny(8);
  EXPECT_EQ(
      VudCompactSampleBatchMsg::Write(s.list.data(), 4, 1, 0, 0, false, tiny.data(), tiny.size()),
      kErrBufferTooSmall);
  // The buffer is too short here as well, but the sample count is checked first and decides the
  // error.
  EXPECT_EQ(
      VudCompactSampleBatchMsg::Write(s.list.data(), 0, 1, 0, 0, false, tiny.data(), tiny.size()),
      kErrInvalidArg);
}

}  // namespace
}  // namespace vud
