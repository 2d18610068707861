// Paths: sink chains and normalisation, bounds and counts, SVG path text,
// and the stored binary form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gl/gfx_path.h"
#include "gl/path_sink.h"
#include "gl/path_svg.h"
#include "gl/testing/gfx_test_client.h"
#include "log/log.h"

namespace {

// Prints every call it receives: "M1,2 L3,4 Q... C... Z E".
class Transcript : public PathSink {
 public:
  std::string text;

  // Leaves the text alone, so a second begin on the same transcript appends to what is there.
  // Every call here returns 0, which means an error seen by a test comes from the stage in front
  // of the transcript.
  int begin() override { return 0; }
  int end() override { return put("E", {}); }
  int moveTo(float x, float y, bool a) override { return put(a ? "M" : "m", {x, y}); }
  int lineTo(float x, float y, bool a) override { return put(a ? "L" : "l", {x, y}); }
  int verticalLineTo(float y, bool a) override { return put(a ? "V" : "v", {y}); }
  int horizontalLineTo(float x, bool a) override { return put(a ? "H" : "h", {x}); }
  int quadTo(float x1, float y1, float x, float y, bool a) override { return put(a ? "Q" : "q", {x1, y1, x, y}); }
  int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool a) override {
    // The end point and the number of cubics are kept as numbers because the arc test checks them
    // with a tolerance instead of comparing printed control points.
    last = {x, y};
    ++cubics;
    return put(a ? "C" : "c", {x1, y1, x2, y2, x, y});
  }
  int smoothQuadTo(float x, float y, bool a) override { return put(a ? "T" : "t", {x, y}); }
  int smoothCubicTo(float x2, float y2, float x, float y, bool a) override {
    return put(a ? "S" : "s", {x2, y2, x, y});
  }
  int arcTo(float rx, float ry, float r, bool l, bool s, float x, float y, bool a) override {
    return put(a ? "A" : "a", {rx, ry, r, l ? 1.0f : 0.0f, s ? 1.0f : 0.0f, x, y});
  }
  int close() override { return put("Z", {}); }

  int cubics = 0;
  std::pair<float, float> last{0, 0};

 private:
  // Puts a space before each entry but the first and commas between its values, so a move and a
  // line give "M1,2 L3,4".
  int put(const char* letter, std::vector<float> values) {
    std::ostringstream out;
    if (!text.empty()) out << ' ';
    out << letter;
    for (size_t i = 0; i < values.size(); ++i) {
      // Round away float noise so texts compare exactly.
      float v = std::round(values[i] * 1000.0f) / 1000.0f;
      // The comparison with 0 also catches minus zero, which a stream would print as "-0". A value
      // of -0.0001 rounds to minus zero above and appears as "0".
      out << (i ? "," : "") << (v == 0 ? 0.0f : v);
    }
    text += out.str();
    return 0;
  }
};

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { math = client.CreateMath(); }
  // The math object is deleted while the client that created it is still alive, since the
  // fixture's members are destroyed only after this call.
  void TearDown() override { gfxDeleteMath(math); }

  // Reads SVG text through a processor into a transcript.
  std::string Normalised(const char* svg, int* result = nullptr) {
    Transcript out;
    PathProcessor processor(&out, static_cast<gfxmath*>(math));
    PathReader reader(&processor);
    PathIteratorSVG it(svg, static_cast<int>(std::strlen(svg)));
    int r = reader.run(&it);
    if (result != nullptr) *result = r;
    // The copy is taken from a transcript that began empty, so the cubic count and the last point
    // belong to this one text and do not add up over several calls.
    last = out;
    return out.text;
  }
  // Reads SVG text as it is.
  static std::string Raw(const char* svg, int length, int* result) {
    Transcript out;
    PathReader reader(&out);
    PathIteratorSVG it(svg, length);
    *result = reader.run(&it);
    return out.text;
  }

  gfx_testing::TestClient client;
  void* math = nullptr;
  Transcript last;
};

