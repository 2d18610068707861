// The JSON reader: root, layers, assets, shape items, paths and properties,
// on small hand-written documents.
#include <gtest/gtest.h>

#include <string>

#include "lottie/lottie_test_util.h"

namespace lottie {
namespace {

using testing::Doc;
using testing::Kind;

// A document whose only layer is a shape layer with these items.
std::string Shapes(const std::string& items, const std::string& extra = "") {
  // `items` is a comma-separated list without brackets of its own. `extra` lands after the shapes
  // array but still inside the layer object, so it has to start with a comma.
  return R"({"w":100,"h":100,"fr":30,"ip":0,"op":60,"layers":[{"ty":4,"shapes":[)" + items + "]" +
         extra + "}]}";
}
// Three vertices with zero tangents: the edges are straight but still count as cubics, two written
// out and a third that closes the outline, which is why the tests below expect 3 cubics per copy.
const char kSquare[] =
    R"({"ty":"sh","ks":{"k":{"c":true,"v":[[0,0],[10,0],[10,10]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}})";
// Mostly appended as the last item. Items are stored last first, so it then becomes item 0 of the
// list and the shapes before it follow from index 1.
const char kFill[] = R"({"ty":"fl","o":{"k":100},"c":{"k":[1,0,0,1]}})";

TEST(LottieParser, HeaderFields) {
  Doc d(R"({"w":-5,"h":200.9,"fr":29.97,"ip":1.5,"op":-7.9,"layers":[{"ty":3}]})");
  ASSERT_TRUE(d.ok());
  Header h = d.header();
  EXPECT_EQ(h.tag, kFormatTag);
  EXPECT_EQ(h.version, 1003u);
  EXPECT_EQ(h.width, 0u);
  EXPECT_EQ(h.height, 200u);
  EXPECT_EQ(h.frame_rate, 29u);
  EXPECT_EQ(h.in_point, 1);
  EXPECT_EQ(h.out_point, -7);
  EXPECT_EQ(d.size, kHeaderSize + d.size - kHeaderSize);
  // Looks at the raw bytes and not through `Header`, so that a layout change made alike in the
  // writer and in `Header::Read` still shows up here.
  EXPECT_EQ(d.buffer[0], 0x03);
  EXPECT_EQ(d.buffer[3], 0x08);
}

TEST(LottieParser, LayersAreStoredLastFirstWithDefaults) {
  Doc d(R"({"layers":[{"ty":3,"ind":1},{"ty":3,"ind":2,"parent":1,"ip":10,"op":20}]})");
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d.header().layers.count(), 2u);
  // The document's second layer, with index 2 and parent 1; storage runs from the last layer to
  // the first.
  const uint8_t* first = d.Layer(0);
  EXPECT_EQ(Kind(first), static_cast<uint32_t>(kNullLayer));
  EXPECT_EQ(Load<int32_t>(first + off::kLayerIndex), 2);
  EXPECT_EQ(Load<int32_t>(first + off::kLayerParent), 1);
  EXPECT_EQ(Load<int32_t>(first + off::kLayerIn), 10);
  const uint8_t* second = d.Layer(1);
  // A layer without a parent stores -1, and missing in and out points store the int32 limits, so
  // such a layer is not bounded in time.
  EXPECT_EQ(Load<int32_t>(second + off::kLayerParent), -1);
  EXPECT_EQ(Load<int32_t>(second + off::kLayerIn), INT32_MIN);
  EXPECT_EQ(Load<int32_t>(second + off::kLayerOut), INT32_MAX);
}

TEST(LottieParser, LayerMessagesInTheReadersFormat) {
  Doc matte("{\"layers\":[\n  {\"ty\":3,\"tt\":1}]}");
  ASSERT_TRUE(matte.ok());
  EXPECT_EQ(matte.header().layers.count(), 1u);
  EXPECT_EQ(matte.messages, "* Line 2, Column 3\n  Matte mode is not supported\n");

  // An unsupported type costs only its own layer: the null layer beside it is still stored, hence
  // a count of 1.
  Doc image(R"({"layers":[{"ty":2},{"ty":3}]})");
  EXPECT_NE(image.messages.find("Unsupported Lottie layer type"), std::string::npos);
  EXPECT_EQ(image.header().layers.count(), 1u);

  // With its one layer hidden the document has nothing left to store, so the whole parse fails
  // with a null buffer and a size of 0.
  Doc hidden(R"({"layers":[{"ty":3,"hd":true}]})");
  EXPECT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.size, 0u);
  EXPECT_NE(hidden.messages.find("No valid layers"), std::string::npos);

