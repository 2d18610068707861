// The canvas renderer on parsed documents, drawn onto a canvas that records
// each call.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lottie/canvas_renderer.h"
#include "lottie/lottie_test_canvas.h"
#include "lottie/lottie_test_util.h"

namespace lottie {
namespace {

using testing::Doc;

// Paints small documents and checks the draw calls that come out. Layer and Document assemble JSON
// text, Doc parses it into a buffer, and Draw runs a CanvasRenderer over that buffer at one time
// onto a Recorder. The Recorder stores a Call for each rectangle, round rectangle, arc or path,
// with the matrix and paint in force. Tests then compare the number, order and content of those
// calls, or the error code from Paint.
struct Call {
  enum Op { kRect, kRoundRect, kArc, kPath } op;
  // Stored by rows: [0] and [4] scale x and y, [2] moves x.
  float matrix[9];
  lumet::SkPaint paint;
  lumet::SkRect rect;
  float a = 0, b = 0;  // round-rect radii, or arc start and sweep
  int verbs = 0;
  lumet::SkRect bounds{0, 0, 0, 0};
  int stops = 0;
};

// Each override adds its geometry through the reference from Add, which is good only until the
// next call is recorded.
class Recorder final : public lottie::testing::QuietCanvas {
 public:
  void drawRect(const lumet::SkRect& r, const lumet::SkPaint& p) override {
    Add(Call::kRect, p).rect = r;
  }
  void drawRoundRect(const lumet::SkRect& r, float rx, float ry, const lumet::SkPaint& p) override {
    Call& c = Add(Call::kRoundRect, p);
    c.rect = r;
    c.a = rx;
    c.b = ry;
  }
  void drawArcImpl(const lumet::SkRect& r, float start, float sweep, bool,
                   const lumet::SkPaint& p) override {
    Call& c = Add(Call::kArc, p);
    c.rect = r;
    c.a = start;
    c.b = sweep;
  }
  void drawPath(const lumet::SkPath& path, const lumet::SkPaint& p) override {
    Call& c = Add(Call::kPath, p);
    lumet::SkPath::Iter it(path);
    lumet::SkPoint pts[4];
    c.bounds = {1e9f, 1e9f, -1e9f, -1e9f};
    for (int v = it.next(pts); v != lumet::kDone; v = it.next(pts)) {
      ++c.verbs;
      int n = v == lumet::kMove ? 1 : lumet::numPointsForVerb(v);
      // A move brings one point, in pts[0]. For other verbs pts[0] is the point the segment starts
      // from, already counted, so the loop reads 1 to n. Control points count towards the bounds
      // too.
      for (int i = v == lumet::kMove ? 0 : 1; i < (v == lumet::kMove ? 1 : n + 1); ++i) {
        c.bounds.fLeft = std::min(c.bounds.fLeft, pts[i].fX);
        c.bounds.fTop = std::min(c.bounds.fTop, pts[i].fY);
        c.bounds.fRight = std::max(c.bounds.fRight, pts[i].fX);
        c.bounds.fBottom = std::max(c.bounds.fBottom, pts[i].fY);
      }
    }
  }

  std::vector<Call> calls;

