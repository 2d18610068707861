// The GPU backend, checked on the recording GPU kit of the host: which kit
// calls each draw makes, the flat path format, the context's submission and
// its failures.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "log_capture.h"
#include "lumet/glyph_cache.h"
#include "lumet/nema.h"
#include "lumet/text_blob.h"
#include "nemagfx_sim/record.h"
#include "read_file.h"

namespace lumet {
namespace {

using nemagfx_sim::Call;
using nemagfx_sim::CallsNamed;
using nemagfx_sim::CountNamed;
using nemagfx_sim::Resource;

// Side of the square surface. A row is 480 x 4 = 1920 bytes with no padding, and a null clip is
// expected to come back as {0, 0, 480, 480}.
constexpr int kSize = 480;
// The paint's flag word as these tests use it: caps in bits 1 and 2, joins in bits 3 and 4, stroke
// in bit 5, blend mode in three bits from bit 6. A stroke with a square cap from Paint() is 32 + 4
// + 64 + 1 = 101.
constexpr uint32_t kStroke = 1u << 5;
// Values 1 and 2 of one two-bit field, so never or them together. Leaving the field at 0 gives the
// butt cap.
constexpr uint32_t kCapRound = 1u << 1, kCapSquare = 2u << 1;
// Also values of one field. With 0, the miter join, a stroked rectangle stays a kit primitive;
// either of these turns it into a path.
constexpr uint32_t kJoinBevel = 1u << 3, kJoinRound = 2u << 3;
constexpr uint32_t kSrcOver = 1u << 6;

// Source-over is added to whatever flags are passed, so a test that wants another blend mode has
// to clear the field in the result. The colour has red in its lowest byte and alpha in its
// highest: the default is an opaque r 0xCC, g 0x66, b 0x33.
SkPaint Paint(uint32_t flags, RGBA_8888 color = 0xFF3366CCu, float width = 4) {
  SkPaint p;
  p.color = color;
  p.flags = flags | kSrcOver | 1u;
  p.strokeWidth = width;
  return p;
}

// A recorded call holds only a start and a count into one array that all calls share; this cuts
// out the call's own part. Start 5 and count 3 give elements 5, 6 and 7.
std::vector<uint8_t> Segments(const Call& c) {
  const auto& all = nemagfx_sim::Segments();
  return std::vector<uint8_t>(all.begin() + c.segmentStart,
                              all.begin() + c.segmentStart + c.segmentCount);
}

// The same cut from the shared array of coordinates, two floats a point. A close has none, so a
// move, a line and a close give three segments but four floats.
std::vector<float> Floats(const Call& c) {
  const auto& all = nemagfx_sim::Floats();
  return std::vector<float>(all.begin() + c.floatStart, all.begin() + c.floatStart + c.floatCount);
}

// The last fill rule set before the last path was drawn.
double FillRuleOfLastPath() {
  // -1 is none of the rules the tests compare with (0, 1 and 2), so a record in which no rule was
  // set fails the comparison.
  double rule = -1;
  for (const Call& c : nemagfx_sim::Calls()) {
    if (strcmp(c.name, "nema_vg_set_fill_rule") == 0) rule = c.args[0];
    if (strcmp(c.name, "nema_vg_draw_path") == 0) return rule;
  }
  return rule;
}

// Gives each test an empty kit record and glyph cache. The surface is not made in SetUp but by the
// test's own call to MakeSurface, which leaves room to arrange kit failures that must strike while
// the context is being built.
class NemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record and the glyph cache are global and outlive a fixture. Without both resets, calls,
    // live handles or cached glyphs of one test would show up in the counts of the next.
    nemagfx_sim::Reset();
    ClearGlobalGlyphCache();
  }
  void TearDown() override { std::free(pixels_); }

  // A context and a 480 x 480 RGBA surface; the record starts empty with
  // the surface bound.
  void MakeSurface() {
    // The context has to exist first, because the surface is handed its address.
    context_.emplace(0);
    surface_.emplace(&*context_, SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage_, pixels_);
    // The memory from aligned_alloc starts undefined; this makes it opaque black. The calls it
    // records are dropped on the next line, so a test counts only its own draws.
    surface_->clear(0xFF000000u);
    // Only the list of calls goes. Live resources stay counted, which is why a test can still find
    // one live paint after clearing.
    nemagfx_sim::ClearCalls();
  }
  SkCanvas& canvas() { return *surface_->getCanvas(); }

  // Aligned to 8 bytes, the alignment that makeSurface insists on in a test below. The size, 480 x
  // 480 x 4 = 921600, is a multiple of 8, as aligned_alloc asks for.
  void* pixels_ = std::aligned_alloc(8, kSize* kSize * 4);
  // The order of these three matters: members are destroyed last to first, so the surface goes
  // before the context and the state storage it was given pointers to.
  SkCanvasStateStack storage_;
  std::optional<SkNemaGraphicsContext> context_;
  std::optional<SkNemaSurface> surface_;
};