  // One fault per document, from layer and asset structure down to broken JSON. The last entry
  // stops after a comma, and its message is the JSON reader's own.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"layers":[{"ty":3,"hasMask":true}]})", "Masking is not supported"},
      {R"({"layers":[{"ind":1}]})", "Layer without a type property"},
      {R"({"layers":{}})", "The layers should be in JSON Array Structure"},
      {R"({"assets":{},"layers":[{"ty":3}]})", "The assets should be in JSON Array Structure"},
      {R"({"layers":[{"ty":0}]})", "Invalid 'Precomposition' layer: No id"},
      {R"({"layers":[{"ty":0,"refId":""}]})",
       "Invalid 'Precomposition' layer: The id must be in string format"},
      {R"({"layers":[{"ty":0,"refId":"a"}]})", "The animation document does not provide assets"},
      {R"({"assets":[],"layers":[{"ty":0,"refId":"a"}]})", "No asset found with the given id"},
      {R"({"assets":[{"id":"a"}],"layers":[{"ty":0,"refId":"a"}]})",
       "Only 'Precomposition' assets are supported"},
      {R"({"assets":[{"p":1}],"layers":[{"ty":3}]})", "Invalid asset (no id)"},
      {R"({"layers":[{"ty":3}],)", "Missing '}' or object member name"},
  };
  for (const auto& [json, message] : cases) {
    // Searches for a substring because the full text also carries positions and may hold further
    // messages. Whether the document still yields an animation is not checked here.
    Doc d(json);
    EXPECT_NE(d.messages.find(message), std::string::npos) << json << "\n" << d.messages;
  }
}

TEST(LottieParser, SolidColourText) {
  // Six digits get an alpha of ff and eight are read as RGBA. A shorter text is not expanded: #123
  // is the plain number 0x123, so blue is 0x01 and alpha 0x23. A missing hash, a digit outside hex
  // or a ninth digit gives 0, yet the layer stays.
  const std::pair<const char*, uint32_t> cases[] = {
      {"#ff8000", 0xff8000ffu}, {"#FF800080", 0xff800080u}, {"#123", 0x00000123u}, {"ff8000", 0},
      {"#ff80zz", 0},           {"#123456789", 0}};
  for (const auto& [text, rgba] : cases) {
    Doc d(std::string(R"({"layers":[{"ty":1,"sw":10,"sh":5,"sc":")") + text + "\"}]}");
    ASSERT_TRUE(d.ok()) << text;
    const uint8_t* c = d.Layer(0) + off::kSolidColor;
    // Each byte but the last is widened to uint32_t before its shift; as a promoted int, 0xff
    // shifted by 24 would overflow. Assembling by index also keeps the expected value free of the
    // host's byte order.
    EXPECT_EQ((uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3], rgba)
        << text;
  }
  // A solid without width is dropped, and as the only layer it takes the document with it.
  EXPECT_FALSE(Doc(R"({"layers":[{"ty":1,"sw":0,"sh":5}]})").ok());
}

