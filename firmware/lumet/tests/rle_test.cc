/*
 * Checks the run-length decoder and encoder against each other and against streams built
 * independently by RleStream. A stream is a sequence of items, each a 4-byte little-endian header
 * followed by pixels: with the run flag set one pixel stands for the whole count, without it that
 * many literal pixels follow. The decoder tests cover row gaps, broken streams and refused
 * arguments. The encoder tests cover the items chosen, encoding in chunks and the pixel hook. A
 * ResumptionContext carries the position from one encoder call to the next, so chunks have to be
 * requested in order with the same context and joined in that order.
 */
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

// Takes the first vector by value, so shared constants such as kA stay unchanged and calls can be
// nested.
std::vector<uint8_t> Append(std::vector<uint8_t> bytes, const std::vector<uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

// A 2 x 2 image in rows 3 pixels apart: the gap column stays untouched and
// a finished row counts its whole length.
TEST(SkRleTest, WrapsAtTheWidthAndCountsWholeRows) {
  const std::vector<uint8_t> stream = RleStream(3).Run(3, kRed).Literal({1, 2, 3}).bytes();
  // The filler byte shows up any write into the gap between rows.
  std::vector<uint8_t> dst(2 * 9, 0xEE);
  // Nine bytes from row to row but only two pixels, six bytes, in use. The run of three therefore
  // fills the first row and continues at the start of the second.
  const SkRLE::DstInfo info{9, 2};
  // Two finished rows count 2 * 9 = 18 bytes although only 12 are written.
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), &info), 18u);
  const std::vector<uint8_t> expected = {0xFF, 0, 0, 0xFF, 0, 0, 0xEE, 0xEE, 0xEE,
                                         0xFF, 0, 0, 1,    2, 3, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(dst, expected);
}

TEST(SkRleTest, MalformedStreamsStopWhereTheyBreak) {
  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
    size_t filled;
  };
  // The last number is how many bytes are filled before decoding stops. Whole items before the
  // break count, while a broken item adds nothing: a run of two red pixels gives 6, and the cut
  // literal group behind it leaves it at 6. A count too large for the target is different, as it
  // fills all 24 bytes and stops there.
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
  // The same stream with usable arguments gives 2 * 3 = 6 bytes, so the zeros above come from the
  // arguments and not from the stream.
  EXPECT_EQ(SkRLE::Decode(stream.data(), stream.size(), 3, dst.data(), dst.size(), &good), 6u);
}