 private:
  Call& Add(Call::Op op, const lumet::SkPaint& p) {
    Call c{};
    c.op = op;
    memcpy(c.matrix, matrix(), sizeof c.matrix);
    c.paint = p;
    // The stop count is read during the call because Draw ends the renderer before a test sees the
    // calls.
    if (p.shader != nullptr) {
      lumet::SkShaderInfo info{};
      p.shader->getInfo(&info);
      c.stops = info.count;
    }
    calls.push_back(c);
    return calls.back();
  }
};

// The extra fields are put straight after the shapes array, so a non-empty text must begin with a
// comma.
std::string Layer(const std::string& shapes, const std::string& extra = "") {
  return R"({"ty":4,"shapes":[)" + shapes + "]" + extra + "}";
}
// Frames run from 0 to 60 at 30 a second. A non-empty assets text must end with a comma, since the
// layers key follows it directly.
std::string Document(const std::string& layers, const std::string& assets = "") {
  return R"({"w":100,"h":100,"fr":30,"ip":0,"op":60,)" + assets + R"("layers":[)" + layers + "]}";
}
const char kRect[] = R"({"ty":"rc","p":{"k":[50,50]},"s":{"k":[20,10]}})";
const char kRed[] = R"({"ty":"fl","o":{"k":100},"c":{"k":[1,0,0]}})";

struct Frame {
  int rc;
  std::vector<Call> calls;
};
// The default size equals the document's, which keeps the base scale at 1. The renderer's scope
// closes before the calls are copied, so whatever it draws up to its end is included.
Frame Draw(const Doc& d, float time, float width = 100, float height = 100) {
  Recorder canvas;
  int rc;
  {
    CanvasRenderer r(d.buffer.get(), d.size, &canvas, width, height);
    r.set_time(time);
    rc = r.Paint();
  }
  return Frame{rc, canvas.calls};
}
uint32_t AlphaOf(const Call& c) { return c.paint.color >> 24; }

TEST(LottieRenderer, RefusesMissingInputsAndOtherVersions) {
  Doc d(Document(Layer(std::string(kRect) + "," + kRed)));
  ASSERT_TRUE(d.ok());
  Recorder canvas;
  EXPECT_EQ(CanvasRenderer(nullptr, 0, &canvas, 100, 100).Paint(), kErrInvalid);
  EXPECT_EQ(CanvasRenderer(d.buffer.get(), d.size, nullptr, 100, 100).Paint(), kErrInvalid);
  d.buffer[4] = 0xEA;  // 1002
  Frame f = Draw(d, 0);
  EXPECT_EQ(f.rc, kErrVersion);
  EXPECT_TRUE(f.calls.empty());
  // The version is 1003 (0x3EB) again, so the next result is about time alone: NaN is no error,
  // but nothing is drawn.
  d.buffer[4] = 0xEB;
  f = Draw(d, NAN);
  EXPECT_EQ(f.rc, 0);
  EXPECT_TRUE(f.calls.empty());
}

TEST(LottieRenderer, LayerTimesAndTheBaseScale) {
  Doc d(Document(Layer(std::string(kRect) + "," + kRed, R"(,"ip":10,"op":20)")));
  // The out frame is exclusive: a layer from 10 to 20 draws at 10.0 and 19.9 but not at 20.0.
  const std::pair<float, size_t> cases[] = {{9.9f, 0}, {10.0f, 1}, {19.9f, 1}, {20.0f, 0}};
  for (const auto& [time, draws] : cases) EXPECT_EQ(Draw(d, time).calls.size(), draws) << time;
  // The 200 by 50 target scales each axis by itself, 2 across and 0.5 down. The scale sits in the
  // matrix, so the rectangle keeps its document coordinates.
  Frame f = Draw(d, 10, 200, 50);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].op, Call::kRect);
  EXPECT_FLOAT_EQ(f.calls[0].matrix[0], 2.0f);
  EXPECT_FLOAT_EQ(f.calls[0].matrix[4], 0.5f);
  EXPECT_FLOAT_EQ(f.calls[0].rect.fLeft, 40);  // centre 50, width 20
  EXPECT_FLOAT_EQ(f.calls[0].rect.fTop, 45);
  EXPECT_EQ(f.calls[0].paint.color, 0xFF0000FFu);
}

TEST(LottieRenderer, ParentChains) {
  // Builds a drawn layer under a line of ancestors, each moving x by 1 and the last without a
  // parent. The final x offset thus counts the ancestors applied.
  auto chain = [](int ancestors) {
    std::string layers = Layer(std::string(kRect) + "," + kRed, R"(,"ind":0,"parent":1)");
    for (int i = 1; i <= ancestors; ++i) {
      layers += R"(,{"ty":3,"ind":)" + std::to_string(i) + R"(,"ks":{"p":{"k":[1,0]}})";
      if (i < ancestors) layers += R"(,"parent":)" + std::to_string(i + 1);
      layers += "}";
    }
    return Doc(Document(layers));
  };
  Frame six = Draw(chain(6), 0);
  ASSERT_EQ(six.rc, 0);
  ASSERT_EQ(six.calls.size(), 1u);
  EXPECT_FLOAT_EQ(six.calls[0].matrix[2], 6);
  // A seventh ancestor makes the paint fail; it is not just left out.
  EXPECT_EQ(Draw(chain(7), 0).rc, kErrOverflow);
}

