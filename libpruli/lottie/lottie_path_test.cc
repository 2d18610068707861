// Path builder, storages, iterators, collections, tweening and stroking.
#include <gtest/gtest.h>

#include <float.h>

#include "lottie/binary_format.h"
#include "lottie/path_interface.h"

namespace lottie {
namespace {

// Checks paths from builder to stored bytes and back. A PathBuilder writes verbs into a fixed or
// serialisable storage, which is then read as raw data, as bounds, or as an item through a view
// and an iterator. The later tests hand such iterators to tweening and stroking, which write their
// result through another builder. Finish is called before bounds are read or a path is serialised.
TEST(LottiePath, BoundsCoverControlPoints) {
  SerializableVgLitePathStorage s;
  PathBuilder b(&s);
  ASSERT_EQ(b.MoveTo({0, 0}), 0);
  ASSERT_EQ(b.CubicTo({10, -5}, {20, 30}, {30, 0}), 0);
  ASSERT_EQ(b.Finish(), 0);
  EXPECT_FLOAT_EQ(s.bounds().left, 0);
  EXPECT_FLOAT_EQ(s.bounds().top, -5);
  EXPECT_FLOAT_EQ(s.bounds().right, 30);
  EXPECT_FLOAT_EQ(s.bounds().bottom, 30);

  // With every coordinate below zero, bounds that started from the origin would give 0 for right
  // and bottom instead of -5 and -1.
  SerializableVgLitePathStorage neg;
  PathBuilder nb(&neg);
  nb.MoveTo({-10, -20});
  nb.LineTo({-5, -1});
  nb.Finish();
  EXPECT_FLOAT_EQ(neg.bounds().right, -5);
  EXPECT_FLOAT_EQ(neg.bounds().bottom, -1);
}

TEST(LottiePath, FixedStoragesRefuseWhenFull) {
  FixedSkiaPathStorage<272> s;
  PathBuilder b(&s);
  ASSERT_EQ(b.MoveTo({0, 0}), 0);
  for (int i = 1; i < 272; ++i) ASSERT_EQ(b.LineTo({1, 1}), 0) << i;
  // The move and 271 lines have used all 272 verbs. The refused line must leave the count as it
  // was.
  EXPECT_EQ(b.LineTo({2, 2}), kErrOverflow);
  EXPECT_EQ(s.verb_count(), 272);

  FixedSkiaPathStorage<4> points;  // 24 points: eight cubics do not fit
  PathBuilder pb(&points);
  pb.CubicTo({0, 0}, {0, 0}, {0, 0});
  EXPECT_EQ(points.point_count(), 3);

  FixedVgLitePathStorage<40> v;  // a move and a cubic: 12 + 28
  PathBuilder vb(&v);
  ASSERT_EQ(vb.MoveTo({1, 2}), 0);
  size_t used = 0;
  v.GetData(&used);
  EXPECT_EQ(used, 12u);
  ASSERT_EQ(vb.CubicTo({1, 2}, {3, 4}, {5, 6}), 0);
  v.GetData(&used);
  EXPECT_EQ(used, 40u);
  EXPECT_EQ(vb.Close(), kErrOverflow);
}

TEST(LottiePath, CloseTwiceEmitsOneClose) {
  SerializableVgLitePathStorage s;
  PathBuilder b(&s);
  b.MoveTo({0, 0});
  b.LineTo({1, 0});
  b.Close();
  b.Close();
  size_t size = 0;
  const uint8_t* d = s.GetData(&size);
  // Move and line take 12 bytes each, a 4-byte command and two floats. The one close is a bare
  // command, found at 24.
  ASSERT_EQ(size, 12u + 12u + 4u);
  EXPECT_EQ(Load<uint32_t>(d + 24), static_cast<uint32_t>(kVgClose));
}

TEST(LottiePath, SkiaItemRoundTrip) {
  SerializableSkiaPathStorage s;
  PathBuilder b(&s);
  b.MoveTo({1, 2});
  b.QuadTo({3, 4}, {5, 6});
  b.Close();
  b.Finish();
  std::vector<uint8_t> item = s.Serialize();
  ASSERT_EQ(item.size(), 12u + 3 * 8 + 4);
  EXPECT_EQ(Load<uint32_t>(item.data() + 8), 1u);
  SkPathView view = SkPathView::Deserialize(item.data(), item.size());
  SkPathIter it(view);
  SkPoint p[4] = {};
  EXPECT_EQ(it.Next(p), kVerbMove);
  EXPECT_FLOAT_EQ(p[0].fY, 2);
  EXPECT_EQ(it.Next(p), kVerbQuad);
  // For a quad p[0] is the point it starts from, so its end (5, 6) lands in p[2].
  EXPECT_FLOAT_EQ(p[2].fX, 5);
  EXPECT_EQ(it.Next(p), kVerbClose);
  EXPECT_EQ(it.Next(p), kVerbDone);
  // Counts that overrun the bytes give an empty view.
  Store(item.data() + 4, 1000u);
  EXPECT_TRUE(SkPathView::Deserialize(item.data(), item.size()).empty());
  EXPECT_TRUE(SkPathView::Deserialize(item.data(), 11).empty());
}

TEST(LottiePath, GetPathPicksTheStrokeOutlineByWidth) {
  SerializableVgLitePathStorage fill, stroke;
  PathBuilder fb(&fill), sb(&stroke);
  fb.MoveTo({0, 0});
  fb.Finish();
  // The two outlines start at different points, so the x of 7 below proves which one the lookup
  // returned.
  sb.MoveTo({7, 7});
  sb.LineTo({8, 8});
  sb.Finish();
  PathCollection c;
  c.Add(fill, 0, kPathFormatVgLite);
  c.Add(stroke, 4, kPathFormatVgLite);
  std::vector<uint8_t> block = c.Serialize();
  PathLookup found = PathCollection::GetPath(block.data(), block.size(), 4);
  ASSERT_EQ(found.kind, PathLookup::kVgLite);
  VgLitePathIter it(found.vglite.commands, found.vglite.size);
  SkPoint p[4] = {};
  ASSERT_EQ(it.Next(p), kVerbMove);
  EXPECT_FLOAT_EQ(p[0].fX, 7);
  // The width must match: 3 falls back neither to the outline for 4 nor to the fill.
  EXPECT_EQ(PathCollection::GetPath(block.data(), block.size(), 3).kind, PathLookup::kNone);
  EXPECT_EQ(PathCollection::GetPath(block.data(), 10, 4).kind, PathLookup::kNone);
}

// Makes a path from (0, 0) to (10, 0) as one cubic or one line. The serialised bytes go into the
// caller's vector so that they outlive this call; keep it unchanged while the view is in use.
SkPathView Build(std::vector<uint8_t>* bytes, bool cubic) {
  SerializableSkiaPathStorage s;
  PathBuilder b(&s);
  b.MoveTo({0, 0});
  if (cubic) {
    b.CubicTo({1, 1}, {2, 2}, {10, 0});
  } else {
    b.LineTo({10, 0});
  }
  b.Finish();
  *bytes = s.Serialize();
  return SkPathView::Deserialize(bytes->data(), bytes->size());
}

TEST(LottiePath, TweenMixesPointsAndRefusesDifferentVerbs) {
  std::vector<uint8_t> a, b, c;
  SkPathView cubic = Build(&a, true), line = Build(&b, false);
  {
    SkPathIter ia(cubic), ib(line);
    FixedSkiaPathStorage<16> out;
    PathBuilder builder(&out);
    EXPECT_EQ(Tween(0.5f, ia, ib, builder), kErrInvalid);
  }
  SerializableSkiaPathStorage moved;
  PathBuilder mb(&moved);
  mb.MoveTo({10, 20});
  mb.CubicTo({11, 21}, {12, 22}, {30, 20});
  mb.Finish();
  c = moved.Serialize();
  SkPathIter ia(cubic), ic(SkPathView::Deserialize(c.data(), c.size()));
  FixedSkiaPathStorage<16> out;
  PathBuilder builder(&out);
  ASSERT_EQ(Tween(0.5f, ia, ic, builder), 0);
  ASSERT_EQ(out.verb_count(), 3);  // move, cubic, done
  // Point 0 is the move, halfway between y 0 and 20; point 3 is the cubic's end, halfway between x
  // 10 and 30.
  EXPECT_FLOAT_EQ(out.points()[0].fY, 10);
  EXPECT_FLOAT_EQ(out.points()[3].fX, 20);
}

TEST(LottiePath, StrokeOutlineOfALine) {
  std::vector<uint8_t> bytes;
  SkPathView line = Build(&bytes, false);
  {
    SkPathIter it(line);
    SerializableVgLitePathStorage out;
    PathBuilder b(&out);
    EXPECT_EQ(StrokePath(it, b, 0, 1, 1, 4), kErrInvalid);
    // Starts at 1 so that the 0 below has to come from GetData: a refused width leaves no output.
    size_t size = 1;
    out.GetData(&size);
    EXPECT_EQ(size, 0u);
  }
  // The line is 10 long and the stroke 4 wide. Butt caps stop at 0 and 10; round and square caps
  // reach half the width further, to -2 and 12.
  const struct {
    uint32_t cap;
    float left;
  } cases[] = {{1, 0}, {2, -2}, {3, -2}};  // butt, round, square
  for (const auto& c : cases) {
    SkPathIter it(line);
    SerializableVgLitePathStorage out;
    PathBuilder b(&out);
    ASSERT_EQ(StrokePath(it, b, 4, c.cap, 1, 4), 0);
    b.Close();
    ASSERT_EQ(b.Finish(), 0);
    EXPECT_NEAR(out.bounds().top, -2, 0.05) << c.cap;
    EXPECT_NEAR(out.bounds().bottom, 2, 0.05) << c.cap;
    EXPECT_NEAR(out.bounds().left, c.left, 0.05) << c.cap;
    EXPECT_NEAR(out.bounds().right, 10 - c.left, 0.05) << c.cap;
  }
}

}  // namespace
}  // namespace lottie