TEST(SkRleTest, TheTestEncoderRoundTrips) {
  std::vector<uint8_t> image;
  for (int i = 0; i < 40; ++i) {
    // Ten equal pixels come first, a run that crosses the end of the first 8-pixel row. After them
    // pairs of 9s alternate with single pixels such as 12 and 15, so runs and literal groups take
    // turns, and the stream ends on a literal.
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

// The encoder's side: `pixels` (row-major, `width` pixels a row) as one
// image of 3-byte pixels, encoded whole.
struct Image {
  uint16_t width;
  uint16_t height;
  std::vector<uint8_t> pixels;

  // The height is the pixel count divided by the width, so the width must not be zero and the
  // pixels should make whole rows; a remainder would lie below the last row.
  static Image Of(uint16_t width, const std::vector<std::vector<uint8_t>>& pixels) {
    Image image{width, static_cast<uint16_t>(pixels.size() / width), {}};
    for (const auto& p : pixels) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
    return image;
  }
  SkIRect all() const { return {0, 0, width, height}; }
  uint32_t row_bytes() const { return width * 3u; }
  // Gives the encoder a buffer of `chunk` bytes and cuts it to the length returned, so a refused
  // call yields an empty vector. Without a context encoding starts at the first pixel.
  std::vector<uint8_t> Encode(uint32_t chunk, SkRLE::ResumptionContext* context = nullptr) const {
    std::vector<uint8_t> out(chunk);
    const uint32_t n = SkRLE::Encode(pixels.data(), row_bytes(), width, height, 3, all(),
                                     out.data(), chunk, nullptr, context);
    out.resize(n);
    return out;
  }
};

const std::vector<uint8_t> kA = {1, 2, 3};
const std::vector<uint8_t> kB = {4, 5, 6};
const std::vector<uint8_t> kC = {7, 8, 9};
const std::vector<uint8_t> kD = {10, 11, 12};

TEST(SkRleEncodeTest, WritesTheFormatsItems) {
  struct Case {
    std::string name;
    Image image;
    std::vector<uint8_t> stream;
  };
  // The first two streams are spelled out byte by byte, so the header layout does not rest on
  // RleStream alone: a run of four is 0x80000004, stored as 04 00 00 80. The others show that two
  // equal pixels already make a run, that neighbouring lone pixels share one literal group, and
  // that row ends do not break a run.
  const std::vector<Case> cases = {
      {"uniform 2 x 2", Image::Of(2, {kA, kA, kA, kA}), Append({0x04, 0, 0, 0x80}, kA)},
      {"A B A B", Image::Of(4, {kA, kB, kA, kB}),
       Append(Append(Append(Append({0x04, 0, 0, 0}, kA), kB), kA), kB)},
      {"A A B", Image::Of(3, {kA, kA, kB}), RleStream(3).Run(2, kA).Literal(kB).bytes()},
      {"A B B", Image::Of(3, {kA, kB, kB}), RleStream(3).Literal(kA).Run(2, kB).bytes()},
      {"A B C C D", Image::Of(5, {kA, kB, kC, kC, kD}),
       RleStream(3).Literal(Append(kA, kB)).Run(2, kC).Literal(kD).bytes()},
      {"a run across a row end", Image::Of(3, {kA, kA, kA, kA, kB, kB}),
       RleStream(3).Run(4, kA).Run(2, kB).bytes()},
      {"one pixel", Image::Of(1, {kD}), RleStream(3).Literal(kD).bytes()},
  };
  for (const Case& c : cases) {
    // The buffer has room for each of these streams, so a single call has to finish and set both
    // positions to kDone.
    SkRLE::ResumptionContext context;
    EXPECT_EQ(c.image.Encode(1024, &context), c.stream) << c.name;
    EXPECT_TRUE(context.done) << c.name;
    EXPECT_EQ(context.row, SkRLE::kDone) << c.name;
    EXPECT_EQ(context.column, SkRLE::kDone) << c.name;
  }
}

// A picture with runs, lone pixels and a gap behind each row, read back in a
// sub-rectangle in chunks of every size from one item up: the joined chunks
// decode to the rectangle, and with one item a chunk they equal the whole
// stream but for literal groups split at the boundaries.
TEST(SkRleEncodeTest, ChunksJoinToWhatTheDecoderExpands) {
  constexpr uint16_t kWidth = 9;
  constexpr uint16_t kHeight = 7;
  // Five filler bytes follow the 27 pixel bytes of each row, so rows are 32 bytes apart.
  constexpr uint32_t kRowBytes = kWidth * 3 + 5;
  std::vector<uint8_t> image(kRowBytes * kHeight, 0xEE);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Every fourth pixel on a diagonal gets a value of its own, leaving stretches of at most
      // three equal pixels between them. The common value changes from 1 to 2 at the fourth row.
      const uint8_t v = static_cast<uint8_t>((x + y) % 4 == 0 ? x * 7 + y : y < 3 ? 1 : 2);
      image[y * kRowBytes + x * 3] = v;
      image[y * kRowBytes + x * 3 + 1] = 0x40;
      // Column 8 lies just outside the rectangle's exclusive right edge. Its different last byte
      // would change the stream if the encoder read one column too far.
      image[y * kRowBytes + x * 3 + 2] = static_cast<uint8_t>(x == 8 ? 3 : 0);
    }
  }
  const SkIRect rect{1, 1, 8, 6};  // 7 x 5
  std::vector<uint8_t> expected;
  for (int y = rect.fTop; y < rect.fBottom; ++y) {
    const auto row = image.begin() + static_cast<long>(static_cast<uint32_t>(y) * kRowBytes);
    // Collects the rectangle's rows without gaps, 7 * 5 * 3 = 105 bytes, as the reference for both
    // the encoded and the decoded side.
    expected.insert(expected.end(), row + rect.fLeft * 3, row + rect.fRight * 3);
  }
  std::vector<uint8_t> whole(4096);
  whole.resize(SkRLE::Encode(image.data(), kRowBytes, kWidth, kHeight, 3, rect, whole.data(), 4096,
                             nullptr, nullptr));
  EXPECT_EQ(whole, RleStream::Encode(expected, 3));

  // Seven bytes is the smallest useful chunk: a 4-byte header and one 3-byte pixel.
  for (uint32_t chunk = 7; chunk <= 40; ++chunk) {
    SkRLE::ResumptionContext context;
    std::vector<uint8_t> joined;
    std::vector<uint8_t> out(chunk);
    int calls = 0;
    // The cap on calls ends the loop if the context never reports done. With 35 pixels and at
    // least one per call, 35 calls are enough.
    while (!context.done && calls++ < 200) {
      const uint32_t n = SkRLE::Encode(image.data(), kRowBytes, kWidth, kHeight, 3, rect,
                                       out.data(), chunk, nullptr, &context);
      ASSERT_GT(n, 0u) << chunk;
      ASSERT_LE(n, chunk);
      // The buffer is reused, so only the first n bytes belong to this call; the rest may be left
      // over from the one before.
      joined.insert(joined.end(), out.begin(), out.begin() + n);
    }
    ASSERT_TRUE(context.done) << chunk;
    std::vector<uint8_t> decoded(expected.size());
    const SkRLE::DstInfo info{7 * 3, 7};
    EXPECT_EQ(SkRLE::Decode(joined.data(), joined.size(), 3, decoded.data(), decoded.size(), &info),
              expected.size())
        << chunk;
    EXPECT_EQ(decoded, expected) << chunk;
    if (chunk == 7) {
      // One item a chunk: every literal group is a group of one.
      std::vector<uint8_t> split;
      RleStream ones(3);
      for (size_t at = 0; at < whole.size();) {
        // Rebuilds the little-endian header. The top byte is cast to unsigned before its shift,
        // because the run flag in bit 31 would otherwise land in the sign bit of an int.
        const uint32_t header = whole[at] | whole[at + 1] << 8 | whole[at + 2] << 16 |
                                static_cast<uint32_t>(whole[at + 3]) << 24;
        const uint32_t count = header & SkRLE::kCountMask;
        at += 4;
        if (header & SkRLE::kRunFlag) {
          ones.Run(count, {whole.begin() + static_cast<long>(at),
                           whole.begin() + static_cast<long>(at + 3)});
          at += 3;
        } else {
          // A group of three literals, 4 + 9 = 13 bytes, turns into three items of 7 bytes. Runs
          // are copied as they are, since they take 7 bytes whatever their count.
          for (uint32_t i = 0; i < count; ++i, at += 3) {
            ones.Literal(
                {whole.begin() + static_cast<long>(at), whole.begin() + static_cast<long>(at + 3)});
          }
        }
      }
      EXPECT_EQ(joined, ones.bytes());
    }
  }
}