TEST(LottieRenderer, KeyframedValues) {
  // Red at frame 0 to blue at frame 10, linear handles.
  Doc colour(Document(Layer(std::string(kRect) + R"(,{"ty":"fl","o":{"k":100},"c":{"a":1,"k":[
      {"t":0,"s":[1,0,0],"o":{"x":0,"y":0},"i":{"x":1,"y":1}},{"t":10,"s":[0,0,1]}]}})")));
  Frame f = Draw(colour, 5);
  ASSERT_EQ(f.calls.size(), 1u);
  // Halfway, red and blue are both 0.5, and 0.5 * 255 = 127.5 is cut to 127. Red is the lowest
  // byte, blue starts at bit 16.
  EXPECT_EQ(f.calls[0].paint.color & 0xFFFFFFu, 127u | (127u << 16));
  // Roundness 0 to 100: 50 at frame 5, 100 from frame 10 on.
  Doc round(Document(Layer(R"({"ty":"rc","p":{"k":[100,100]},"s":{"k":[200,200]},"r":{"a":1,"k":[
      {"t":0,"s":[0],"o":{"x":0,"y":0},"i":{"x":1,"y":1}},{"t":10,"s":[100]}]}},)" +
                           std::string(kRed))));
  const std::pair<float, float> radii[] = {{5, 50}, {15, 100}, {10, 100}};
  for (const auto& [time, radius] : radii) {
    f = Draw(round, time);
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].op, Call::kRoundRect);
    EXPECT_FLOAT_EQ(f.calls[0].a, radius) << time;
  }
}

TEST(LottieRenderer, TransformsAndOpacity) {
  Doc d(Document(Layer(R"({"ty":"gr","it":[)" + std::string(kRect) + "," + kRed +
                           R"(,{"ty":"tr","o":{"k":50},"r":{"k":90}}]},)" + kRect,
                       R"(,"ks":{"o":{"k":50},"r":{"k":720}})")));
  Frame f = Draw(d, 0);
  ASSERT_EQ(f.rc, 0);
  ASSERT_EQ(f.calls.size(), 1u);  // the fill inside the group does not reach the rectangle after it
  // Group and layer opacity multiply: 0.5 * 0.5 * 255 = 63.75, cut to 63.
  EXPECT_EQ(AlphaOf(f.calls[0]), 63u);
  // The layer's 720 degrees are two full turns, which leaves the group's 90. The comparison is
  // exact, so a cosine that came out tiny but not zero would fail.
  const float quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.calls[0].matrix[i], quarter[i]) << i;
}