TEST(LottieParser, TransformFlagsAndOpacity) {
  // The first layer holds neutral values apart from its position; the second has none that are
  // neutral and gives its position as separate x and y properties.
  Doc d(
      R"({"layers":[{"ty":3,"ks":{"o":{"k":100},"a":{"k":[0,0]},"s":{"k":[100,100]},"r":{"k":0},"p":{"k":[5.9,-2.9]}}},
                      {"ty":3,"ks":{"o":{"k":98},"a":{"k":[1,0]},"s":{"k":[50,100]},"r":{"k":90},
                                    "p":{"s":true,"x":{"k":3},"y":{"k":4}}}}]})");
  ASSERT_TRUE(d.ok());
  const uint8_t* split = d.Layer(0) + off::kLayerTransform;  // the document's second layer
  const uint8_t* plain = d.Layer(1) + off::kLayerTransform;
  // The sum is 0 only when all three flags are clear. The second layer's sum of 3 means that each
  // flag is set to 1.
  EXPECT_EQ(plain[off::kTrHasAnchor] + plain[off::kTrHasScale] + plain[off::kTrHasRotation], 0);
  EXPECT_EQ(plain[off::kTrHasPosition], 1);
  // Full opacity is left out as an absent slot, while 98 percent below is stored as the fraction
  // 0.98.
  EXPECT_FALSE(Doc::SlotAt(plain, off::kTrOpacity).present());
  Coordinate p = Doc::SlotAt(plain, off::kTrPosition).value<Coordinate>();
  // Coordinates are whole numbers cut toward zero: 5.9 becomes 5 and -2.9 becomes -2, not -3.
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, -2);
  EXPECT_EQ(split[off::kTrHasAnchor] + split[off::kTrHasScale] + split[off::kTrHasRotation], 3);
  EXPECT_FLOAT_EQ(Doc::SlotAt(split, off::kTrOpacity).value<Opacity>().value, 0.98f);
  EXPECT_FLOAT_EQ(Doc::SlotAt(split, off::kTrScale).value<Scale>().x, 0.5f);
  // A split position has its own slot for each axis, and y is read back as a `Scalar`, not as part
  // of a `Coordinate`.
  EXPECT_EQ(Load<uint32_t>(split + off::kTrSplit), 1u);
  EXPECT_EQ(Doc::SlotAt(split, off::kTrPositionY).value<Scalar>().value, 4);
}

TEST(LottieParser, PropertyValues) {
  // Rectangle roundness is a Scalar; a repeater's offset a FloatScalar.
  const struct {
    // The value may be a bare number or a one-element array. An empty keyframe list, a string or a
    // missing `k` leaves the slot absent without dropping the rectangle.
    const char* property;
    uint16_t kind;
    int32_t value;
  } scalars[] = {{R"({"a":0,"k":[5]})", kSlotStatic, 5},   {R"({"a":0,"k":2.7})", kSlotStatic, 2},
                 {R"({"a":0,"k":-2.7})", kSlotStatic, -2}, {R"({"a":1,"k":[]})", kSlotAbsent, 0},
                 {R"({"k":"x"})", kSlotAbsent, 0},         {R"({"a":0})", kSlotAbsent, 0}};
  for (const auto& c : scalars) {
    Doc d(Shapes(std::string(R"({"ty":"rc","s":{"k":[4,4]},"r":)") + c.property + "}"));
    ASSERT_TRUE(d.ok()) << c.property;
    const uint8_t* rect = d.Item(Doc::SlotAt(d.Layer(0), off::kShapeLayerShapes), 0);
    Slot r = Doc::SlotAt(rect, off::kRectRoundness);
    EXPECT_EQ(r.kind(), c.kind) << c.property;
    // An absent slot has no value to compare, so its kind is all that is checked.
    if (c.kind == kSlotStatic) {
      EXPECT_EQ(r.value<Scalar>().value, c.value) << c.property;
    }
  }
  Doc opacity(Shapes(R"({"ty":"fl","o":{"a":0,"k":2.7},"c":{"k":[0.5,1,2,1]}})"));
  const uint8_t* fill = opacity.Item(Doc::SlotAt(opacity.Layer(0), off::kShapeLayerShapes), 0);
  // Opacity keeps its fraction, 2.7 percent being 0.027, whereas the same 2.7 as a roundness above
  // was cut to 2.
  EXPECT_FLOAT_EQ(Doc::SlotAt(fill, off::kFillOpacity).value<Opacity>().value, 0.027f);
  Color c = Doc::SlotAt(fill, off::kFillColor).value<Color>();
  // Components scale to 0..255 and are cut: 0.5 gives 127.5, stored as 127, and 2 is clamped to
  // 255. The raw index checks pin the byte layout underneath the accessors.
  EXPECT_EQ(c.bytes[0], 0);
  EXPECT_EQ(c.r(), 127);
  EXPECT_EQ(c.g(), 255);
  EXPECT_EQ(c.b(), 255);
  EXPECT_EQ(c.bytes[4], 127);
  Doc bad(Shapes(R"({"ty":"fl","c":{"k":5}})"));
  EXPECT_NE(bad.messages.find("The 'Color' components should be in JSON Array Structure"),
            std::string::npos);
}