TEST(NemaConversionsTest, FormatsSamplingAndBlendWords) {
  // Indexed by colour type. Types 4 and 8 share format 1, so the way back is checked only for 1 to
  // 7: type 8 would return as 4. Type 0 has no kit format and gives all ones.
  const uint32_t formats[9] = {0xFFFFFFFFu, 8, 4, 6, 1, 16, 0, 17, 1};
  for (uint8_t t = 0; t < 9; ++t)
    EXPECT_EQ(NemaConversions::GetNemaTexFormat(t), formats[t]) << int(t);
  for (uint8_t t = 1; t < 8; ++t) {
    EXPECT_EQ(NemaConversions::GetSkColorType(NemaConversions::GetNemaTexFormat(t)), t);
  }
  // Format 2 is not in the table, and an unmapped format comes back as colour type 0.
  EXPECT_EQ(NemaConversions::GetSkColorType(2), 0);
  EXPECT_EQ(NemaConversions::GetNemaSamplingMode(1), 1u);
  EXPECT_EQ(NemaConversions::GetNemaSamplingMode(2), 0u);

  // Indexed by blend mode. Mode 0 replaces what is there and mode 1 is source-over; their words,
  // 0x001 and 0x501, are expected again in the clear and bitmap tests.
  const uint32_t words[6] = {0x001, 0x501, 0x107, 0x006, 0x400, 0x301};
  for (uint32_t m = 0; m < 6; ++m) EXPECT_EQ(NemaConversions::GetNemaBlendMode(m), words[m]);
  // Opened after the loop, so the message can only come from mode 6, the first one past the table,
  // which falls back to the source-over word.
  testing::LogCapture log;
  EXPECT_EQ(NemaConversions::GetNemaBlendMode(6), 0x501u);
  EXPECT_TRUE(log.Contains("Unsupported blend mode"));
}

TEST(NemaConversionsTest, GradientColoursArePremultipliedLikeTheKitRoundsThem) {
  color_var_t c;
  NemaConversions::SetNemaColorVG(0xFF102030u, &c);  // opaque: unchanged
  EXPECT_EQ(c.r, 0x30);
  EXPECT_EQ(c.g, 0x20);
  EXPECT_EQ(c.b, 0x10);
  EXPECT_EQ(c.a, 255);
  NemaConversions::SetNemaColorVG(0x80FF00FFu, &c);  // 255 x 128 -> 128, 0 stays 0
  EXPECT_EQ(c.r, 128);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 128);
  EXPECT_EQ(c.a, 128);
  // The smallest alpha must not lose the colour. A bare shift, 255 x 1 >> 8, would give 0 here,
  // and 255 x 128 >> 8 would give 127 above; rounding gives 1 and 128.
  NemaConversions::SetNemaColorVG(0x01FFFFFFu, &c);
  EXPECT_EQ(c.r, 1);
}

TEST(NemaPathBuilderTest, ConvertsAPathIntoItsExactBufferAndPacksTheSegments) {
  uint8_t verbs[8];
  SkPoint points[12];
  SkPath path(verbs, 8, points, 12);
  // The negative zeros land in floats 0 and 3 of the result. They are checked with signbit further
  // down because -0.0f == 0.0f would pass either way.
  path.moveTo({-0.0f, 1});
  path.lineTo({10, -0.0f});
  path.quadTo({20, -5}, {30, 0});
  path.conicTo({35, 5}, {40, 10});
  path.cubicTo({40, 20}, {30, 30}, {20, 40});
  path.close();
  const uint32_t bytes =
      NemaPathBuilder::BufferBytes(uint32_t(path.countVerbs()), uint32_t(path.countPoints()));
  alignas(4) uint8_t buffer[256];
  ASSERT_LE(bytes, sizeof buffer);

  // One byte less than BufferBytes gives a null path, not a shortened one. The size is asked for
  // by the source path's counts, even though its conic is not stored.
  EXPECT_TRUE(NemaPathBuilder::MakeFromPath(buffer, bytes - 1, path).isNull());
  const NemaPath p = NemaPathBuilder::MakeFromPath(buffer, bytes, path);
  ASSERT_FALSE(p.isNull());
  // The conic is left out; the close keeps its line back to the start.
  const std::vector<uint8_t> codes(p.verbs, p.verbs + *p.verbCount);
  // The codes are 1 move, 2 line, 5 quadratic, 6 cubic and 0 close. The 2 before the 0 is the line
  // that the close adds.
  EXPECT_EQ(codes, (std::vector<uint8_t>{1, 2, 5, 6, 2, 0}));
  // Points of the move, line, quadratic, cubic and closing line: 8 in all. The source path has 9,
  // as the conic's two drop out and the closing line brings one.
  EXPECT_EQ(*p.pointCount, 1u + 1 + 2 + 3 + 1);
  // The segment codes follow directly on the points in use: 8 points are 16 floats, so they begin
  // at points + 16.
  EXPECT_EQ(reinterpret_cast<float*>(p.verbs), p.points + 2 * *p.pointCount);
  EXPECT_FALSE(signbit(p.points[0]));
  EXPECT_FALSE(signbit(p.points[3]));
  // The box covers the control points too.
  EXPECT_EQ(p.bbox[0], 0);
  // -5 is the quadratic's control point. The curve itself, from (10, 0) to (30, 0), rises no
  // further than -2.5, so a tight box would fail here.
  EXPECT_EQ(p.bbox[1], -5);
  EXPECT_EQ(p.bbox[2], 40);
  EXPECT_EQ(p.bbox[3], 40);
  // The buffer alone is enough to find every part again. The pointers are equal, so the clone is a
  // second view of the same memory and lasts no longer than the buffer.
  const NemaPath clone = NemaPathBuilder::MakeClone(buffer);
  EXPECT_EQ(clone.verbs, p.verbs);
}