// Worked examples: in "M 10 10 h 5 v 5 z" the pen reaches 15,15, so the close turns into a line
// back to 10,10. A T after a quad mirrors the control point: 5,5 about 10,0 gives 15,-5. An S
// after a cubic does the same, 1,1 about 1,0 giving 1,-1, while an s with no cubic before it uses
// its own control point twice, here 4,8.
TEST_F(PathTest, ProcessorMakesEverythingAbsoluteMovesLinesAndCurves) {
  struct {
    const char* svg;
    const char* expected;
  } cases[] = {
      {"M 10 10 h 5 v 5 z", "M10,10 L15,10 L15,15 L10,10 E"},
      {"M0 0 L5 0 L0 0 Z Z", "M0,0 L5,0 L0,0 E"},  // the pen is back: no line; two closes act once
      {"M0 0 L5 0 Z Z", "M0,0 L5,0 L0,0 E"},
      {"M 0 0 T 10 0", "M0,0 Q5,0,10,0 E"},  // midpoint, not the current point
      {"M0 0 Q 5 5 10 0 T 20 0", "M0,0 Q5,5,10,0 Q15,-5,20,0 E"},
      {"M3 7 s1 1 2 2", "M3,7 C4,8,4,8,5,9 E"},
      {"M0 0 C0 1 1 1 1 0 S 2 -1 2 0", "M0,0 C0,1,1,1,1,0 C1,-1,2,-1,2,0 E"},
      {"m1 2 l3 4 m1 1 l0 1", "M1,2 L4,6 M5,7 L5,8 E"},
      {"M5 5 A 0 4 0 0 1 9 9 L 10 10", "M5,5 L10,10 E"},  // rx 0: nothing, but the pen moves
      {"M5 5 A 4 4 0 0 1 5 5 L 10 10", "M5,5 L10,10 E"},  // end equals start
  };
  for (const auto& c : cases) {
    // Starts at a value that is not a success, so the 0 expected below has to come from the run.
    int result = -1;
    EXPECT_EQ(Normalised(c.svg, &result), c.expected) << c.svg;
    EXPECT_EQ(result, 0) << c.svg;
  }
}

// One cubic covers at most a quarter turn: 180 degrees take two and 270 take three. Exactly 90
// degrees must stay at one, so rounding noise in the angle must not add a segment. With radii of 1
// and end points 100 apart, the radii grow to 50 and the arc becomes a half circle, hence two
// cubics.
TEST_F(PathTest, ArcsBecomeQuarterTurnCubics) {
  struct {
    const char* svg;
    int cubics;
    float endX, endY;
  } cases[] = {
      {"M0 0 A 10 10 0 0 1 20 0", 2, 20, 0},    // half circle
      {"M10 0 A 10 10 0 1 1 0 10", 3, 0, 10},   // three quarters
      {"M10 0 A 10 10 0 0 1 0 10", 1, 0, 10},   // exactly a quarter
      {"M0 0 A 1 1 0 0 0 100 0", 2, 100, 0},    // radii too small: scaled up to reach
      {"M0 0 a 5 10 30 1 0 10 10", 2, 10, 10},  // radii scaled up: exactly half
  };
  for (const auto& c : cases) {
    Normalised(c.svg);
    EXPECT_EQ(last.cubics, c.cubics) << c.svg;
    // The last cubic has to land on the arc's own end point, because the commands after it start
    // from there.
    EXPECT_NEAR(last.last.first, c.endX, 1e-3) << c.svg;
    EXPECT_NEAR(last.last.second, c.endY, 1e-3) << c.svg;
  }
  // Sweep set: the positive-angle way round, over y = -10 (clockwise on a
  // y-down screen).
  Normalised("M0 0 A 10 10 0 0 1 20 0");
  // For a quarter turn of radius 10 the handles are about 5.523 long, which gives 4.477 as 10 -
  // 5.523. The two cubics meet at the top of the circle, 10,-10.
  EXPECT_EQ(last.text, "M0,0 C0,-5.523,4.477,-10,10,-10 C15.523,-10,20,-5.523,20,0 E");
}

TEST_F(PathTest, ProcessorErrors) {
  Transcript out;
  PathProcessor processor(&out, static_cast<gfxmath*>(math));
  // An end closes the processor for drawing until the next begin. After that begin a line is
  // accepted even without a move in front of it.
  processor.begin();
  processor.moveTo(1, 1, true);
  processor.end();
  EXPECT_EQ(processor.lineTo(2, 2, true), 22) << "drawing after end";
  processor.begin();
  EXPECT_EQ(processor.lineTo(2, 2, true), 0);

  PathProcessor noMath(&out, nullptr);
  noMath.begin();
  noMath.moveTo(0, 0, true);
  // Arcs need the math object. The refused arc must not move the pen either, so the x read back
  // below is still 0 and not the arc's 10.
  EXPECT_EQ(noMath.arcTo(5, 5, 0, false, true, 10, 0, true), 22);
  float x, y;
  noMath.getLastPosition(x, y);
  EXPECT_EQ(x, 0);

  PathReader reader(&out);
  EXPECT_EQ(reader.run(nullptr), 22);
  PathElement unknown;
  unknown.clear();
  // This value marks a number standing where a command could be; it is not a drawing command, so
  // the sink has no call to pass it on to.
  unknown.command = PathCommandParameter;
  EXPECT_EQ(out.addElement(unknown), 22);
}