TEST(LottieParser, KeyFramesAreStoredLatestFirst) {
  // Times come in the order 30, 10, 20, 25, and the last entry has no time and is skipped. The
  // four that remain are stored as 30, 25, 20, 10.
  Doc d(Shapes(R"({"ty":"rc","s":{"k":[4,4]},"r":{"a":1,"k":[
      {"t":30,"s":[3],"o":{"x":0,"y":0},"i":{"x":1,"y":1}},
      {"t":10,"s":[1],"o":{"x":[0.5],"y":0},"i":{"x":1,"y":1}},
      {"t":20,"s":[2],"h":1},
      {"t":25,"e":[9],"i":5},
      {"n":"ignored"}]}})"));
  ASSERT_TRUE(d.ok());
  EXPECT_NE(d.messages.find("Keyframe end values are not supported"), std::string::npos);
  EXPECT_NE(d.messages.find("The 'EasingHandle' components should be in JSON Object Structure"),
            std::string::npos);
  const uint8_t* rect = d.Item(Doc::SlotAt(d.Layer(0), off::kShapeLayerShapes), 0);
  Slot r = Doc::SlotAt(rect, off::kRectRoundness);
  ASSERT_EQ(r.kind(), kSlotKeyframes);
  ASSERT_EQ(r.count(), 4u);
  KeyFrame<Scalar> k30 = d.Frame<Scalar>(r, 0), k25 = d.Frame<Scalar>(r, 1),
                   k20 = d.Frame<Scalar>(r, 2), k10 = d.Frame<Scalar>(r, 3);
  EXPECT_EQ(k30.start, 30);
  // A keyframe ends where the next one in the document starts, not the next in time. So 30 ends at
  // 10, 10 at 20 and 20 at 25, and 25 gets 0 because the entry after it has no time. The frame at
  // 30 is not interpolated although it has both easing handles.
  EXPECT_EQ(k30.end, 10);
  EXPECT_FALSE(k30.interpolate);
  EXPECT_EQ(k25.start, 25);
  // This entry has an unsupported end value and no start value. It keeps its place in the list,
  // marked as having no value.
  EXPECT_FALSE(k25.has_value);
  EXPECT_EQ(k25.end, 0);
  EXPECT_EQ(k20.start, 20);
  EXPECT_FALSE(k20.interpolate);  // hold
  EXPECT_EQ(k20.end, 25);
  EXPECT_EQ(k10.end, 20);
  EXPECT_TRUE(k10.interpolate);
  // An easing component may be wrapped in an array: the document wrote [0.5] for x and a bare 0
  // for y.
  EXPECT_FLOAT_EQ(k10.out_x, 0.5f);
  EXPECT_EQ(k10.value.value, 1);
}

TEST(LottieParser, GradientStopsAndTransparency) {
  // The twelve numbers are two stops of position, red, green and blue, then two transparency pairs
  // of position and alpha. The pair (0, 0.5) gives the first stop an alpha of 127, and (1, 1)
  // gives the second 255.
  Doc d(Shapes(
      std::string(kSquare) +
      R"(,{"ty":"gf","t":1,"s":{"k":[0,0]},"e":{"k":[10,0]},"g":{"p":2,"k":{"k":[0,1,0,0,1,0,0,1,0,0.5,1,1]}}})"));
  ASSERT_TRUE(d.ok());
  const uint8_t* gf = d.Item(Doc::SlotAt(d.Layer(0), off::kShapeLayerShapes), 0);
  ASSERT_EQ(Kind(gf), static_cast<uint32_t>(kGradientFillStyle));
  GradientArray g = Doc::SlotAt(gf, off::kGfColors).value<GradientArray>();
  ASSERT_EQ(g.count, 2);
  EXPECT_EQ(g.position[0], 0);
  EXPECT_EQ(g.position[1], 255);
  EXPECT_EQ(g.color[0][0], 255);
  EXPECT_EQ(g.color[1][2], 255);
  EXPECT_EQ(g.alpha[0], 127);
  EXPECT_EQ(g.alpha[1], 255);

  // The stop count is kept in one byte, and the value expected for 300 is 300 - 256 = 44. The
  // array holds numbers for a single stop, which brings the second message.
  Doc many(Shapes(R"({"ty":"gf","t":1,"g":{"p":300,"k":{"k":[0,1,0,0]}}})"));
  const uint8_t* m = many.Item(Doc::SlotAt(many.Layer(0), off::kShapeLayerShapes), 0);
  EXPECT_EQ(m[off::kGfStops], 44);
  EXPECT_NE(many.messages.find("The Gradient Color stops count exceeds the maximum limit"),
            std::string::npos);
  EXPECT_NE(many.messages.find("insufficient elements for a color stop."), std::string::npos);

  // Each gradient is the sole item of the sole layer, so dropping it empties the document and
  // `ok()` turns false. A missing count and a count of 0 are reported alike.
  const std::pair<const char*, const char*> dropped[] = {
      {R"({"ty":"gf","g":5})", "The Gradient Color should be a JSON Object Structure"},
      {R"({"ty":"gf","g":{}})", "Gradient color count cannot be zero."},
      {R"({"ty":"gf","g":{"p":0}})", "Gradient color count cannot be zero."},
      {R"({"ty":"gf","g":{"p":"2"}})",
       "The Gradient Color stops count value be a JSON number value"},
      {R"({"ty":"gs","g":{"p":2,"k":[1]}})",
       "The Gradient Color stops should value be a JSON Object Structure"},
  };
  for (const auto& [item, message] : dropped) {
    Doc g2(Shapes(item));
    EXPECT_FALSE(g2.ok()) << item;
    EXPECT_NE(g2.messages.find(message), std::string::npos) << item;
  }
}