TEST(NemaPathBuilderTest, ArcsAndLimits) {
  // BufferBytes has to be usable at compile time, since it sizes the array. The storage then
  // states the limits, 16 verbs and 40 points, along with the bytes.
  alignas(4) uint8_t buffer[NemaPathBuilder::BufferBytes(16, 40)];
  NemaPathBuilder b(NemaPathStorage{buffer, sizeof buffer, 16, 40});
  const SkRect oval{0, 0, 100, 100};
  // A whole turn or more: four quarter cubics after the move.
  b.arcTo(oval, 0, 400, true);
  NemaPath p = b.build();
  EXPECT_EQ(std::vector<uint8_t>(p.verbs, p.verbs + *p.verbCount),
            (std::vector<uint8_t>{1, 6, 6, 6, 6}));
  // Angle 0 is the rightmost point of the oval: centre (50, 50) plus a radius of 50 in x.
  EXPECT_FLOAT_EQ(p.points[0], 100);
  EXPECT_FLOAT_EQ(p.points[1], 50);

  // On an empty builder without a forced move, the cubics come first.
  b.rewind();
  // A quarter turn is a single cubic. With no move before it, the path begins in the middle of a
  // contour, and the builder lets that stand.
  b.arcTo(oval, 0, 90, false);
  p = b.build();
  EXPECT_EQ(std::vector<uint8_t>(p.verbs, p.verbs + *p.verbCount), (std::vector<uint8_t>{6}));

  // What does not fit is counted and logged, the rest kept.
  alignas(4) uint8_t small[NemaPathBuilder::BufferBytes(3, 3)];
  NemaPathBuilder tiny(NemaPathStorage{small, sizeof small, 3, 3});
  // Points 0, 1 and 2 fit; 3 and 4 are only counted. Hence "5 needed" in the log, while the last
  // point kept has x = 2.
  for (int i = 0; i < 5; ++i) tiny.lineTo({float(i), 0});
  // Opened after the lines were added, so the messages found are the ones that build() writes.
  testing::LogCapture log;
  p = tiny.build();
  EXPECT_EQ(*p.verbCount, 3u);
  EXPECT_TRUE(log.Contains("NemaPathBuilder failed. 5 verbs needed (3 is max)."));
  EXPECT_TRUE(log.Contains("NemaPathBuilder failed. 5 points needed (3 is max)."));
  SkPoint last;
  EXPECT_TRUE(tiny.getLastPt(&last));
  EXPECT_EQ(last.fX, 2);
  // Only lines were added, so there is a last point but no move to have started a contour.
  EXPECT_FALSE(tiny.getFirstContourPt(&last));
}

TEST_F(NemaTest, TransparentSourceOverRecordsNothing) {
  MakeSurface();
  // Alpha 0 in source-over leaves every pixel as it was. The record must stay wholly empty, so the
  // canvas has to leave before it sets up even a paint or a blend.
  canvas().drawRect({0, 0, 10, 10}, Paint(0, 0x00FFFFFFu));
  canvas().drawCircle(5, 5, 5, Paint(0, 0x00FFFFFFu));
  EXPECT_TRUE(nemagfx_sim::Calls().empty());
  // Source (not over) with alpha 0 clears what is there: drawn.
  SkPaint src = Paint(0, 0x00FFFFFFu);
  // Clears the three-bit blend field, which selects mode 0.
  src.flags &= ~(7u << 6);
  canvas().drawRect({0, 0, 10, 10}, src);
  EXPECT_EQ(CountNamed("nema_vg_draw_rect"), 1u);
}