TEST(LottieRenderer, StylesAndShapes) {
  Doc faint(Document(
      Layer(std::string(kRect) + R"(,{"ty":"fl","o":{"k":0.5},"c":{"k":[1,0,0]}},)" + kRed)));
  // An opacity of 0.5 is half a percent, not one half; that fill makes no draw call and the red
  // one remains.
  EXPECT_EQ(Draw(faint, 0).calls.size(), 1u);
  Doc wide(Document(Layer(std::string(kRect) +
                          R"(,{"ty":"st","w":{"k":250},"lc":2,"o":{"k":100},"c":{"k":[0,0,0]}})")));
  Frame f = Draw(wide, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  // The width of 250 is limited to 100. A rectangle is stroked by the paint itself, unlike the
  // untrimmed path in PathsAndTrims.
  EXPECT_FLOAT_EQ(f.calls[0].paint.strokeWidth, 100);
  EXPECT_EQ(f.calls[0].paint.flags,
            (1u << 6) | (1u << 5) | (1u << 1));  // source-over, stroke, round cap
  Doc round(Document(Layer(R"({"ty":"rc","p":{"k":[50,50]},"s":{"k":[20,10]},"r":{"k":15}},)" +
                           std::string(kRed))));
  f = Draw(round, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  // Each radius is limited by the side along its own axis: 15 fits the width of 20, while the
  // height of 10 cuts it to 10.
  EXPECT_FLOAT_EQ(f.calls[0].a, 15);
  EXPECT_FLOAT_EQ(f.calls[0].b, 10);
  Doc flat(
      Document(Layer(R"({"ty":"rc","p":{"k":[50,50]},"s":{"k":[0,10]}},)" + std::string(kRed))));
  EXPECT_TRUE(Draw(flat, 0).calls.empty());
  Doc arc(Document(Layer(
      R"({"ty":"el","p":{"k":[50,50]},"s":{"k":[20,20]}},{"ty":"tm","s":{"k":0},"e":{"k":50},"o":{"k":0}},)" +
      std::string(kRed))));
  f = Draw(arc, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].op, Call::kArc);
  // A trim from 0 to 50 percent turns the ellipse into an arc that starts at the top, -90 degrees,
  // and sweeps half of 360.
  EXPECT_FLOAT_EQ(f.calls[0].a, -90);
  EXPECT_FLOAT_EQ(f.calls[0].b, 180);
}

TEST(LottieRenderer, Repeaters) {
  Doc three(
      Document(Layer(std::string(kRect) +
                     R"(,{"ty":"rp","c":{"k":3},"o":{"k":0},"tr":{"p":{"k":[10,0]}}},)" + kRed)));
  Frame f = Draw(three, 0);
  ASSERT_EQ(f.rc, 0);
  ASSERT_EQ(f.calls.size(), 4u);
  // Copy i is moved by 10 * (i + 1) and the shape itself comes last, unmoved, so a count of 3
  // gives four draws.
  const float dx[] = {10, 20, 30, 0};
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(f.calls[static_cast<size_t>(i)].matrix[2], dx[i]) << i;
  Doc many(Document(
      Layer(std::string(kRect) + R"(,{"ty":"rp","c":{"k":101},"tr":{"p":{"k":[10,0]}}},)" + kRed)));
  EXPECT_EQ(Draw(many, 0).rc, kErrInvalid);
}

TEST(LottieRenderer, PathsAndTrims) {
  const std::string line =
      R"({"ty":"sh","ks":{"k":{"c":false,"v":[[0,0],[100,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}}})";
  const std::string stroke = R"({"ty":"st","w":{"k":4},"o":{"k":100},"c":{"k":[0,0,0]}})";
  Doc plain(Document(Layer(line + "," + stroke + "," + kRed)));
  Frame f = Draw(plain, 0);
  ASSERT_EQ(f.rc, 0);
  ASSERT_EQ(f.calls.size(), 2u);  // the fill outline, then the pre-stroked outline, both filled
  EXPECT_EQ(f.calls[0].paint.flags & (1u << 5), 0u);
  EXPECT_EQ(f.calls[1].paint.flags & (1u << 5), 0u);
  EXPECT_NEAR(f.calls[1].bounds.fTop, -2, 0.05);
  // The line is 100 long, so 25 to 75 percent is x 25 to 75. The trimmed part is stroked by the
  // paint, as the stroke bit shows, not drawn as a filled outline.
  Doc trimmed(Document(
      Layer(line + "," + stroke + R"(,{"ty":"tm","s":{"k":25},"e":{"k":75},"o":{"k":0}})")));
  f = Draw(trimmed, 0);
  ASSERT_EQ(f.rc, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_NEAR(f.calls[0].bounds.fLeft, 25, 0.5);
  EXPECT_NEAR(f.calls[0].bounds.fRight, 75, 0.5);
  EXPECT_NE(f.calls[0].paint.flags & (1u << 5), 0u);
  // A path beyond measuring is refused, not measured.
  Doc huge(Document(Layer(
      R"({"ty":"sh","ks":{"k":{"c":false,"v":[[0,0],[1e38,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}}},)" +
      stroke + R"(,{"ty":"tm","s":{"k":25},"e":{"k":75},"o":{"k":0}})")));
  // 1e38 fits in a float, but its square, as a length would need, does not.
  EXPECT_EQ(Draw(huge, 0).rc, kErrInvalid);
}

// Every command of a pre-stroked outline is drawn, also past 64 of them
// (a zigzag of twelve curved edges with round joins).
TEST(LottieRenderer, StrokeOutlinesDrawWhole) {
  // The vertices swing between y 80 and 20 while x goes from 10 to 87 in steps of 7; the [3,3]
  // handles bend the edges.
  std::string v, t;
  for (int i = 0; i < 12; ++i) {
    v += (i ? "," : "") + std::string("[") + std::to_string(10 + 7 * i) + "," +
         (i % 2 ? "20" : "80") + "]";
    t += (i ? "," : "") + std::string("[3,3]");
  }
  Doc d(Document(Layer(R"({"ty":"sh","ks":{"k":{"c":false,"v":[)" + v + R"(],"i":[)" + t +
                       R"(],"o":[)" + t +
                       R"(]}}},{"ty":"st","w":{"k":4},"lj":2,"o":{"k":100},"c":{"k":[0,0,0]}})")));
  ASSERT_TRUE(d.ok());
  const uint8_t* path = d.Item(Doc::SlotAt(d.Layer(0), off::kShapeLayerShapes), 1);
  size_t length = 0;
  const uint8_t* block = d.Block(Doc::SlotAt(path, off::kPathValue), &length);
  PathLookup outline = PathCollection::GetPath(block, length, 4);
  ASSERT_EQ(outline.kind, PathLookup::kVgLite);
  VgLitePathIter it(outline.vglite.commands, outline.vglite.size);
  SkPoint p[4];
  int verbs = 0;
  for (uint8_t verb; (verb = it.Next(p)) != kVerbDone;)
    verbs += verb == kVerbClose ? 2 : 1;  // a close adds its line
  // Makes sure the outline is long enough; a shorter one would let the comparison below pass
  // without reaching the case.
  EXPECT_GT(verbs, 64);
  Frame f = Draw(d, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].verbs, verbs);
}

TEST(LottieRenderer, AnimatedPathsTween) {
  Doc d(Document(Layer(R"({"ty":"sh","ks":{"a":1,"k":[{"t":0,"o":{"x":0,"y":0},"i":{"x":1,"y":1},
      "s":[{"c":true,"v":[[0,0],[10,0],[10,10]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}]},
      {"t":10,"s":[{"c":true,"v":[[0,20],[10,20],[10,30]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}]}]}},)" +
                       std::string(kRed))));
  Frame f = Draw(d, 5);
  ASSERT_EQ(f.rc, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  // Halfway between the triangles at y 0 to 10 and y 20 to 30 lies y 10 to 20.
  EXPECT_NEAR(f.calls[0].bounds.fTop, 10, 1e-4);
  EXPECT_NEAR(f.calls[0].bounds.fBottom, 20, 1e-4);
}