// The path collection block of a path shape's static slot.
struct Block {
  // Not owned: the bytes belong to the `Doc`, which has to outlive the block.
  const uint8_t* data;
  size_t length;
  uint32_t count() const { return Load<uint32_t>(data); }
  // A four-byte count is followed by 12-byte entries with the geometry at byte 0 and the format at
  // byte 8. Entry 1 thus has its geometry at byte 16 and its format at byte 24. The index is not
  // checked, so tests look at `count()` first.
  uint32_t geometry(uint32_t i) const { return Load<uint32_t>(data + 4 + 12 * i); }
  uint32_t format(uint32_t i) const { return Load<uint32_t>(data + 12 + 12 * i); }
};
// For static slots only. A keyframed path keeps one block per keyframe, which `AnimatedPaths`
// locates through the frame's own offset and length.
Block PathBlock(const Doc& d, const uint8_t* path) {
  Block b{};
  b.data = d.Block(Doc::SlotAt(path, off::kPathValue), &b.length);
  return b;
}
// `geometry` is 0 for the fill outline or else a stroke width. The result is -1 when the block has
// no such outline, which keeps that case apart from an outline that merely lacks the verb and
// gives 0.
int CountVerbs(const Block& b, uint32_t geometry, uint8_t verb) {
  PathLookup found = PathCollection::GetPath(b.data, b.length, geometry);
  // One loop serves both storage formats through the common iterator interface. `found` is
  // declared first and so outlives the iterator built from it.
  std::unique_ptr<PathIterator> it;
  if (found.kind == PathLookup::kVgLite)
    it.reset(new VgLitePathIter(found.vglite.commands, found.vglite.size));
  if (found.kind == PathLookup::kSkia) it.reset(new SkPathIter(found.skia));
  if (!it) return -1;
  int n = 0;
  // Room for the largest segment, a cubic with its start, two control points and end.
  SkPoint p[4];
  for (uint8_t v; (v = it->Next(p)) != kVerbDone;) n += v == verb;
  return n;
}