TEST_F(NemaTest, ShapesTakeTheKitPrimitiveOrAPathByStyle) {
  MakeSurface();
  // The draws are plain function pointers, so the lambdas below cannot capture anything. The fill
  // rule is compared only when primitive is null; in the other rows its value is not looked at.
  struct Case {
    const char* what;
    void (*draw)(SkCanvas&);
    const char* primitive;  // null: a path
    double fillRule;        // of the path: 0 the kit strokes, 2 a CPU outline filled
  };
  // The kit's own primitives serve fills, miter rectangles and butt lines, and a zero radius on
  // either axis makes a round rectangle a plain one. A bevel join goes out as a path for the kit
  // to stroke. Round joins, round or square caps and stroked round rectangles are outlined on the
  // CPU and filled.
  const Case cases[] = {
      {"filled rect",
       [](SkCanvas& c) {
         c.drawRect({1, 2, 30, 40}, Paint(0));
       },
       "nema_vg_draw_rect", 0},
      {"miter rect",
       [](SkCanvas& c) {
         c.drawRect({1, 2, 30, 40}, Paint(kStroke));
       },
       "nema_vg_draw_rect", 0},
      {"bevel rect",
       [](SkCanvas& c) {
         c.drawRect({1, 2, 30, 40}, Paint(kStroke | kJoinBevel));
       },
       nullptr, 0},
      {"round rect join",
       [](SkCanvas& c) {
         c.drawRect({1, 2, 30, 40}, Paint(kStroke | kJoinRound));
       },
       nullptr, 2},
      {"zero radius",
       [](SkCanvas& c) {
         c.drawRoundRect({1, 2, 30, 40}, 0, 8, Paint(0));
       },
       "nema_vg_draw_rect", 0},
      {"zero radius stroked",
       [](SkCanvas& c) {
         c.drawRoundRect({1, 2, 30, 40}, 8, 0, Paint(kStroke));
       },
       "nema_vg_draw_rect", 0},
      {"filled round rect",
       [](SkCanvas& c) {
         c.drawRoundRect({1, 2, 30, 40}, 8, 8, Paint(0));
       },
       "nema_vg_draw_rounded_rect", 0},
      {"stroked round rect",
       [](SkCanvas& c) {
         c.drawRoundRect({1, 2, 30, 40}, 8, 8, Paint(kStroke));
       },
       nullptr, 2},
      {"butt line", [](SkCanvas& c) { c.drawLine(0, 0, 50, 50, Paint(kStroke)); },
       "nema_vg_draw_line", 0},
      {"round cap", [](SkCanvas& c) { c.drawLine(0, 0, 50, 50, Paint(kStroke | kCapRound)); },
       nullptr, 2},
      {"square cap", [](SkCanvas& c) { c.drawLine(0, 0, 50, 50, Paint(kStroke | kCapSquare)); },
       nullptr, 2},
      {"circle", [](SkCanvas& c) { c.drawCircle(50, 50, 20, Paint(0)); }, "nema_vg_draw_circle", 0},
  };
  for (const Case& c : cases) {
    // Without this, the draws of earlier cases would add to the sums below.
    nemagfx_sim::ClearCalls();
    c.draw(canvas());
    const char* others[] = {"nema_vg_draw_rect", "nema_vg_draw_rounded_rect", "nema_vg_draw_line",
                            "nema_vg_draw_circle", "nema_vg_draw_path"};
    // Summed over all five draw calls, so a case that draws the right primitive and something else
    // as well fails too.
    size_t draws = 0;
    for (const char* o : others) draws += CountNamed(o);
    EXPECT_EQ(draws, 1u) << c.what;
    if (c.primitive != nullptr) {
      EXPECT_EQ(CountNamed(c.primitive), 1u) << c.what;
    } else {
      ASSERT_EQ(CountNamed("nema_vg_draw_path"), 1u) << c.what;
      EXPECT_EQ(FillRuleOfLastPath(), c.fillRule) << c.what;
    }
  }
  // The bevelled rectangle is the kit-stroked outline itself.
  nemagfx_sim::ClearCalls();
  canvas().drawRect({1, 2, 30, 40}, Paint(kStroke | kJoinBevel));
  const Call shape = CallsNamed("nema_vg_path_set_shape_and_bbox").at(0);
  // A move, three lines and a close. The corners run down the left side first: (1, 2), (1, 40),
  // (30, 40), (30, 2).
  EXPECT_EQ(Segments(shape), (std::vector<uint8_t>{1, 2, 2, 2, 0}));
  EXPECT_EQ(Floats(shape), (std::vector<float>{1, 2, 1, 40, 30, 40, 30, 2}));
  // One kit paint for every draw; every path handle given back.
  EXPECT_EQ(nemagfx_sim::Live(Resource::kPaint), 1);
  EXPECT_EQ(nemagfx_sim::Live(Resource::kPath), 0);
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);
}

TEST_F(NemaTest, ArcsFillAsQuarterCubics) {
  MakeSurface();
  auto* nema = static_cast<priv::SkNemaCanvas*>(&canvas());
  const SkRect oval{0, 0, 100, 100};
  // Any sweep of a turn or more, however large, is one turn.
  for (float sweep : {720.0f, -360.0f, 1.8e27f}) {
    // The last sweep, 1.8e27, is too large for an integer, and subtracting 360 from it changes
    // nothing in a float, so it has to be limited by comparison and not by counting turns off.
    nemagfx_sim::ClearCalls();
    nema->drawArcImpl(oval, 30, sweep, false, Paint(0));
    EXPECT_EQ(Segments(CallsNamed("nema_vg_path_set_shape_and_bbox").at(0)),
              (std::vector<uint8_t>{1, 6, 6, 6, 6}))
        << sweep;
  }
  EXPECT_EQ(FillRuleOfLastPath(), 1);  // even-odd

  // No sweep: with the centre a move, a line and a close.
  nemagfx_sim::ClearCalls();
  nema->drawArcImpl(oval, 0, 0, true, Paint(0));
  const Call c = CallsNamed("nema_vg_path_set_shape_and_bbox").at(0);
  EXPECT_EQ(Segments(c), (std::vector<uint8_t>{1, 2, 0}));
  // The centre, then the arc's start at angle 0, (100, 50). The close carries no point, so three
  // segments have two points.
  EXPECT_EQ(Floats(c), (std::vector<float>{50, 50, 100, 50}));

  // A stroked arc is a CPU outline, whatever its cap.
  nemagfx_sim::ClearCalls();
  canvas().drawArc(oval, 30, 270, false, Paint(kStroke, 0xFF00FF00u, 8));
  EXPECT_EQ(CountNamed("nema_vg_draw_path"), 1u);
  EXPECT_EQ(FillRuleOfLastPath(), 2);
}

