// The binary animation's writer and record layouts.
#include <gtest/gtest.h>

#include "lottie/binary_format.h"

namespace lottie {
namespace {

// Five bytes take up 8 in the data, yet the range still reports 5, so a reader sees the true
// length. The next append therefore starts at offset 8.
TEST(LottieFormat, AppendPadsToFourAndKeepsTheCount) {
  BinarySerializer s;
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  BinarySerializer::Range r = s.Append(five, five + 5, 5);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(r.count, 5u);
  ASSERT_EQ(s.data().size(), 8u);
  EXPECT_EQ(s.data()[5], 0);
  EXPECT_EQ(s.data()[7], 0);
  EXPECT_EQ(s.Append(std::vector<uint8_t>{9}).offset, 8u);
}

// The range points at the entries, which follow the records: 100 + 56 = 156. An entry's first word
// is its record's offset, so the second entry, one slot further on, holds 100, where the path
// record begins.
TEST(LottieFormat, ElementListIsRecordsThenEntries) {
  BinarySerializer s;
  std::vector<Element> list{Element(kFillStyle), Element(kPathShape)};
  BinarySerializer::Range r = s.Append(list);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.offset, 100u + 56u);  // fill 100 bytes, path 56
  Slot first;
  memcpy(first.bytes, s.data().data() + r.offset, kSlotSize);
  EXPECT_EQ(first.kind(), kSlotKeyframes);
  EXPECT_EQ(first.offset(), 0u);
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(Load<uint32_t>(s.data().data() + r.offset + kSlotSize), 100u);
  EXPECT_EQ(Load<uint32_t>(s.data().data() + 100), static_cast<uint32_t>(kPathShape));
}

// The sizes fix the stored layout. Kinds 0, 12 and 20 are expected to have no record, shown by
// size 0.
TEST(LottieFormat, RecordSizesByKind) {
  const std::pair<uint32_t, size_t> sizes[] = {{1, 328},  {3, 364}, {6, 304},  {9, 348},
                                               {10, 56},  {12, 0},  {15, 396}, {17, 148},
                                               {19, 420}, {20, 0},  {0, 0}};
  for (const auto& [kind, size] : sizes) EXPECT_EQ(ElementSize(kind), size) << kind;
}

// The value starts at byte 16, behind the four easing floats. Two ints take it to 24, where start,
// end and the two flags follow.
TEST(LottieFormat, KeyFrameRecordLayout) {
  KeyFrame<Coordinate> k;
  k.in_x = 1;
  k.out_y = 2;
  k.value = Coordinate{-3, 4};
  k.start = 10;
  k.end = 20;
  k.interpolate = true;
  k.has_value = true;
  uint8_t bytes[KeyFrameRecordSize<Coordinate>()];
  k.Encode(bytes);
  EXPECT_EQ(Load<int32_t>(bytes + 16), -3);
  EXPECT_EQ(Load<int32_t>(bytes + 24), 10);
  EXPECT_EQ(Load<int32_t>(bytes + 28), 20);
  EXPECT_EQ(bytes[32], 1);
  EXPECT_EQ(bytes[33], 1);
  KeyFrame<Coordinate> back = KeyFrame<Coordinate>::Decode(bytes);
  EXPECT_EQ(back.value.y, 4);
  EXPECT_EQ(back.out_y, 2);
  // A gradient's 41 value bytes are padded to 44.
  KeyFrame<GradientArray> g;
  // With the value padded, start lands at 16 + 44 = 60.
  g.start = 7;
  uint8_t gb[72];
  g.Encode(gb);
  EXPECT_EQ(Load<int32_t>(gb + 60), 7);
}

}  // namespace
}  // namespace lottie