TEST(LottieParser, PathsMergeIntoOnePathShape) {
  Doc one(Shapes(std::string(kSquare) + "," + kFill));
  ASSERT_TRUE(one.ok());
  Slot list = Doc::SlotAt(one.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(Kind(one.Item(list, 0)), static_cast<uint32_t>(kFillStyle));
  Block b = PathBlock(one, one.Item(list, 1));
  // One fill and no stroke needs a single outline, geometry 0.
  ASSERT_EQ(b.count(), 1u);
  EXPECT_EQ(b.format(0), static_cast<uint32_t>(kPathFormatVgLite));
  EXPECT_EQ(CountVerbs(b, 0, kVerbMove), 1);
  EXPECT_EQ(CountVerbs(b, 0, kVerbCubic), 3);  // two edges and the closing one
  EXPECT_EQ(CountVerbs(b, 0, kVerbClose), 1);

  // Two paths under one fill share a path shape with two sub-paths: 2 moves and 2 x 3 = 6 cubics.
  Doc two(Shapes(std::string(kSquare) + "," + kSquare + "," + kFill));
  list = Doc::SlotAt(two.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 2u);
  Block m = PathBlock(two, two.Item(list, 1));
  EXPECT_EQ(CountVerbs(m, 0, kVerbMove), 2);
  EXPECT_EQ(CountVerbs(m, 0, kVerbCubic), 6);

  // A malformed path (two vertices, one tangent) is left out of a merge.
  Doc bad(Shapes(std::string(kSquare) +
                 R"(,{"ty":"sh","ks":{"k":{"v":[[0,0],[1,1]],"i":[[0,0]],"o":[[0,0],[0,0]]}}},)" +
                 kSquare + "," + kFill));
  list = Doc::SlotAt(bad.Layer(0), off::kShapeLayerShapes);
  // The fill and one merged path. A count of 3 would mean that the malformed path had split the
  // two squares into separate shapes.
  ASSERT_EQ(list.count(), 2u);

  // An open path read alone stays open.
  Doc open(Shapes(
      R"({"ty":"rc","s":{"k":[4,4]}},{"ty":"sh","ks":{"k":{"c":false,"v":[[0,0],[10,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}}},)" +
      std::string(kFill)));
  list = Doc::SlotAt(open.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 3u);
  EXPECT_EQ(Kind(open.Item(list, 1)), static_cast<uint32_t>(kPathShape));
  // Two vertices joined by one cubic; had the path been closed, a second cubic would lead back to
  // the start.
  EXPECT_EQ(CountVerbs(PathBlock(open, open.Item(list, 1)), 0, kVerbCubic), 1);
}

TEST(LottieParser, StrokeOutlinesOncePerWidth) {
  // The first two strokes are equal in width and the third differs in width, cap and join, so
  // three strokes need two outlines.
  Doc d(Shapes(std::string(kSquare) + R"(,{"ty":"st","w":{"k":4},"c":{"k":[0,0,0]},"o":{"k":100}},
                                          {"ty":"st","w":{"k":4},"c":{"k":[0,0,0]},"o":{"k":100}},
                                          {"ty":"st","w":{"k":2},"lc":1,"lj":1,"c":{"k":[0,0,0]},"o":{"k":100}})"));
  ASSERT_TRUE(d.ok());
  Slot list = Doc::SlotAt(d.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 4u);
  Block b = PathBlock(d, d.Item(list, 3));
  ASSERT_EQ(b.count(), 2u);
  EXPECT_EQ(b.geometry(0), 2u);
  EXPECT_EQ(b.geometry(1), 4u);
  // An outline may be built from lines or cubics; the test only asks that the one for width 4 is
  // not empty.
  EXPECT_GT(CountVerbs(b, 4, kVerbLine) + CountVerbs(b, 4, kVerbCubic), 0);
  EXPECT_EQ(CountVerbs(b, 0, kVerbMove), -1);  // no fill outline

  // No stroke outline can be prepared for a width that changes over time. The block then holds
  // just the path itself, in the Skia format, which serves the fill as well.
  Doc animated(Shapes(
      std::string(kSquare) + "," + kFill +
      R"(,{"ty":"st","w":{"a":1,"k":[{"t":0,"s":[1]},{"t":10,"s":[5]}]},"c":{"k":[0,0,0]}})"));
  list = Doc::SlotAt(animated.Layer(0), off::kShapeLayerShapes);
  Block s = PathBlock(animated, animated.Item(list, 2));
  ASSERT_EQ(s.count(), 1u);
  EXPECT_EQ(s.format(0), static_cast<uint32_t>(kPathFormatSkia));
  // The Skia form is expected to carry no close verb even though the square is a closed path.
  EXPECT_EQ(CountVerbs(s, 0, kVerbClose), 0);
}

TEST(LottieParser, AnimatedPaths) {
  // Two keyframes at times 0 and 10; only the incoming easing of the first one varies between
  // calls.
  auto frames = [](const char* easing) {
    return std::string(R"({"ty":"sh","ks":{"a":1,"k":[{"t":0,"o":{"x":0,"y":0},"i":)") + easing +
           R"(,"s":[{"c":true,"v":[[0,0],[10,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}]},{"t":10,"s":[{"c":true,"v":[[0,5],[10,5]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}]}]}})";
  };
  std::string same = frames(R"({"x":1,"y":1})");
  // Equal times and equal easing let two animated paths merge keyframe by keyframe, so the result
  // still has 2 keyframes, each with both sub-paths.
  Doc merged(Shapes(same + "," + same + "," + kFill));
  ASSERT_TRUE(merged.ok());
  Slot list = Doc::SlotAt(merged.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 2u);
  Slot path = Doc::SlotAt(merged.Item(list, 1), off::kPathValue);
  ASSERT_EQ(path.kind(), kSlotKeyframes);
  ASSERT_EQ(path.count(), 2u);
  KeyFrame<BinaryBlob> latest = merged.Frame<BinaryBlob>(path, 0);
  EXPECT_EQ(latest.start, 10);
  // The blob's offset counts from the start of the animation data, so the block is put together by
  // hand.
  Block b{merged.data() + latest.value.offset, latest.value.length};
  EXPECT_EQ(CountVerbs(b, 0, kVerbMove), 2);

  // An easing x of 0.5 against 1 would move the two paths differently between the same times, so
  // they stay separate: two paths and the fill make 3 items.
  Doc apart(Shapes(same + "," + frames(R"({"x":0.5,"y":1})") + "," + kFill));
  EXPECT_EQ(Doc::SlotAt(apart.Layer(0), off::kShapeLayerShapes).count(), 3u);

  Doc mixed(Shapes(std::string(kSquare) + "," + same + "," + kFill));
  list = Doc::SlotAt(mixed.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 3u);
  // The static path comes before the animated one here. Plain last-first storage would have put
  // the animated path, later in the document, at index 1.
  EXPECT_EQ(Doc::SlotAt(mixed.Item(list, 1), off::kPathValue).kind(), kSlotStatic);
  EXPECT_EQ(Doc::SlotAt(mixed.Item(list, 2), off::kPathValue).kind(), kSlotKeyframes);
}

TEST(LottieParser, GroupsRepeatersAndUnsupportedItems) {
  // A group holding nothing but its transform has nothing to draw and is dropped, leaving the fill
  // alone.
  Doc onlyTransform(Shapes(R"({"ty":"gr","it":[{"ty":"tr","o":{"k":50}}]},)" + std::string(kFill)));
  Slot list = Doc::SlotAt(onlyTransform.Layer(0), off::kShapeLayerShapes);
  EXPECT_EQ(list.count(), 1u);

  Doc group(Shapes(R"({"ty":"gr","it":[)" + std::string(kSquare) + "," + kFill +
                   R"(,{"ty":"tr","o":{"k":50}}]})"));
  list = Doc::SlotAt(group.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 1u);
  const uint8_t* g = group.Item(list, 0);
  // The `tr` entry is not counted as an item. It fills the transform embedded in the group
  // element, whose slot offsets are relative to that transform.
  EXPECT_EQ(Doc::SlotAt(g, off::kGroupItems).count(), 2u);
  EXPECT_FLOAT_EQ(Doc::SlotAt(g + off::kGroupTransform, off::kTrOpacity).value<Opacity>().value,
                  0.5f);

  // Zero copies drop the repeater itself while the fill beside it stays; three copies keep it as a
  // second item.
  Doc zero(Shapes(std::string(R"({"ty":"rp","c":{"k":0},"tr":{"p":{"k":[10,0]}}},)") + kFill));
  EXPECT_EQ(Doc::SlotAt(zero.Layer(0), off::kShapeLayerShapes).count(), 1u);
  Doc three(Shapes(std::string(R"({"ty":"rp","c":{"k":3},"tr":{"p":{"k":[10,0]}}},)") + kFill));
  list = Doc::SlotAt(three.Layer(0), off::kShapeLayerShapes);
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(Kind(three.Item(list, 1)), static_cast<uint32_t>(kRepeaterModifier));
  Doc noTransform(Shapes(std::string(R"({"ty":"rp","c":{"k":3},"tr":{}},)") + kFill));
  EXPECT_NE(noTransform.messages.find("RepeaterTransform' without a 'Transform'"),
            std::string::npos);

  const std::pair<const char*, const char*> unsupported[] = {
      {"sr", "Unsupported item 'Polystar'"},
      {"rd", "Unsupported item 'Rounded Corners'"},
      {"mm", "Unsupported item 'Merge Path Modifier'"},
      {"no", "Unsupported item 'No Style'"},
      {"tw", "Unsupported item 'Twist modifier'"},
      {"xx", "Unknown shape type"},
      {"abc", "Unknown shape type"}};
  // The fill gives the layer a supported item besides the one under test. Type names are matched
  // whole, so a third letter is already unknown.
  for (const auto& [ty, message] : unsupported) {
    Doc d(Shapes(std::string(R"({"ty":")") + ty + "\"}," + kFill));
    EXPECT_NE(d.messages.find(message), std::string::npos) << ty;
  }
}

TEST(LottieParser, PrecompositionLayers) {
  // Two assets share the id `a`, and the first layer starts at 20, later than its in point of 5.
  Doc d(
      R"({"fr":30,"assets":[{"id":"a","layers":[{"ty":3,"ind":1}]},{"id":"a","layers":[{"ty":3,"ind":2}]}],
            "layers":[{"ty":0,"refId":"a","ip":5,"st":20,"tm":2.5},{"ty":0,"refId":"a"}]})");
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d.header().layers.count(), 2u);
  const uint8_t* plain = d.Layer(0);
  const uint8_t* timed = d.Layer(1);
  // The later of in point 5 and start time 20 is stored. The layer that gives neither keeps the
  // open lower limit.
  EXPECT_EQ(Load<int32_t>(timed + off::kLayerIn), 20);
  EXPECT_EQ(Load<int32_t>(plain + off::kLayerIn), INT32_MIN);
  EXPECT_FLOAT_EQ(Doc::SlotAt(timed, off::kPrecompTimeRemap).value<FloatScalar>().value, 2.5f);
  // A layer without a stretch factor gets 1, which leaves its time unscaled.
  EXPECT_FLOAT_EQ(Load<float>(plain + off::kPrecompStretch), 1.0f);
  // Both refer to one list: the document's last asset of that id.
  Slot a = Doc::SlotAt(timed, off::kPrecompLayers), b = Doc::SlotAt(plain, off::kPrecompLayers);
  EXPECT_EQ(a.offset(), b.offset());
  EXPECT_EQ(Load<int32_t>(d.Item(a, 0) + off::kLayerIndex), 2);
}