TEST_F(NemaTest, AnOutlineTooLongForItsStorageIsDrawnTruncated) {
  MakeSurface();
  // Room for 200, so the 150 verbs of the zigzag all fit. What overflows is the outline built from
  // it, which has room for 100 verbs.
  uint8_t verbs[200];
  SkPoint points[200];
  SkPath zigzag(verbs, 200, points, 200);
  zigzag.moveTo({0, 0});
  for (int i = 1; i < 150; ++i) zigzag.lineTo({float(i * 3), float((i % 2) * 30)});
  testing::LogCapture log;
  canvas().drawPath(zigzag, Paint(kStroke | kJoinRound));
  EXPECT_TRUE(log.Contains("NemaPathBuilder failed. "));
  // Matched in two parts, since the number of verbs needed, which stands between them, depends on
  // how the outline is built.
  EXPECT_TRUE(log.Contains("verbs needed (100 is max)."));
  ASSERT_EQ(CountNamed("nema_vg_draw_path"), 1u);
  // The kit must be given the count that was stored, not the count that was needed.
  EXPECT_LE(CallsNamed("nema_vg_path_set_shape_and_bbox").at(0).segmentCount, 100u);
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);
}

TEST_F(NemaTest, MissingPaintsAndPathHandlesGetOneFlushAndRetry) {
  // Has to come before MakeSurface, as the context asks for its paint while it is built. Only that
  // one request fails, so the retry after the flush succeeds.
  nemagfx_sim::FailCreate(Resource::kPaint, 1);
  MakeSurface();  // the context starts without its paint
  {
    testing::LogCapture log;
    canvas().drawRect({0, 0, 10, 10}, Paint(0));
    EXPECT_EQ(log.Count("SkNemaCanvas failed to acquire a paint, flushing and retrying"), 1u);
    EXPECT_EQ(nemagfx_sim::Submissions(), 1);
    EXPECT_EQ(CountNamed("nema_vg_draw_rect"), 1u);
    // The draw landed after the flush.
    const auto& calls = nemagfx_sim::Calls();
    // Both start at 0, so if either call is missing from the record the check that submit comes
    // before draw fails.
    size_t submit = 0, draw = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (strcmp(calls[i].name, "nema_cl_submit") == 0) submit = i;
      if (strcmp(calls[i].name, "nema_vg_draw_rect") == 0) draw = i;
    }
    EXPECT_LT(submit, draw);
  }
  {
    // None to be had after the flush either.
    surface_.reset();
    // Goes after the surface, which was given the context's address.
    context_.reset();
    nemagfx_sim::Reset();
    // The first failure meets the context being built, the second the retry after the flush, so
    // the draw has no paint left to use.
    nemagfx_sim::FailCreate(Resource::kPaint, 2);
    MakeSurface();
    testing::LogCapture log;
    canvas().drawRect({0, 0, 10, 10}, Paint(0));
    EXPECT_TRUE(log.Contains("SkNemaCanvas failed to acquire a paint, aborting the draw."));
    EXPECT_EQ(CountNamed("nema_vg_draw_rect"), 0u);
  }
  {
    nemagfx_sim::Reset();
    MakeSurface();
    testing::LogCapture log;
    // Path handles are asked for at each draw, so here the failure is set after MakeSurface. The
    // bevelled rectangle is used because it goes out as a path.
    nemagfx_sim::FailCreate(Resource::kPath, 1);
    canvas().drawRect({1, 1, 9, 9}, Paint(kStroke | kJoinBevel));
    EXPECT_TRUE(
        log.Contains("SkNemaCanvas: failed to allocate a path handle, flushing and retrying"));
    EXPECT_EQ(CountNamed("nema_vg_draw_path"), 1u);
    nemagfx_sim::FailCreate(Resource::kPath, 2);
    canvas().drawRect({1, 1, 9, 9}, Paint(kStroke | kJoinBevel));
    EXPECT_TRUE(log.Contains(
        "SkNemaCanvas::drawPath failed to allocate a path handle, aborting the draw."));
    // Still the one path of the draw before: the calls were not cleared in between, and the second
    // draw gave up after its retry failed too.
    EXPECT_EQ(CountNamed("nema_vg_draw_path"), 1u);
  }
}