// Boxes enclose the curve and not its control points. The quad peaks at t = 0.5 with 2 * 0.25 * 10
// = 5, and the cubic with heights 0, 10, 10, 0 peaks at 0.75 * 10 = 7.5. The cubic with control
// points at x = -5 and 15 turns near t = 0.113 and 0.887, which gives -0.8095 and 10.8095. A lone
// move adds nothing, so its box stays all zero.
TEST_F(PathTest, BoundsAreExactAndCountsFollowTheCommands) {
  struct {
    const char* svg;
    float box[4];
  } cases[] = {
      {"M 5 5", {0, 0, 0, 0}},
      {"M0 0 Q5 10 10 0", {0, 0, 10, 5}},
      {"M0 0 C0 10 10 10 10 0", {0, 0, 10, 7.5f}},
      {"M0 0 C-5 0 15 0 10 0", {-0.8095f, 0, 10.8095f, 0}},
      {"M1 1 L1 1 L4 5", {1, 1, 4, 5}},  // a point-sized first box is replaced
      {"M-2 3 H 8 V -1", {-2, -1, 8, 3}},
  };
  for (const auto& c : cases) {
    // A null sink ends the chain here; the counting stage has nothing to pass its calls on to and
    // still works.
    PathProperties counts(nullptr);
    PathBounds bounds(&counts);
    // The processor has to stand in front of the bounds, as it turns H, V, arcs and smooth curves
    // into the lines and curves the bounds accept.
    PathProcessor processor(&bounds, static_cast<gfxmath*>(math));
    PathReader reader(&processor);
    PathIteratorSVG it(c.svg, static_cast<int>(std::strlen(c.svg)));
    ASSERT_EQ(reader.run(&it), 0) << c.svg;
    float box[4];
    bounds.getBounds(box);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 1e-3) << c.svg << " " << i;
  }
  PathProperties counts(nullptr);
  // Fed by hand without a processor, so the commands are counted as they come. An arc has 7
  // coordinates because its rotation and both flags count, and the close adds a command but no
  // coordinate.
  counts.begin();
  counts.moveTo(0, 0, true);
  counts.horizontalLineTo(1, true);
  counts.arcTo(1, 1, 0, false, false, 2, 2, true);
  counts.smoothCubicTo(1, 1, 2, 2, true);
  counts.close();
  EXPECT_EQ(counts.getCommandCount(), 5u);
  EXPECT_EQ(counts.getCoordinateCount(), 2u + 1 + 7 + 4);
  EXPECT_EQ(counts.getCloseCount(), 1u);
  PathBounds bounds(nullptr);
  bounds.begin();
  // Bounds refuse arcs and smooth curves with 95 instead of guessing a box for them.
  EXPECT_EQ(bounds.arcTo(1, 1, 0, false, false, 2, 2, true), 95);
  EXPECT_EQ(bounds.smoothQuadTo(1, 1, true), 95);
}

// Numbers without a letter continue the previous command: after M they are lines, after m relative
// lines, after C another cubic. At the start of the text or after Z they begin a new move. A minus
// sign also ends the number before it, so "-2-3" is two values. Empty text succeeds, but text of
// spaces alone does not.
TEST(SvgText, ReaderCases) {
  struct {
    const char* svg;
    int result;
    const char* elements;
  } cases[] = {
      {"M10,20 30,40", 0, "M10,20 L30,40"},
      {"m1 2 3 4", 0, "m1,2 l3,4"},
      {"10 20 L 30 40", 0, "M10,20 L30,40"},
      {"M 0 0 Z 5 5", 0, "M0,0 Z M5,5"},
      {"C1 2 3 4 5 6 7 8 9 10 11 12", 0, "C1,2,3,4,5,6 C7,8,9,10,11,12"},
      {"M-1.5e1,.5 -2-3", 0, "M-15,0.5 L-2,-3"},
      {"M-1.5e1,.5 +2-3", 22, "M-15,0.5"},  // '+' cannot stand for a command letter
      {"A 1 2 30 1 0 5 6", 0, "A1,2,30,1,0,5,6"},
      {"H1 V2 h3 v4 T5 6 S 7 8 9 10 q1 2 3 4", 0, "H1 V2 h3 v4 T5,6 S7,8,9,10 q1,2,3,4"},
      {"", 0, ""},
      {"   ", 22, ""},
      {"M,1 2", 22, ""},
      {"+5", 22, ""},
      {"M 1", 22, ""},
      {"M 1 2 X 3", 22, "M1,2"},
      {"M1e 2", 22, ""},
  };
  for (const auto& c : cases) {
    Transcript out;
    PathReader reader(&out);
    PathIteratorSVG it(c.svg, static_cast<int>(std::strlen(c.svg)));
    int result = reader.run(&it);
    EXPECT_EQ(result, c.result) << c.svg;
    std::string got = out.text;
    // A successful run ends in " E", and two characters are cut off; with no commands the text is
    // just "E". A failed run gets no end call, so its text is compared as it stands.
    if (result == 0) got = got == "E" ? "" : got.substr(0, got.size() - 2);  // drop the end
    EXPECT_EQ(got, c.elements) << c.svg;
    // Holds after failures as well, so a caller that loops until the end cannot hang on bad text.
    EXPECT_TRUE(it.atEnd()) << c.svg;
  }
}

