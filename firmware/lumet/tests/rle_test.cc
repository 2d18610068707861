#include "lumet/sk_rle.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rle_stream.h"

namespace lumet {
namespace {

using testing::RleStream;

const std::vector<uint8_t> kRed = {0xFF, 0, 0};
const std::vector<uint8_t> kBlue = {0, 0, 0xFF};

std::vector<uint8_t> Append(std::vector<uint8_t> bytes, const std::vector<uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

// A 2 x 2 image in rows 3 pixels apart: the gap column stays untouched and
// a finished row counts its whole length.
TEST(SkRleTest, WrapsAtTheWidthAndCountsWholeRows) {
  const std::vector<uint8_t> stream =
      RleStream(3).Run(3, kRed).Literal({1, 2, 3}).bytes();
  std::vector<uint8_t> dst(2 * 9, 0xEE);
  const SkRLE::DstInfo info{9, 2};
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), &info), 18u);
  const std::vector<uint8_t> expected = {0xFF, 0,    0,    0xFF, 0,    0,    0xEE, 0xEE, 0xEE,
                                         0xFF, 0,    0,    1,    2,    3,    0xEE, 0xEE, 0xEE};
  EXPECT_EQ(dst, expected);
}

TEST(SkRleTest, MalformedStreamsStopWhereTheyBreak) {
  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
    size_t filled;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 0},
      {"run of one", RleStream(3).Run(1, kRed).bytes(), 0},
      {"empty literal group", RleStream(3).Literal(kBlue).Header(0).bytes(), 3},
      {"literal body cut short", Append(RleStream(3).Run(2, kRed).Header(2).bytes(), kBlue), 6},
      {"run body cut short", Append(RleStream(3).Header(SkRLE::kRunFlag | 2).bytes(), {1, 2}), 0},
      {"header cut short", {0x02, 0x00}, 0},
      {"more pixels than fit", RleStream(3).Run(0x7FFFFFFF, kBlue).bytes(), 24},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(24);
    const SkRLE::DstInfo info{12, 4};
    EXPECT_EQ(SkRLE::Decode(c.stream.data(), c.stream.size(), 3, dst.data(), dst.size(), &info),
              c.filled)
        << c.name;
  }
}

TEST(SkRleTest, RefusesUnusableArguments) {
  const std::vector<uint8_t> stream = RleStream(3).Run(2, kRed).bytes();
  std::vector<uint8_t> dst(12);
  const SkRLE::DstInfo narrow{3, 2};  // rows shorter than two pixels
  const SkRLE::DstInfo good{6, 2};
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), &narrow), 0u);
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 0, dst.data(), dst.size(), &good), 0u);
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), nullptr), 0u);
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), &good), 6u);
}

TEST(SkRleTest, TheTestEncoderRoundTrips) {
  std::vector<uint8_t> image;
  for (int i = 0; i < 40; ++i) {
    const uint8_t v = static_cast<uint8_t>(i < 10 ? 7 : i % 3 == 0 ? i : 9);
    image.insert(image.end(), {v, static_cast<uint8_t>(v + 1), 0});
  }
  const std::vector<uint8_t> stream = RleStream::Encode(image, 3);
  std::vector<uint8_t> dst(image.size());
  const SkRLE::DstInfo info{8 * 3, 8};
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), &info),
            image.size());
  EXPECT_EQ(dst, image);
}

}  // namespace
}  // namespace lumet