TEST_F(NemaTest, ClipsClearsAndBitmapsOutside) {
  MakeSurface();
  // Edges: left, top, right, bottom. The kit takes a corner and a size, so {10, 20, 110, 220} has
  // to reach it as 10, 20, 100, 200.
  const SkIRect box{10, 20, 110, 220};
  surface_->setClipRect(&box);
  surface_->setClipRect(nullptr);
  const auto clips = CallsNamed("nema_set_clip");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(std::vector<double>(clips[0].args, clips[0].args + 4),
            (std::vector<double>{10, 20, 100, 200}));
  EXPECT_EQ(std::vector<double>(clips[1].args, clips[1].args + 4),
            (std::vector<double>{0, 0, kSize, kSize}));
  const SkIRect clip = surface_->getClipRect();
  EXPECT_EQ(clip.fRight, kSize);
  EXPECT_EQ(clip.fBottom, kSize);

  nemagfx_sim::ClearCalls();
  surface_->clear(SkIRect{5, 6, 15, 26}, 0x80112233u);
  EXPECT_EQ(CallsNamed("nema_set_raster_color").at(0).args[0], double(0x80112233u));
  const Call blend = CallsNamed("nema_set_blend").at(0);
  // The 1 is the word of blend mode 0: a clear writes its colour, alpha 0x80 included, over what
  // is there instead of blending it.
  EXPECT_EQ(std::vector<double>(blend.args, blend.args + 4), (std::vector<double>{1, 0, -1, -1}));
  const Call rect = CallsNamed("nema_raster_rect").at(0);
  EXPECT_EQ(std::vector<double>(rect.args, rect.args + 4), (std::vector<double>{5, 6, 10, 20}));

  alignas(8) static uint8_t alpha[16 * 16];
  const SkBitmap bitmap(alpha, 16, 16, 16, 1, 0);
  nemagfx_sim::ClearCalls();
  // Starts at x = 481, beyond the right edge. The next one ends at -17 + 16 = -1, left of and
  // above the surface. Neither may put anything in the command list.
  canvas().drawBitmap(bitmap, kSize + 1, 10, Paint(0));
  canvas().drawBitmap(bitmap, -17, -17, Paint(0));
  EXPECT_EQ(nemagfx_sim::CommandCount(), 0u);
  // A tinted bitmap inside: texture paint, the tint as constant colour.
  canvas().drawBitmapRectWithTint(bitmap, SkIRect{0, 0, 16, 16}, SkRect{10, 10, 42, 42}, Paint(0),
                                  0xFF0000FFu, SkSamplingOptions{1});
  EXPECT_EQ(CountNamed("nema_vg_paint_set_tex"), 1u);
  EXPECT_EQ(CallsNamed("nema_set_const_color").at(0).args[0], double(0xFF0000FFu));
  // The source-over word with the flag that multiplies the texture by the constant colour.
  EXPECT_EQ(CallsNamed("nema_vg_set_blend").back().args[0],
            double(0x501u | NEMA_BLOP_MODULATE_RGB));
  const Call tex = CallsNamed("nema_vg_paint_set_tex_matrix").at(0);
  // The matrix leads from the texture to the surface: 16 pixels spread over 32 give a scale of 2,
  // not 0.5, and the offset is the target's left edge, 10.
  EXPECT_EQ(tex.matrix[0], 2);
  EXPECT_EQ(tex.matrix[2], 10);
  EXPECT_EQ(CountNamed("nema_vg_draw_rect"), 1u);
}

TEST_F(NemaTest, SurfacesBindOnceAndUnbindWhenDestroyed) {
  MakeSurface();
  canvas().drawCircle(1, 1, 1, Paint(0));
  EXPECT_EQ(CountNamed("nema_bind_dst_tex"), 0u);  // already active
  alignas(8) static uint32_t other[64 * 64];
  SkNemaSurface second(&*context_, SkImageInfo{64, 64, 4, 0}, 256, nullptr, other);
  second.getCanvas()->drawCircle(1, 1, 1, Paint(0));
  // The arguments are address, width, height, kit format and row bytes. Format 1 is the one that
  // belongs to colour type 4, and 256 is 64 x 4.
  const Call bind = CallsNamed("nema_bind_dst_tex").at(0);
  EXPECT_EQ(std::vector<double>(bind.args, bind.args + 5),
            (std::vector<double>{double(reinterpret_cast<uintptr_t>(other)), 64, 64, 1, 256}));
  EXPECT_NE(second.id(), surface_->id());
  // From a kit format: the canvas takes its colour type.
  SkNemaSurface third(&*context_, 64, 64, NEMA_BGRA8888, 256, &storage_, other);
  EXPECT_EQ(third.imageInfo().colorType, 3);
  EXPECT_EQ(third.format(), uint32_t(NEMA_BGRA8888));
  // Destroyed by hand so that the unbind can be counted while the test still runs.
  second.~SkNemaSurface();
  EXPECT_EQ(CountNamed("nema_cl_unbind"), 1u);
  // A new object has to take the old one's place, because the destructor runs again at the end of
  // the scope. A surface made without a context has no canvas.
  new (&second) SkNemaSurface();
  EXPECT_EQ(second.getCanvas(), nullptr);
}

// An allocator with one block: it returns null while the block is taken or when more than 4096
// bytes are asked for. The requested alignment is not looked at; the block is aligned to 16. The
// test reads full to see whether the memory came back.
class Pool : public SkAllocator {
 public:
  void* allocate(size_t size, size_t) override {
    if (full || size > sizeof block) return nullptr;
    full = true;
    return block;
  }
  void deallocate(void*) override { full = false; }
  alignas(16) unsigned char block[4096];
  bool full = false;
};

TEST_F(NemaTest, MakeSurfaceRefusesMisalignedPixelsAndShortRows) {
  MakeSurface();
  // Eight bytes more than the pixels need, so that a start at memory + 4, which is aligned to 4
  // but not to 8, still has all its rows inside the array.
  alignas(8) static uint8_t memory[64 * 64 * 4 + 8];
  Pool pool;
  SkCanvasStateStack storage;
  testing::LogCapture log;
  EXPECT_FALSE(context_->makeSurface(SkBitmap(memory + 4, 256, 64, 64, 4, 0), &storage, &pool));
  EXPECT_TRUE(log.Contains("Invalid bitmap pixel address"));
  // A row of 64 pixels at 4 bytes needs 256, so 255 is one byte short.
  EXPECT_FALSE(context_->makeSurface(SkBitmap(memory, 255, 64, 64, 4, 0), &storage, &pool));
  EXPECT_TRUE(log.Contains("Invalid bitmap rowBytes"));
  {
    SkSurfaceHandle s = context_->makeSurface(SkBitmap(memory, 256, 64, 64, 4, 0), &storage, &pool);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getClipRect().fRight, 64);
    // The pool is used up: no surface, no message.
    testing::LogCapture quiet;
    EXPECT_FALSE(context_->makeSurface(SkBitmap(memory, 256, 64, 64, 4, 0), &storage, &pool));
    EXPECT_EQ(quiet.Count(""), 0u);
  }
  // The handle went out of scope with the block above and gave its memory back to the pool.
  EXPECT_FALSE(pool.full);
}