TEST(SvgText, NumbersReadAsTheLibraryConvertsThem) {
  // Whole numbers of up to 7 digits are read apart from the rest: every
  // number gives the bits strtof gives for its text, a minus zero included.
  const char* numbers[] = {"0",        "-0",       "+0",
                           "007",      "-007",     "1",
                           "42",       "-42",      "9999999",
                           "-9999999", "+1234",    "0000000000001",
                           "16777217", "99999999", "-123456789012",
                           "1.",       "1.5",      "-0.0",
                           "1e3",      "2E+2",     "1e-1"};
  for (const char* number : numbers) {
    // The number appears twice so that it is read once with a separator after it and once running
    // up to the end of the text.
    std::string svg = std::string("M") + number + " " + number;
    PathIteratorSVG it(svg.c_str(), static_cast<int>(svg.size()));
    PathElement element;
    ASSERT_EQ(it.next(element), 0) << svg;
    ASSERT_EQ(element.count, 2) << svg;
    // Seven digits stay below 16777216, up to which a float holds every whole number exactly.
    // 16777217 has eight digits and needs rounding, which gives 16777216.
    float expected = std::strtof(number, nullptr);
    for (int i = 0; i < 2; ++i) {
      // Compares bytes because == treats 0 and -0 as equal and would let a lost minus sign pass.
      EXPECT_EQ(std::memcmp(&element.params[i], &expected, sizeof(float)), 0)
          << svg << ": " << element.params[i] << " against " << expected;
    }
    EXPECT_TRUE(it.atEnd()) << svg;
  }
}

TEST(SvgText, TheLengthBoundsTheText) {
  // Only the first 7 characters belong to the path; the rest is never read.
  const char text[] = "M1 2 L3 99999";
  Transcript out;
  PathReader reader(&out);
  PathIteratorSVG it(text, 7);
  // The first 7 characters are "M1 2 L3". The complete move is delivered before the line fails, so
  // it stays in the transcript.
  EXPECT_EQ(reader.run(&it), 22);  // "L3" lacks its second number
  EXPECT_EQ(out.text, "M1,2");
  // Nine characters cut the last number after its first digit: the reader must see 9 and not
  // 99999.
  PathIteratorSVG whole(text, 9);
  Transcript out2;
  PathReader reader2(&out2);
  EXPECT_EQ(reader2.run(&whole), 0);
  EXPECT_EQ(out2.text, "M1,2 L3,9 E");

  int count = -1;
  EXPECT_EQ(PathIteratorSVG::getParameterCount(PathCommandArcToRel, &count), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(PathIteratorSVG::getParameterCount(PathCommandClose, &count), 0);
  EXPECT_EQ(count, 0);
  pruli::testing::FakeHost host;
  EXPECT_EQ(PathIteratorSVG::getParameterCount(PathCommandMoveTo, nullptr), 22);
  PathCommand command;
  EXPECT_EQ(PathIteratorSVG::getSvgPathCommand('z', &command), 0);
  EXPECT_EQ(command, PathCommandClose);
  // A comma counts as the start of a value here, yet "M,1 2" is refused above, because a number
  // cannot begin with a comma.
  EXPECT_EQ(PathIteratorSVG::getSvgPathCommand(',', &command), 0);
  EXPECT_EQ(command, PathCommandParameter);
  EXPECT_EQ(PathIteratorSVG::getSvgPathCommand('+', &command), 22);
}

std::string Written(float value, int precision) {
  char buffer[64];
  PathWriterSVG writer(buffer, sizeof(buffer), precision);
  writer.begin();
  writer.lineTo(value, 0, true);
  std::string s(buffer);
  return s.substr(1, s.find(' ') - 1);
}

// Halves round away from zero at precision 0, so 2.5 gives 3 and -2.5 gives -3. Zeros are dropped
// only behind a decimal point: 2.000 becomes "2", while 100.00 keeps the zeros of "100".
TEST(SvgText, WriterNumbers) {
  struct {
    float value;
    int precision;
    const char* text;
  } cases[] = {
      {1.5f, 3, "1.5"},  {2.0f, 3, "2"},   {-0.25f, 3, "-0.25"}, {2.5f, 0, "3"},           {-2.5f, 0, "-3"},
      {1.5f, -1, "1.5"}, {0.1f, 1, "0.1"}, {100.0f, 2, "100"},   {1e30f, 0, "2147483647"},  // clamped to the integer
                                                                                            // range
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.value, c.precision), c.text) << c.value << " " << c.precision;
  // Large values keep every digit of their exponent.
  std::string big = Written(1e30f, 3);
  // Read back and compared as a number, so the test does not depend on the exact digits of the
  // 31-digit text.
  EXPECT_FLOAT_EQ(std::strtof(big.c_str(), nullptr), 1e30f) << big;
  std::string nan = Written(NAN, 0);
  // Not-a-number has no integer value, so the rounding branch must give it a fixed text.
  EXPECT_EQ(nan, "0");
}