TEST(SkRleEncodeTest, RefusesWithoutProgress) {
  const Image image = Image::Of(2, {kA, kB, kB, kB});
  std::vector<uint8_t> out(64);
  auto encode = [&](const uint8_t* src, const SkIRect& rect, uint8_t* dst, uint32_t size,
                    SkRLE::ResumptionContext* context, uint32_t pixel_bytes = 3) {
    return SkRLE::Encode(src, image.row_bytes(), image.width, image.height, pixel_bytes, rect, dst,
                         size, nullptr, context);
  };
  SkRLE::ResumptionContext fresh;
  EXPECT_EQ(encode(nullptr, image.all(), out.data(), 64, &fresh), 0u);
  EXPECT_EQ(encode(image.pixels.data(), image.all(), nullptr, 64, &fresh), 0u);
  // The image is 2 x 2, so this rectangle reaches one column too far and the next one a row too
  // far.
  EXPECT_EQ(encode(image.pixels.data(), {0, 0, 3, 2}, out.data(), 64, &fresh), 0u);
  EXPECT_EQ(encode(image.pixels.data(), {0, 0, 2, 3}, out.data(), 64, &fresh), 0u);
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, &fresh, 0), 0u);
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 6, &fresh), 0u);  // < 4 + P
  // The refused calls leave the context at its start, so a caller can correct the arguments and go
  // on with the same one.
  EXPECT_FALSE(fresh.done);
  EXPECT_EQ(fresh.row, 0u);

  // A position at the end that is not marked done is refused, not taken as finished.
  SkRLE::ResumptionContext past{2, 0, false};  // the rectangle's end
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, &past), 0u);
  EXPECT_FALSE(past.done);
  SkRLE::ResumptionContext beyond{3, 0, false};
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, &beyond), 0u);

  SkRLE::ResumptionContext context;
  // One literal kA and a run of three kB take 7 bytes each, 14 in all.
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, &context), 14u);
  EXPECT_TRUE(context.done);
  // A finished context also yields 0, so a caller has to look at `done` to tell the end from a
  // refusal.
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, &context), 0u);
  // Without a context every call starts over.
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, nullptr), 14u);
  EXPECT_EQ(encode(image.pixels.data(), image.all(), out.data(), 64, nullptr), 14u);
}

TEST(SkRleEncodeTest, TheHookWritesEveryStoredPixel) {
  const Image image = Image::Of(4, {kA, kA, kB, kC});
  std::vector<uint8_t> out(64);
  const uint32_t n = SkRLE::Encode(
      image.pixels.data(), image.row_bytes(), 4, 1, 3, image.all(), out.data(), 64,
      [](uint8_t* at, const uint8_t* pixel, uint32_t count) {
        // The hook gets one pixel at a time and writes it in reversed byte order. The run's pixel
        // passes through it as well as the literals, so {1, 2, 3} is stored as {3, 2, 1} and its
        // count stays 2.
        EXPECT_EQ(count, 1u);
        at[0] = pixel[2];
        at[1] = pixel[1];
        at[2] = pixel[0];
      },
      nullptr);
  out.resize(n);
  EXPECT_EQ(out, RleStream(3).Run(2, {3, 2, 1}).Literal({6, 5, 4, 9, 8, 7}).bytes());
}

}  // namespace
}  // namespace lumet