TEST_F(NemaTest, SubmissionReportsKitErrorsAndKeepsPins) {
  MakeSurface();
  GlobalGlyphCache& cache = GlyphCacheProvider::get();
  SkFont font;
  const GlyphKey key = GlyphKey::Make(7, font, SkPaint{}, kFontCacheBitmap);
  uint8_t image[4] = {};
  // The option pins the entry, which stands in for a glyph that recorded commands still use.
  ASSERT_TRUE(cache.insert(key, SkGlyphInfo{}, image, sizeof image, CacheOptions{true}));
  ASSERT_TRUE(cache.hasPinnedEntries());

  canvas().drawCircle(10, 10, 5, Paint(0));
  // Applies to the next submit only; the second one below succeeds. The two values come back in
  // the log line as "Nema err: 10. vg_err: 0.".
  nemagfx_sim::RaiseErrorAtSubmit(NEMA_ERR_CL_FULL, 0);
  testing::LogCapture log;
  const auto failed = context_->submit(SkSubmitType::kSync);
  EXPECT_FALSE(failed.success);
  EXPECT_TRUE(log.Contains("Nema err: 10. vg_err: 0. Frame submission had an error."));
  // A submit that fails neither waits for the GPU nor unpins: the entries stay until one succeeds.
  EXPECT_TRUE(cache.hasPinnedEntries());
  EXPECT_EQ(CountNamed("nema_cl_wait"), 0u);

  // An asynchronous request is made synchronously; it unpins.
  const auto ok = context_->submit(SkSubmitType::kAsync);
  EXPECT_TRUE(ok.success && ok.complete);
  EXPECT_TRUE(log.Contains("LUMET_SUPPORT_ASYNC_RENDERING is required for SkSubmitType::kAsync"));
  EXPECT_EQ(CountNamed("nema_cl_wait"), 1u);
  EXPECT_FALSE(cache.hasPinnedEntries());
  // After a successful submit the command list is recorded from its start again.
  EXPECT_EQ(context_->commandList()->offset, 0);
}

TEST_F(NemaTest, GradientsAreMadeOnceAndGivenBackByTheirShader) {
  MakeSurface();
  const RGBA_8888 colors[3] = {0xFF0000FFu, 0xFF00FF00u, 0x80FF0000u};
  // Zeroed, so there is no gradient object yet and the first draw has to make one.
  SkShader::Storage storage{};
  storage.info.points[0] = {0, 0};
  storage.info.points[1] = {100, 0};
  storage.info.colors = colors;
  storage.info.count = 3;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(storage.info.matrix, identity, sizeof identity);
  SkShader linear(kShaderLinear, &storage);
  SkPaint paint = Paint(0);
  paint.shader = &linear;
  canvas().translate(10, 20);
  canvas().drawRect({0, 0, 100, 50}, paint);
  canvas().drawCircle(50, 50, 20, paint);
  // Two draws, one gradient: the second draw finds the object that the first left in the shader's
  // storage.
  EXPECT_EQ(CountNamed("nema_vg_grad_create"), 1u);
  EXPECT_EQ(CallsNamed("nema_vg_grad_set").at(0).args[1], 3);
  const Call grad = CallsNamed("nema_vg_paint_set_grad_linear").at(0);
  EXPECT_EQ(std::vector<double>(grad.args + 2, grad.args + 6),
            (std::vector<double>{10, 20, 110, 20}));
  EXPECT_EQ(CallsNamed("nema_vg_paint_set_type").back().args[1], NEMA_VG_PAINT_GRAD_LINEAR);
  linear.release();
  EXPECT_EQ(nemagfx_sim::Live(Resource::kGradient), 0);

  // A focal point off the centre is drawn centred, with a log line.
  SkShader::Storage radialStorage = storage;
  // The copy brings along whatever the first shader left in these two fields. Cleared, the radial
  // shader makes a gradient of its own and cannot release the other's.
  radialStorage.gpuObject = nullptr;
  radialStorage.release = nullptr;
  radialStorage.info.points[1] = {50, 50};
  radialStorage.info.radius = 30;
  SkShader radial(kShaderRadial, &radialStorage);
  paint.shader = &radial;
  testing::LogCapture log;
  canvas().drawRect({0, 0, 100, 100}, paint);
  EXPECT_TRUE(log.Contains("Radial gradient focal point not supported on Nema"));
  const Call r = CallsNamed("nema_vg_paint_set_grad_radial2").at(0);
  // Centre (50, 50) moved by the canvas's translation of (10, 20), then the radius 30 for both
  // axes.
  EXPECT_EQ(std::vector<double>(r.args + 2, r.args + 6), (std::vector<double>{60, 70, 30, 30}));
  radial.release();

  // No gradient object to be had: the solid colour stays.
  SkShader::Storage third = radialStorage;
  // Without an object in the storage the draw has to ask the kit for one, which is where the
  // failure set below strikes.
  third.gpuObject = nullptr;
  SkShader again(kShaderLinear, &third);
  paint.shader = &again;
  nemagfx_sim::FailCreate(Resource::kGradient, 1);
  canvas().drawRect({0, 0, 100, 100}, paint);
  EXPECT_TRUE(log.Contains("Failed to allocate Nema Gradient Object"));
  EXPECT_EQ(CallsNamed("nema_vg_paint_set_type").back().args[1], NEMA_VG_PAINT_COLOR);
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);
}