TEST(SvgText, WriterLayoutAndSizing) {
  char buffer[64];
  PathWriterSVG writer(buffer, sizeof(buffer), 2);
  writer.begin();
  writer.moveTo(10, 20, true);
  writer.lineTo(30, 40, true);
  writer.cubicTo(1, 2, 3, 4, 5, 6, false);
  writer.arcTo(1, 2, 3, true, false, 4, 5, true);
  writer.close();
  writer.end();
  // A command letter follows the previous number without a space; only the values of one command
  // are separated. The arc flags print as 1 and 0.
  EXPECT_STREQ(buffer, "M10 20L30 40c1 2 3 4 5 6A1 2 3 1 0 4 5Z");
  EXPECT_EQ(writer.getLength(), static_cast<int>(std::strlen(buffer)) + 1);

  // A dry run counts exactly what a write needs.
  PathWriterSVG dry(nullptr, 0, 2);
  dry.begin();
  dry.moveTo(10, 20, true);
  dry.lineTo(30, 40, true);
  dry.end();
  // "M10 20L30 40" has 12 characters and the terminator makes 13.
  EXPECT_EQ(dry.getLength(), 13);

  // One byte short: the text up to the last number that fits whole.
  char small[12];
  // The buffer is one byte smaller than the 13 needed. The last 40 would take bytes 10 and 11, but
  // byte 11 is kept for the terminator, so the whole number is left out. The length still reports
  // 13, which tells the caller how much room to provide.
  std::memset(small, 'x', sizeof(small));
  PathWriterSVG tight(small, sizeof(small), 2);
  tight.begin();
  tight.moveTo(10, 20, true);
  tight.lineTo(30, 40, true);
  tight.end();
  EXPECT_STREQ(small, "M10 20L30 ");
  EXPECT_EQ(tight.getLength(), 13);

  pruli::testing::FakeHost host;
  float two[2] = {1, 2};
  // A move needs two values, so a count of 1 is refused even though the array holds two.
  EXPECT_EQ(writer.writeCommand(PathCommandMoveTo, two, 1), 22);
  EXPECT_EQ(writer.writeCommand(PathCommandNone, nullptr, 0), 22);
  EXPECT_EQ(writer.writeCommand(PathCommandParameter, nullptr, 0), 22);
  // End is accepted with no values, unlike the two commands above, which have no letter to print.
  EXPECT_EQ(writer.writeCommand(PathCommandEnd, nullptr, 0), 0);
}