TEST(LottieRenderer, Gradients) {
  Doc d(Document(Layer(
      std::string(kRect) +
      R"(,{"ty":"gf","t":1,"s":{"k":[0,0]},"e":{"k":[10,0]},"g":{"p":2,"k":{"k":[0.2,1,0,0,0.8,0,0,1]}}})")));
  Frame f = Draw(d, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  // The document lists two stops, at 0.2 and 0.8, so neither end of the range is covered; four
  // stops reach the shader.
  EXPECT_EQ(f.calls[0].stops, 4);
  Doc radial(Document(Layer(
      std::string(kRect) +
          R"(,{"ty":"gf","t":2,"h":{"k":5},"s":{"k":[0,0]},"e":{"k":[10,0]},"g":{"p":1,"k":{"k":[0,1,0,0]}}})",
      R"(,"ks":{"o":{"k":50}})")));
  f = Draw(radial, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  // A single stop gives no shader. The paint then holds alpha alone, 0.5 * 255 cut to 127 from the
  // layer's opacity, with the colour bits zero.
  EXPECT_EQ(f.calls[0].paint.shader, nullptr);
  EXPECT_EQ(f.calls[0].paint.color, 127u << 24);
}

TEST(LottieRenderer, PrecompositionTime) {
  std::string assets = R"("assets":[{"id":"a","layers":[)" +
                       Layer(std::string(kRect) + "," + kRed, R"(,"ip":5,"op":6)") + "]}],";
  Doc d(Document(R"({"ty":0,"refId":"a","ip":0,"st":10})", assets));
  ASSERT_TRUE(d.ok());
  // With a start of 10 the inner time is the outer time less 10: outer 5 is inner -5, outside the
  // inner layer's frames 5 to 6.
  EXPECT_TRUE(Draw(d, 5).calls.empty());
  EXPECT_EQ(Draw(d, 15).calls.size(), 1u);  // inner time 5
  // A constant tm, given in seconds, fixes the inner time whatever the outer frame is.
  Doc remapped(Document(R"({"ty":0,"refId":"a","tm":0.17})", assets));
  EXPECT_EQ(Draw(remapped, 40).calls.size(), 1u);  // 0.17 s at 30 frames a second: inner frame 5.1
}

}  // namespace
}  // namespace lottie