// Many stroke widths over many paths would make a huge animation from a
// small document: past 8 MiB the document is refused.
TEST(LottieParser, OversizedAnimationsAreRefused) {
  // 200 paths times 150 widths ask for 30,000 outlines, so an average of about 280 bytes each is
  // enough to pass the bound. The widths are all different because equal ones would share an
  // outline, and each square sits in its own group to keep it from merging with the others.
  std::string items;
  for (int i = 0; i < 200; ++i) items += R"({"ty":"gr","it":[)" + std::string(kSquare) + "]},";
  for (int w = 1; w <= 150; ++w) {
    items +=
        R"({"ty":"st","w":{"k":)" + std::to_string(w) + R"(},"o":{"k":100},"c":{"k":[0,0,0]}})";
    // The groups can end in a comma since strokes follow them, but the last stroke may not: a
    // trailing comma would be a JSON error and hide the size check.
    items += w < 150 ? "," : "";
  }
  Doc d(R"({"layers":[{"ty":4,"shapes":[)" + items + R"(]}]})");
  EXPECT_FALSE(d.ok());
  EXPECT_NE(d.messages.find("The animation is too large"), std::string::npos);
}

TEST(LottieParser, PrecompositionCyclesAreRefused) {
  Doc self(
      R"({"assets":[{"id":"a","layers":[{"ty":0,"refId":"a"},{"ty":3}]}],"layers":[{"ty":0,"refId":"a"}]})");
  // Only the inner reference is refused; the null layer next to it keeps the asset, and with it
  // the outer layer, alive.
  ASSERT_TRUE(self.ok());
  EXPECT_NE(self.messages.find("Precomposition asset refers to itself"), std::string::npos);
  const uint8_t* layer = self.Layer(0);
  Slot inner = Doc::SlotAt(layer, off::kPrecompLayers);
  EXPECT_EQ(inner.count(), 1u);  // the self reference was dropped
  // The loop runs through two assets, from `a` to `b` and back, so comparing an asset with its
  // direct parent would not find it. Just the message is checked.
  Doc cycle(
      R"({"assets":[{"id":"a","layers":[{"ty":0,"refId":"b"}]},{"id":"b","layers":[{"ty":0,"refId":"a"}]}],
                "layers":[{"ty":0,"refId":"a"}]})");
  EXPECT_NE(cycle.messages.find("Precomposition asset refers to itself"), std::string::npos);
}

}  // namespace
}  // namespace lottie