// --- The stored binary form ------------------------------------------------

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Puts the value together from single bytes, low byte first, so the data may sit at any alignment.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Copies the bits into the float; reading them through a cast pointer would break the aliasing
// rules.
float F32(const uint8_t* p) {
  uint32_t bits = U32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class StoredPathTest : public PathTest {
 protected:
  // Sizing and writing are separate passes over the same text. The buffer has exactly the size the
  // first pass asked for, so the second must fill it to the last byte.
  std::vector<uint8_t> Serialize(const char* svg) {
    GLPathSize size;
    EXPECT_EQ(gfxGetPathSize(math, svg, &size), 0) << svg;
    std::vector<uint8_t> bytes(size.total);
    uint32_t written = 0;
    EXPECT_EQ(gfxSerializePath(math, svg, bytes.data(), size, &written), 0) << svg;
    EXPECT_EQ(written, size.total);
    return bytes;
  }
  static std::string Text(const std::vector<uint8_t>& bytes, int precision, int* needed = nullptr) {
    GLPathData path;
    // The path points into the given bytes instead of copying them, so they must outlive it.
    EXPECT_EQ(gfxPathFromData(bytes.data(), bytes.size(), &path), 0);
    int size = 0;
    EXPECT_EQ(gfxGetSvgPathSize(&path, &size, precision), 0);
    if (needed != nullptr) *needed = size;
    std::vector<char> text(static_cast<size_t>(size));
    EXPECT_EQ(gfxDeserializePath(&path, text.data(), size, precision), 0);
    // Built with an explicit size to keep the terminators, which the callers compare too.
    return std::string(text.data(), text.size());
  }
};

TEST_F(StoredPathTest, TriangleLayoutAndTextAtPrecision3) {
  // 48 bytes of header, four records of 12 bytes (an opcode and two floats) and a 4-byte end
  // record make 100. The stream length of 52 includes the end record, but the command count of 4
  // does not. The close is stored as a line back to the start, so the close count is 0.
  std::vector<uint8_t> b = Serialize("M0 0 L10 0 L10 10 Z");
  ASSERT_EQ(b.size(), 100u);
  const uint8_t* h = b.data();
  EXPECT_EQ(U32(h + 0), 1u);   // version
  EXPECT_EQ(U32(h + 4), 48u);  // stream offset
  EXPECT_EQ(U16(h + 16), 1u);  // kind
  EXPECT_EQ(U16(h + 18), 0u);
  EXPECT_EQ(U16(h + 20), 52u);  // stream length
  EXPECT_EQ(U16(h + 22), 4u);   // commands
  EXPECT_EQ(U16(h + 24), 8u);   // coordinates
  EXPECT_EQ(U16(h + 26), 0u);   // closes
  const float bounds[4] = {0, 0, 10, 10};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(F32(h + 28 + 4 * i), bounds[i]);
  EXPECT_EQ(h[44], 0);
  // A move, three lines (the close came back to the start) and the end.
  const uint8_t* s = h + 48;
  const uint32_t opcodes[] = {2, 4, 4, 4};
  const float points[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(U32(s + 12 * i), opcodes[i]);
    EXPECT_EQ(F32(s + 12 * i + 4), points[i][0]);
    EXPECT_EQ(F32(s + 12 * i + 8), points[i][1]);
  }
  EXPECT_EQ(U32(s + 48), 0u);

  int needed = 0;
  std::string text = Text(b, 3, &needed);
  // The visible text has 19 characters. Two terminators follow, one for the end record and one for
  // the end of the run.
  EXPECT_EQ(text, std::string("M0 0L10 0L10 10L0 0\0\0", 21));
  EXPECT_EQ(needed, 19 + 2);
}

TEST_F(StoredPathTest, EmptyTextArcsAndRelativeRecords) {
  std::vector<uint8_t> empty = Serialize("");
  ASSERT_EQ(empty.size(), 52u);
  // Empty text still stores an end record: 4 bytes of stream with no commands.
  EXPECT_EQ(U16(empty.data() + 20), 4u);
  EXPECT_EQ(U16(empty.data() + 22), 0u);
  EXPECT_EQ(U32(empty.data() + 48), 0u);

  std::vector<uint8_t> arc = Serialize("M0 0 A 10 10 0 0 1 20 0");
  // A move, two cubic records, the end.
  ASSERT_EQ(arc.size(), 48u + 12 + 2 * 28 + 4);
  // A cubic record takes 28 bytes, an opcode and six floats, so after the 12-byte move the cubics
  // lie at 12 and 40 in the stream.
  EXPECT_EQ(U32(arc.data() + 48 + 12), 8u);
  EXPECT_EQ(U32(arc.data() + 48 + 40), 8u);
  EXPECT_NEAR(F32(arc.data() + 28 + 4), -10, 1e-4) << "bounds reach the top of the arc";

  // A stream with relative records prints them in lower case.
  std::vector<uint8_t> rel(48 + 12 + 20 + 4, 0);
  // The reset writes a valid header, and the test then fills in the stream and its length by hand,
  // because serialising would make everything absolute. Opcode 3 is a relative move and 7 a
  // relative quad. Byte 4 holds the x of the move and byte 24 the end x of the quad.
  ASSERT_EQ(gfxResetPath(rel.data(), rel.size()), 0);
  uint8_t* s = rel.data() + 48;
  const uint32_t words[] = {3, 0, 0, 7, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 9; ++i) std::memcpy(s + 4 * i, &words[i], 4);
  float one = 1;
  std::memcpy(s + 4, &one, 4);
  std::memcpy(s + 24, &one, 4);
  uint16_t length = 36;
  std::memcpy(rel.data() + 20, &length, 2);
  EXPECT_EQ(Text(rel, 0), std::string("m1 0q0 0 1 0\0\0", 14));
}

TEST_F(StoredPathTest, SizingAndWritingAgree) {
  const char* svg = "M1.5 2 C 3 4 5 6 7 8 Q 1 1 2 2 Z";
  GLPathSize size;
  ASSERT_EQ(gfxGetPathSize(math, svg, &size), 0);
  EXPECT_EQ(size.reserved[0], 0u);
  std::vector<uint8_t> exact(size.total, 0xAB);
  EXPECT_EQ(gfxSerializePath(math, svg, exact.data(), size, nullptr), 0);
  GLPathSize less = size;
  // One byte too few is enough for a refusal. The written count is set to 0, replacing the 99, and
  // the header bytes keep their fill, so a failed call does not leave something that looks like a
  // stored path.
  less.total -= 1;
  std::vector<uint8_t> small(size.total, 0xAB);
  uint32_t written = 99;
  EXPECT_EQ(gfxSerializePath(math, svg, small.data(), less, &written), 75);
  EXPECT_EQ(written, 0u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(small[i], 0xAB) << "header untouched at " << i;
  // Smaller than the 48-byte header itself.
  less.total = 47;
  EXPECT_EQ(gfxSerializePath(math, svg, small.data(), less, nullptr), 75);
  // Unreadable text leaves the header too.
  EXPECT_EQ(gfxSerializePath(math, "M 1 x", small.data(), size, nullptr), 22);
  EXPECT_EQ(small[0], 0xAB);
  EXPECT_EQ(gfxGetPathSize(math, nullptr, &size), 22);
  EXPECT_EQ(gfxSerializePath(math, svg, nullptr, size, nullptr), 22);
}

TEST_F(StoredPathTest, ACopiedSerializationWritesWhatSerializingInPlaceWrites) {
  for (const char* svg : {"M0 0 Z", "M1.5 2 C 3 4 5 6 7 8 Q 1 1 2 2 Z", "M10 70 L40 52 L70 70 Z"}) {
    GLPathSize size;
    ASSERT_EQ(gfxGetPathSize(math, svg, &size), 0);
    GLPathSize room = size;
    room.total = 512;
    // The roomy buffer has a different fill from the two compared below. A byte that serialising
    // leaves unwritten would be 0x11 here, so a plain copy of all bytes would show up as a
    // difference.
    std::vector<uint8_t> roomy(512, 0x11);
    uint32_t written = 0;
    ASSERT_EQ(gfxSerializePath(math, svg, roomy.data(), room, &written), 0);
    EXPECT_EQ(written, size.total) << svg;
    // Four spare bytes follow each result and are compared as well, which reveals a write past the
    // end.
    std::vector<uint8_t> in_place(size.total + 4, 0xAB), copied(size.total + 4, 0xAB);
    ASSERT_EQ(gfxSerializePath(math, svg, in_place.data(), size, nullptr), 0);
    ASSERT_EQ(gfxCopySerializedPath(copied.data(), roomy.data(), written), 0);
    EXPECT_EQ(copied, in_place) << svg;
  }
  uint8_t bytes[48] = {};
  // Less than a header cannot be a stored path, so 47 is refused and 48 is the smallest size.
  EXPECT_EQ(gfxCopySerializedPath(bytes, bytes, 47), 22);
  EXPECT_EQ(gfxCopySerializedPath(nullptr, bytes, 48), 22);
}

TEST_F(StoredPathTest, StreamsBeyondTheLengthFieldAreRefused) {
  // 2800 line records are 33604 bytes of stream: more than a signed 16-bit
  // length can hold.
  std::string svg = "M0 0";
  for (int i = 0; i < 2800; ++i) svg += " L1 1";
  GLPathSize size;
  EXPECT_EQ(gfxGetPathSize(math, svg.c_str(), &size), 75);
  // Leaves room for 40000 bytes of stream, so the refusal comes from the 16-bit length with its
  // limit of 32767 and not from the buffer.
  size.total = 48 + 40000;
  std::vector<uint8_t> bytes(size.total);
  EXPECT_EQ(gfxSerializePath(math, svg.c_str(), bytes.data(), size, nullptr), 75);
}

TEST_F(StoredPathTest, MalformedStoredPathsAreRefused) {
  std::vector<uint8_t> good = Serialize("M0 0 L10 0 L10 10 Z");
  GLPathData path;
  struct {
    const char* what;
    size_t size;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"size 7", 7, 0, 1},
      {"version 2", 100, 0, 2},
      {"offset 40", 100, 4, 40},
      {"shorter than header and stream", 99, 0, 1},
      {"shorter than the header", 20, 0, 1},
      {"offset past the size", 100, 4, 0x7FFFFFF0},
      {"more commands than the stream holds", 100, 22, 14},
      {"more coordinates than the stream holds", 100, 24, 14},
      {"more closes than commands", 100, 26, 5},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = good;
    // Fields from byte 20 on are 16 bits wide, so only two bytes are replaced there and the
    // neighbouring count stays intact. The cases that write 1 at offset 0 leave the version as it
    // was, which makes the size their only defect. The 52 bytes of stream hold 13 words, so 14
    // commands or 14 coordinates cannot fit.
    std::memcpy(b.data() + c.at, &c.value, c.at >= 20 ? 2 : 4);
    reset_error_code();
    EXPECT_EQ(gfxPathFromData(b.data(), c.size, &path), 22) << c.what;
    // A refused path has its header cleared, so nothing from an earlier call remains in it.
    EXPECT_EQ(path.header, nullptr) << c.what;
  }
  EXPECT_EQ(gfxPathFromData(nullptr, 100, &path), 22);
  EXPECT_EQ(gfxPathFromData(good.data(), good.size(), nullptr), 22);
  // Fills the path again after the refusals; the text calls at the end of the test use it.
  ASSERT_EQ(gfxPathFromData(good.data(), good.size(), &path), 0);
  EXPECT_EQ(path.stream, good.data() + 48);

  // Records the iterator refuses.
  auto stream = [&](std::vector<uint32_t> words, int length) {
    std::vector<uint8_t> b(48 + words.size() * 4);
    gfxResetPath(b.data(), b.size());
    std::memcpy(b.data() + 48, words.data(), words.size() * 4);
    int16_t l = static_cast<int16_t>(length);
    std::memcpy(b.data() + 20, &l, 2);
    GLPathData p;
    EXPECT_EQ(gfxPathFromData(b.data(), b.size(), &p), 0);
    int size;
    // make_pair takes the size by reference and reads it only after both arguments are evaluated,
    // so the pair holds what the call stored.
    return std::make_pair(gfxGetSvgPathSize(&p, &size, 2), size);
  };
  EXPECT_EQ(stream({10, 0, 0, 0, 0, 0}, 24).first, 22);
  EXPECT_EQ(stream({18}, 4).first, 22);
  // A cubic record needs 28 bytes and the stream has 20.
  EXPECT_EQ(stream({8, 0, 0, 0, 0}, 20).first, 61) << "a cubic record cut short";
  // The move takes 12 bytes and leaves 2, too few for another opcode.
  EXPECT_EQ(stream({2, 0, 0, 0}, 14).first, 61) << "a stream that ends inside a word";
  auto negative = stream({2, 0, 0}, -4);
  EXPECT_EQ(negative.first, 0);
  // Only the terminator from the end of the run is counted. With an end record the size is 2, as
  // in the next case.
  EXPECT_EQ(negative.second, 1) << "a negative length reads as an empty stream";
  auto afterEnd = stream({0, 77, 77}, 12);
  EXPECT_EQ(afterEnd.first, 0) << "what follows the end record is ignored";
  EXPECT_EQ(afterEnd.second, 2);

  char text[4];
  EXPECT_EQ(gfxDeserializePath(&path, text, 0, 2), 22);
  // Too small a buffer still receives a terminated beginning of the text: three characters and the
  // terminator fill the 4 bytes.
  EXPECT_EQ(gfxDeserializePath(&path, text, sizeof(text), 2), 75);
  EXPECT_STREQ(text, "M0 ");
  EXPECT_EQ(gfxResetPath(text, sizeof(text)), 22);
}

TEST(StreamWriter, TakesOnlyAbsoluteLinesAndCurves) {
  pruli::testing::FakeHost host;
  uint8_t buffer[16];
  PathWriterVGLite writer(buffer, sizeof(buffer));
  // The refused calls must not advance the writer: the length checked below counts only the move,
  // the line and the close.
  EXPECT_EQ(writer.moveTo(1, 2, false), 22);
  EXPECT_EQ(writer.horizontalLineTo(1, true), 95);
  EXPECT_EQ(writer.arcTo(1, 1, 0, false, false, 1, 1, true), 95);
  EXPECT_EQ(writer.moveTo(1, 2, true), 0);
  std::memset(buffer + 12, 0xEE, 4);
  // The move filled 12 of the 16 bytes, so this record would end at byte 24. The four marked bytes
  // must stay as they are, which shows that no part of a record is stored.
  EXPECT_EQ(writer.lineTo(3, 4, true), 0);  // does not fit: counted, not stored
  EXPECT_EQ(writer.close(), 0);             // placed after the counted line: not stored either
  // 12 for the move, 12 for the line and 4 for the close: the full need, although only the move
  // was stored.
  EXPECT_EQ(writer.getLength(), 28u);
  EXPECT_EQ(U32(buffer), 2u);
  EXPECT_EQ(U32(buffer + 12), 0xEEEEEEEEu);
  // Sizes are in 4-byte words and include the opcode, so a cubic has 7. An opcode outside the
  // known range gives 0.
  EXPECT_EQ(PathIteratorVGLite::getCommandSize(9), 7);
  EXPECT_EQ(PathIteratorVGLite::getCommandSize(17), 6);
  EXPECT_EQ(PathIteratorVGLite::getCommandSize(18), 0);
}

}  // namespace