TEST_F(NemaTest, TextAsCachedBitmapsOrOutlinesAndAFlushWhenPinsFillTheCache) {
  MakeSurface();
  const std::vector<uint8_t> bytes =
      testing::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  ASSERT_TRUE(typeface.isValid());
  SkFont font(&typeface, 40);

  // Bitmaps: one textured rectangle a glyph, the pen moving right.
  canvas().drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 100, 200, font, Paint(0));
  const auto rects = CallsNamed("nema_vg_draw_rect");
  ASSERT_EQ(rects.size(), 5u);
  EXPECT_EQ(CountNamed("nema_vg_paint_set_tex"), 5u);
  for (size_t i = 1; i < rects.size(); ++i)
    EXPECT_GT(rects[i].matrix[2], rects[i - 1].matrix[2]) << i;
  // Entries 2 and 5 of the matrix are the x and y offsets; y is the baseline passed to the call.
  EXPECT_EQ(rects[0].matrix[5], 200);
  // Drawing pins the glyphs' bitmaps in the cache, since the recorded commands still have to read
  // them. The flush submits those commands and lets the entries go.
  EXPECT_TRUE(GlyphCacheProvider::get().hasPinnedEntries());
  canvas().flush();
  EXPECT_FALSE(GlyphCacheProvider::get().hasPinnedEntries());

  // A blob places its glyphs by position.
  nemagfx_sim::ClearCalls();
  SkGlyphID glyphs[3];
  ASSERT_EQ(font.textToGlyphs("123", 3, SkTextEncoding::kUTF8, glyphs, 3), 3);
  // Relative to the blob's origin, (10, 100): the second glyph lands at (60, 110).
  const SkPoint positions[3] = {{0, 0}, {50, 10}, {100, 20}};
  const SkTextBlob blob = SkTextBlob::MakeFromPosText(glyphs, 3, positions, font);
  canvas().drawTextBlob(blob, 10, 100, Paint(0));
  const auto placed = CallsNamed("nema_vg_draw_rect");
  ASSERT_EQ(placed.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(placed[size_t(i)].matrix[2], 10 + positions[i].fX) << i;
    EXPECT_EQ(placed[size_t(i)].matrix[5], 100 + positions[i].fY) << i;
  }
  canvas().flush();

  // Outlines for a stroking paint: one path a glyph, filled non-zero.
  nemagfx_sim::ClearCalls();
  canvas().drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 100, 300, font,
                          Paint(kStroke, 0xFFFFFFFFu, 2));
  EXPECT_EQ(CountNamed("nema_vg_draw_path"), 5u);
  EXPECT_EQ(FillRuleOfLastPath(), 2);
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);

  // Pinned entries fill the main cache and the overflow: the text submits
  // once mid-way and goes on.
  GlobalGlyphCache& cache = GlyphCacheProvider::get();
  cache.flush();
  static uint8_t filler[1500];
  // Adds pinned entries of 1500 bytes until the cache refuses one. The glyph numbers from 60000 up
  // keep these keys apart from those of the text drawn below.
  for (unsigned k = 0; k < 200; ++k) {
    const GlyphKey key = GlyphKey::Make(60000 + k, font, SkPaint{}, kFontCacheBitmap);
    if (!cache.insert(key, SkGlyphInfo{}, filler, sizeof filler, CacheOptions{true})) break;
  }
  nemagfx_sim::ClearCalls();
  // Earlier flushes have already been counted, so the check below looks at the difference.
  const int submissions = nemagfx_sim::Submissions();
  testing::LogCapture log;
  canvas().drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 100, 400, font, Paint(0));
  EXPECT_EQ(nemagfx_sim::Submissions(), submissions + 1);
  EXPECT_TRUE(log.Contains("Cache flush required to reserve storage for glyph"));
  // All five glyphs, each once: the submit in the middle neither loses the glyph that found no
  // room nor draws one twice.
  EXPECT_EQ(CountNamed("nema_vg_draw_rect"), 5u);
}

using NemaDeathTest = NemaTest;

// Googletest runs suites whose names end in DeathTest before the others. EXPECT_DEATH runs its
// statement in a child process, so the context here carries on unharmed.
TEST_F(NemaDeathTest, AsynchronousCompletionStops) {
  MakeSurface();
  EXPECT_DEATH(context_->asyncSubmitComplete(1), "asynchronous GPU completion is not supported");
  SkNemaGraphicsContext pending(
      [](SkSubmitType, nema_cmdlist_t*) {
        // Reports a submission that succeeded but is not complete yet. Even a synchronous submit
        // must stop on that, as nothing here could finish it later.
        return SkGraphicsContext::SubmitResult{true, false, 0};
      },
      0);
  EXPECT_DEATH(pending.submit(SkSubmitType::kSync), "asynchronous GPU completion is not supported");
}

}  // namespace
}  // namespace lumet
