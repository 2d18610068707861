// Text attributes of markup drawn through the engine and measured in the
// drawn pixels: each case draws a text element in black on white, once
// plainly and once with the attribute, and checks what the attribute does
// to the ink (the box of the dark pixels, its rows and columns). Also a
// text too long for its record, which is refused with one error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "egl_context.h"
#include "event/event_context.h"
#include "gl/testing/everything_frame.h"
#include "gl/testing/view_frames.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "pathroot/pathroot.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "text/svgml_text_metrics.h"
#include "text/text_frame_testing.h"
#include "vfs/vfs.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"

namespace {

constexpr int kSize = 320;

int NoViewEvents(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

std::filesystem::path Folder() {
  std::filesystem::path folder =
      std::filesystem::path(SVGML_TEXT_DRAW_DIR) / ("frames_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// A started engine that reads one view file and draws it.
struct Face {
  std::filesystem::path folder = Folder();
  std::filesystem::path before = std::filesystem::current_path();
  vek::pathroot::ScopedRoot root{folder.string()};
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  svgml* view = nullptr;

  explicit Face(const std::string& body) {
    {
      FILE* f = fopen((folder / "face.svgml").c_str(), "wb");
      std::string markup = "<svg id='face' width='" + std::to_string(kSize) + "' height='" +
                           std::to_string(kSize) + "'><rect x='0' y='0' width='" +
                           std::to_string(kSize) + "' height='" + std::to_string(kSize) +
                           "' fill='#ffffff'/>" + body + "</svg>";
      fwrite(markup.data(), 1, markup.size(), f);
      fclose(f);
    }
    std::filesystem::current_path(folder);
    ctx = glueCreate(&host);
    if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) return;
    glueSetValue(ctx, GLUE_WINDOW_WIDTH, kSize);
    glueSetValue(ctx, GLUE_WINDOW_HEIGHT, kSize);
    host.log().Clear();  // what the view's reading logs stays
    pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
      view = construct_svgml(nullptr, ctx, "face.svgml", kSize, kSize, SVGML_LOAD_PERSISTENT,
                             nullptr, NoViewEvents, nullptr, post_event_handler);
      return view != nullptr ? read_svgml_view(view, kReadInitial) : 22;
    });
  }
  ~Face() {
    if (ctx != nullptr) {
      glueCloseEvent(ctx, host.monotonic_ms);
      glueDelete(ctx);
    }
    std::error_code error;
    std::filesystem::current_path(before, error);
    std::filesystem::remove_all(folder, error);
  }
  // The frame as RGBA rows from the top; empty when drawing failed.
  std::vector<uint8_t> Draw() {
    std::vector<uint8_t> rgba;
    if (view == nullptr || glueDisplayEvent(ctx, host.monotonic_ms += 16) != 0) return rgba;
    if (!text_testing::TakeFrame(ctx, glueGetGraphics(ctx), (folder / "frame.png").string(), kSize,
                                 kSize, &rgba))
      rgba.clear();
    return rgba;
  }
};

// Dark pixels of a region of the frame.
struct Ink {
  const std::vector<uint8_t>* rgba;
  int x0 = 0, y0 = 0, x1 = kSize, y1 = kSize;

  bool Dark(int x, int y) const {
    const uint8_t* p = rgba->data() + (static_cast<size_t>(y) * kSize + x) * 4;
    return p[0] + p[1] + p[2] < 3 * 128;
  }
  // The box of the dark pixels: left, top, right, bottom (exclusive); all
  // -1 when there are none.
  std::vector<int> Box() const {
    int left = x1, top = y1, right = -1, bottom = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (Dark(x, y)) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
    if (right < 0) return {-1, -1, -1, -1};
    return {left, top, right, bottom};
  }
  int DarkInRow(int y) const {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += Dark(x, y) ? 1 : 0;
    return n;
  }
  // Bands of rows with ink, as [first, last) pairs.
  std::vector<std::pair<int, int>> Bands() const {
    std::vector<std::pair<int, int>> bands;
    for (int y = y0; y < y1; ++y) {
      bool ink = DarkInRow(y) > 0;
      if (ink && (bands.empty() || bands.back().second != y))
        bands.push_back({y, y + 1});
      else if (ink)
        bands.back().second = y + 1;
    }
    return bands;
  }
};

std::vector<uint8_t> DrawFace(const std::string& body) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) return {};
  Face face(body);
  return face.Draw();
}

constexpr char kText[] = "Hello world";
std::string TextAt(int y, const std::string& attributes, const std::string& text = kText) {
  return "<text x='20' y='" + std::to_string(y) + "' font-size='20' fill='#000000' " + attributes +
         ">" + text + "</text>";
}

// The ink box of the plain text and of the text with the attributes, each
// drawn alone in a frame.
struct Pair {
  std::vector<int> plain, styled;
  std::vector<uint8_t> plain_frame, styled_frame;
};
Pair DrawPair(const std::string& attributes, const std::string& text = kText) {
  Pair p;
  p.plain_frame = DrawFace(TextAt(40, "", text));
  p.styled_frame = DrawFace(TextAt(40, attributes, text));
  if (!p.plain_frame.empty()) p.plain = Ink{&p.plain_frame}.Box();
  if (!p.styled_frame.empty()) p.styled = Ink{&p.styled_frame}.Box();
  return p;
}

// Runs of columns holding pixels the test accepts, as [first, last) pairs.
std::vector<std::pair<int, int>> ColumnRuns(const std::vector<uint8_t>& frame, int y0, int y1,
                                            const std::function<bool(const uint8_t*)>& accept) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < kSize; ++x) {
    bool any = false;
    for (int y = y0; y < y1 && !any; ++y)
      any = accept(frame.data() + (static_cast<size_t>(y) * kSize + x) * 4);
    if (any && (runs.empty() || runs.back().second != x))
      runs.push_back({x, x + 1});
    else if (any)
      runs.back().second = x + 1;
  }
  return runs;
}

class TextAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    skia_testing::EglContext egl{kSize, kSize};
    if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  }
};

TEST_F(TextAttributes, LetterSpacingWidensTheRunBySpacingTimesGaps) {
  struct Case {
    const char* text;
    int spacing;
  } cases[] = {{"Hello", 10}, {"Hello world", 4}, {"AB", 25}};
  for (const Case& c : cases) {
    Pair p = DrawPair("letter-spacing='" + std::to_string(c.spacing) + "'", c.text);
    ASSERT_EQ(p.plain.size(), 4u);
    ASSERT_GE(p.plain[0], 0) << c.text;
    int gaps = static_cast<int>(strlen(c.text)) - 1;
    int widened = (p.styled[2] - p.styled[0]) - (p.plain[2] - p.plain[0]);
    EXPECT_NEAR(widened, c.spacing * gaps, 1) << c.text << " spaced by " << c.spacing;
    EXPECT_EQ(p.styled[0], p.plain[0]) << "the run starts where it did";
  }
}

TEST_F(TextAttributes, UnderlineInksARowBelowTheGlyphsAcrossTheRun) {
  Pair p = DrawPair("text-decoration='underline'");
  ASSERT_GE(p.plain[0], 0);
  Ink styled{&p.styled_frame};
  Ink plain{&p.plain_frame};
  int width = p.plain[2] - p.plain[0];
  // A row that the plain text leaves nearly empty is inked over most of the
  // run's width.
  int underline_row = -1;
  for (int y = p.plain[1]; y < p.styled[3]; ++y) {
    if (styled.DarkInRow(y) >= width * 9 / 10 && plain.DarkInRow(y) < width / 4) underline_row = y;
  }
  EXPECT_GE(underline_row, 0) << "no underline row in " << p.styled[1] << ".." << p.styled[3];
  // Drawn under the baseline: at or below the plain ink's baseline area.
  EXPECT_GT(underline_row, (p.plain[1] + p.plain[3]) / 2);
  // Set on the parent, the decoration is inherited.
  std::vector<uint8_t> inherited =
      DrawFace("<g text-decoration='underline'>" + TextAt(40, "") + "</g>");
  ASSERT_FALSE(inherited.empty());
  EXPECT_GE(Ink{&inherited}.DarkInRow(underline_row), width * 9 / 10);
}

TEST_F(TextAttributes, TransformsMatchTheTransformedTextsPicture) {
  struct Case {
    const char* transform;
    const char* written;
    const char* expected;
  } cases[] = {{"uppercase", "Hello world", "HELLO WORLD"},
               {"lowercase", "Hello World", "hello world"},
               {"capitalize", "hello big-world", "Hello Big-World"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> styled =
        DrawFace(TextAt(40, std::string("text-transform='") + c.transform + "'", c.written));
    std::vector<uint8_t> wanted = DrawFace(TextAt(40, "", c.expected));
    std::vector<uint8_t> written = DrawFace(TextAt(40, "", c.written));
    ASSERT_FALSE(styled.empty());
    int compared = 0;
    EXPECT_EQ(gfx_testing::CountFrameDifferences(styled, wanted, 8, &compared, kSize, kSize), 0)
        << c.transform;
    EXPECT_NE(gfx_testing::CountFrameDifferences(styled, written, 8, &compared, kSize, kSize), 0)
        << c.transform;
  }
}

TEST_F(TextAttributes, AFittedTextsInkStaysWithinItsWidth) {
  const std::string text = "A long text that runs far past its box";
  std::vector<uint8_t> unfitted = DrawFace(TextAt(40, "font-size='30'", text));
  struct Case {
    const char* attributes;
    int width;
  } cases[] = {{"font-size='30' min-font-size='10' width='100'", 100},
               {"font-size='30' min-font-size='16' font-step-size='2' width='220'", 220},
               {"font-size='30' min-font-size='10' max-width='150'", 150}};
  ASSERT_FALSE(unfitted.empty());
  std::vector<int> wide = Ink{&unfitted}.Box();
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = DrawFace("<text x='20' y='40' fill='#000000' " +
                                          std::string(c.attributes) + ">" + text + "</text>");
    ASSERT_FALSE(frame.empty());
    std::vector<int> box = Ink{&frame}.Box();
    ASSERT_GE(box[0], 0) << c.attributes;
    EXPECT_LE(box[2], 20 + c.width + 1) << c.attributes;
    EXPECT_LT(box[3] - box[1], wide[3] - wide[1]) << c.attributes << ": made smaller";
  }
  EXPECT_GT(wide[2], 20 + 220) << "the text runs past the boxes at its own size";
}

TEST_F(TextAttributes, ATextAreaWrapsAtItsWidthAndClipsAtItsHeight) {
  const std::string text = "A text area that wraps at its width and clips at its height when long";
  struct Case {
    int width, height, increment, lines;
  } cases[] = {
      {150, 60, 0, 2}, {150, 200, 0, 6}, {250, 200, 30, 3}, {150, 100, 40, 2}, {150, 200, 40, 5}};
  for (const Case& c : cases) {
    std::string attributes =
        "width='" + std::to_string(c.width) + "' height='" + std::to_string(c.height) + "'";
    if (c.increment > 0) attributes += " line-increment='" + std::to_string(c.increment) + "'";
    std::vector<uint8_t> frame = DrawFace("<textArea x='20' y='20' font-size='20' fill='#000000' " +
                                          attributes + ">" + text + "</textArea>");
    ASSERT_FALSE(frame.empty());
    Ink ink{&frame};
    std::vector<int> box = ink.Box();
    EXPECT_GE(box[0], 20) << attributes;
    EXPECT_LE(box[2], 20 + c.width + 1) << attributes;
    EXPECT_GE(box[1], 20) << attributes;
    EXPECT_LE(box[3], 20 + c.height + 1) << attributes;
    std::vector<std::pair<int, int>> bands = ink.Bands();
    EXPECT_EQ(static_cast<int>(bands.size()), c.lines) << attributes;
    if (c.increment > 0 && bands.size() >= 3) {
      // Lines of the same glyph height stand one increment apart.
      EXPECT_NEAR(bands[2].first - bands[1].first, c.increment, 3) << attributes;
    }
  }
}

TEST_F(TextAttributes, RightToLeftWritingEndsTheRunAtItsStart) {
  // Anchored at x = 200: left to right the run starts there, right to left
  // it ends there.
  std::vector<uint8_t> lr =
      DrawFace("<text x='200' y='40' font-size='20' fill='#000000'>Hello</text>");
  std::vector<uint8_t> rl =
      DrawFace("<text x='200' y='40' font-size='20' fill='#000000' writing-mode='rl'>Hello</text>");
  ASSERT_FALSE(lr.empty());
  std::vector<int> a = Ink{&lr}.Box(), b = Ink{&rl}.Box();
  EXPECT_GE(a[0], 199);
  EXPECT_LE(b[2], 202);
  EXPECT_NEAR(a[2] - a[0], b[2] - b[0], 1);
}

TEST_F(TextAttributes, TspansPaintTheirPartOfTheRun) {
  std::vector<uint8_t> frame = DrawFace(
      "<text x='20' y='40' font-size='30' fill='#000000' max-tspans='2' text-buffer=\""
      "AA<tspan fill='#ff0000'>BB</tspan>CC<tspan fill='#0000ff'>DD</tspan>EE\"/>");
  ASSERT_FALSE(frame.empty());
  auto hue = [](const uint8_t* p, int channel) {
    int others = 0;
    for (int c = 0; c < 3; ++c) others = std::max(others, c == channel ? 0 : int{p[c]});
    return p[channel] > 150 && others < 80;
  };
  std::vector<std::pair<int, int>> red =
      ColumnRuns(frame, 30, 90, [&](const uint8_t* p) { return hue(p, 0); });
  std::vector<std::pair<int, int>> blue =
      ColumnRuns(frame, 30, 90, [&](const uint8_t* p) { return hue(p, 2); });
  std::vector<std::pair<int, int>> black = ColumnRuns(
      frame, 30, 90, [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; });
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  ASSERT_FALSE(black.empty());
  // Black, red, black, blue, black from left to right.
  EXPECT_LT(black.front().first, red.front().first);
  EXPECT_LT(red.back().second, blue.front().first);
  EXPECT_GT(black.back().second, blue.back().second);
  int between = 0;
  for (const auto& r : black)
    between += r.first > red.back().second && r.second < blue.front().first ? 1 : 0;
  EXPECT_GE(between, 1) << "CC stays black";
}

TEST_F(TextAttributes, BoldInksMore) {
  Pair bold = DrawPair("font-weight='bold'");
  ASSERT_GE(bold.plain[0], 0);
  auto dark = [](const std::vector<uint8_t>& f) {
    Ink ink{&f};
    int n = 0;
    for (int y = 0; y < kSize; ++y) n += ink.DarkInRow(y);
    return n;
  };
  EXPECT_GT(dark(bold.styled_frame), dark(bold.plain_frame) * 6 / 5);
}

TEST_F(TextAttributes, EmojiAreDrawnInColourWithTheirAdvances) {
  constexpr int kFontSize = 30;
  const std::string emoji =
      "A\xF0\x9F\x91\x8D"
      "B\xF0\x9F\x8E\x89"
      "C";
  skia_testing::EglContext egl{kSize, kSize};
  Face face("<text id='run' x='20' y='40' font-size='30' fill='#000000'>" + emoji + "</text>");
  std::vector<uint8_t> frame = face.Draw();
  ASSERT_FALSE(frame.empty());
  auto colour = [](const uint8_t* p) {
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80;
  };
  auto black = [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; };
  std::vector<std::pair<int, int>> coloured = ColumnRuns(frame, 30, 90, colour);
  std::vector<std::pair<int, int>> letters =
      ColumnRuns(frame, 30, 90, [&](const uint8_t* p) { return black(p) && !colour(p); });
  // Two colour glyphs, each about an em wide, between the three letters.
  ASSERT_GE(coloured.size(), 2u);
  int first_end = coloured[0].second;
  for (size_t i = 1; i < coloured.size() && coloured[i].first - first_end < 4; ++i)
    first_end = coloured[i].second;
  EXPECT_GE(first_end - coloured[0].first, kFontSize * 7 / 10);
  ASSERT_GE(letters.size(), 3u);
  EXPECT_LE(letters[0].second, coloured[0].first + 2) << "A before the first emoji";
  EXPECT_GE(letters[1].first, first_end - 2) << "B after it";
  EXPECT_GT(coloured.back().first, letters[1].second - 2) << "the second emoji after B";
  EXPECT_GE(letters.back().first, coloured.back().second - 2) << "C after it";
  // The layout gives each emoji an advance of about its ink.
  pruli::testing::InEntry(face.ctx, face.host.monotonic_ms, [&] {
    textlayout layout;
    uint32_t at = find_svgml_elem(face.view, 0, 0, 0, 0, "run");
    EXPECT_EQ(create_elem_text_layout(face.view, at, &layout), 0);
    textshape* shapes = nullptr;
    int count = 0;
    EXPECT_EQ(textlayout_get_line(&layout, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &shapes, &count),
              0);
    int emoji_shapes = 0;
    for (int i = 0; i < count; ++i) {
      if (shapes[i].unicode == 0x1F44D || shapes[i].unicode == 0x1F389) {
        ++emoji_shapes;
        EXPECT_GE(shapes[i].x_advance, kFontSize * 0.9f) << std::hex << shapes[i].unicode;
        EXPECT_LE(shapes[i].x_advance, kFontSize * 1.5f) << std::hex << shapes[i].unicode;
      }
    }
    EXPECT_EQ(emoji_shapes, 2);
    textlayout_reset(face.ctx, &layout);
    return 0;
  });
}

// What the public API measures of a text element is what is drawn: each
// element's layout specification (spacing, fitting, width limits, inherited font
// attributes, transforms, weight) measured through the application's text
// metrics and against the ink of the frame: the line's width spans the ink
// (less the side bearings), and a fitted text's size is the drawn one.
TEST_F(TextAttributes, MeasuredLinesAreTheDrawnOnes) {
  struct Case {
    const char* markup;  // the element (id 'm') and what holds it
    const char* text;
  } cases[] = {
      {"<text id='m' x='20' y='40' font-size='20' fill='#000000'>%s</text>", kText},
      {"<text id='m' x='20' y='40' font-size='20' letter-spacing='10' fill='#000000'>%s</text>",
       kText},
      {"<g font-size='24' letter-spacing='6'><text id='m' x='20' y='40' "
       "fill='#000000'>%s</text></g>",
       kText},
      {"<text id='m' x='20' y='40' font-size='30' min-font-size='10' width='100' "
       "fill='#000000'>%s</text>",
       "A long text that runs far past its box"},
      {"<text id='m' x='20' y='40' font-size='30' min-font-size='16' font-step-size='2' "
       "width='220' "
       "fill='#000000'>%s</text>",
       "A long text that runs far past its box"},
      {"<text id='m' x='20' y='40' font-size='30' min-font-size='10' max-width='150' "
       "fill='#000000'>%s</text>",
       "A long text that runs far past its box"},
      {"<text id='m' x='20' y='40' font-size='20' text-transform='uppercase' "
       "fill='#000000'>%s</text>",
       kText},
      {"<g font-weight='bold'><text id='m' x='20' y='40' font-size='20' "
       "fill='#000000'>%s</text></g>",
       kText},
  };
  for (const Case& c : cases) {
    char body[512];
    std::snprintf(body, sizeof body, c.markup, c.text);
    SCOPED_TRACE(body);
    skia_testing::EglContext egl{kSize, kSize};
    Face face(body);
    ASSERT_NE(face.view, nullptr);
    std::vector<uint8_t> frame = face.Draw();
    ASSERT_FALSE(frame.empty());
    std::vector<int> ink = Ink{&frame}.Box();
    ASSERT_GE(ink[0], 0);
    float width = 0, height = 0, advance = 0, total = 0, size = 0;
    int8_t rtl = 0, continues = 0;
    int32_t line = 0, baseline = 0, descent = 0;
    pruli::testing::InEntry(face.ctx, face.host.monotonic_ms, [&] {
      const uint32_t element = pruliGetElementById(face.view, 0, "m", "*");
      EXPECT_EQ(pruliCalculateTextElemTextMetrics(face.view, element, NAN, NAN, &width, &height,
                                                  &advance, &total, &rtl, &continues, &size, &line,
                                                  &baseline, &descent),
                0);
      return 0;
    });
    const int drawn = ink[2] - ink[0];
    EXPECT_GE(width + 1, drawn) << "measured " << width << " at size " << size;
    EXPECT_LE(width, drawn + size / 3) << "measured " << width << " at size " << size;
    // The drawn glyphs' height follows the size the text was measured at:
    // from about 0.7 of it (capitals) to 1 (with descenders).
    EXPECT_NEAR(ink[3] - ink[1], size * 0.85f, size * 0.25f) << "measured at size " << size;
  }
}

// A one-line text wider than any box (about 50,000 px) beside an animated
// hand, a hundred frames of it through the engine's event loop: the line
// is cut to the widest box and said once, the first time it is laid out,
// and nothing else is logged; the text's start, the hand and the text after
// it are drawn.
TEST(TextTooWide, AWideLineIsCutAndLoggedOnce) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  const std::filesystem::path folder = Folder();
  {
    FILE* f = fopen((folder / "wide.svgml").c_str(), "wb");
    const std::string markup =
        "<svg id='face' width='320' height='320'><rect x='0' y='0' width='320' height='320' "
        "fill='#ffffff'/>"
        "<text id='wide' x='10' y='40' font-size='12' fill='#000000'>" +
        std::string(7000, 'x') +
        "</text><text x='10' y='120' font-size='20' fill='#000000'>after</text>"
        "<g transform='translate(160,220)'><animateTransform attributeType='rotate' from='0' "
        "to='360' "
        "dur='2s' repeatCount='indefinite'/><rect x='-4' y='-60' width='8' height='60' "
        "fill='#000000'/></g></svg>";
    fwrite(markup.data(), 1, markup.size(), f);
    fclose(f);
  }
  std::vector<int64_t> times;
  for (int i = 0; i < 100; ++i) times.push_back(i * 16);
  gfx_testing::ViewFrames frames;
  ASSERT_EQ(gfx_testing::DrawViewFrames((folder / "wide.svgml").string(), kSize, kSize, times,
                                        false, &frames),
            0)
      << frames.error;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  ASSERT_EQ(frames.shown.size(), times.size());
  int cut = 0;
  for (const std::string& line : frames.log)
    cut += line.find("is cut to 16383 px") != std::string::npos ? 1 : 0;
  EXPECT_EQ(cut, 1);
  // Between the view's read and the engine's shutting down: the one line.
  size_t from = 0, to = frames.log.size();
  for (size_t i = 0; i < frames.log.size(); ++i) {
    if (frames.log[i].find("PRULI: wide.svgml") != std::string::npos) from = i + 1;
    if (frames.log[i].find("Shutting down") != std::string::npos && to == frames.log.size()) to = i;
  }
  ASSERT_GT(from, 0u);
  EXPECT_LE(to - from, 1u) << frames.log[to - 1];
  // The line's start, the text after it and the hand are inked (the
  // framebuffer's rows run from the bottom).
  std::vector<uint8_t> top_down;
  for (int y = kSize - 1; y >= 0; --y) {
    const uint8_t* row = frames.shown.back().data() + static_cast<size_t>(y) * kSize * 4;
    top_down.insert(top_down.end(), row, row + kSize * 4);
  }
  EXPECT_GE((Ink{&top_down, 0, 20, kSize, 45}.Box()[0]), 0);
  EXPECT_GE((Ink{&top_down, 0, 95, 100, 125}.Box()[0]), 0);
  EXPECT_GE((Ink{&top_down, 100, 150, 220, 290}.Box()[0]), 0);
}

// A face whose font file is missing, or is no font (cut short), in two
// texts over 20 frames through the event loop: said once, no internal
// error, every frame
// drawn whole; the font's text in the system's fonts, the rest of the face
// as it is.
TEST(FaceFonts, AMissingOrBrokenFontIsSaidOnceAndTheFaceDrawnWhole) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  struct Case {
    const char* what;
    const char* family;
    size_t bytes;  // of the face's own font file (0: none)
  };
  const Case cases[] = {{"missing", "Gone", 0}, {"cut short", "Broken", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = Folder();
    std::filesystem::create_directories(folder / "Resources/fonts");
    if (c.bytes > 0) {
      std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
      std::string font(c.bytes, '\0');
      in.read(font.data(), static_cast<std::streamsize>(font.size()));
      std::ofstream(folder / "Resources/fonts" / (std::string(c.family) + ".ttf"), std::ios::binary)
          << font;
    }
    std::ofstream(folder / "fonts.svgml")
        << "<svg id='face' width='320' height='320'><rect x='0' y='0' width='320' height='320' "
           "fill='#ffffff'/><text id='t' x='20' y='60' font-family='"
        << c.family
        << "' font-size='30' fill='#000000'>Hello</text><text id='u' x='20' y='150' font-family='"
        << c.family
        << "' font-size='20' fill='#000000'>again</text>"
           "<rect x='100' y='200' width='80' height='40' fill='#000000'/></svg>";
    std::vector<int64_t> times;
    for (int i = 0; i < 20; ++i) times.push_back(i * 16);
    gfx_testing::ViewFrames frames;
    ASSERT_EQ(gfx_testing::DrawViewFrames((folder / "fonts.svgml").string(), kSize, kSize, times,
                                          false, &frames),
              0)
        << frames.error;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ASSERT_EQ(frames.shown.size(), times.size());
    int said = 0, internal = 0;
    for (const std::string& line : frames.log) {
      said += line.find("cannot be loaded") != std::string::npos ? 1 : 0;
      internal += line.find("debugbreak") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
    EXPECT_EQ(internal, 0);
    std::vector<uint8_t> top_down;
    for (int y = kSize - 1; y >= 0; --y) {
      const uint8_t* row = frames.shown.back().data() + static_cast<size_t>(y) * kSize * 4;
      top_down.insert(top_down.end(), row, row + kSize * 4);
    }
    const std::vector<int> text = Ink{&top_down, 0, 20, kSize, 75}.Box();
    EXPECT_GE(text[0], 15);
    EXPECT_GT(text[2] - text[0], 50) << "the text, in the system's font";
    EXPECT_EQ((Ink{&top_down, 100, 200, 180, 240}.Box()), (std::vector<int>{100, 200, 180, 240}));
  }
}

TEST(TextTooLong, A200000CharacterTextIsRefusedWithOneError) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  const std::string text(200000, 'x');
  const std::string after = "<text id='after' x='0' y='80'>after</text>";
  const std::string box = " id='long' x='0' y='20' width='100' height='50'";
  for (std::string element : {"text", "textArea", "textArc"}) {
    for (bool attribute : {false, true}) {
      std::string body = attribute
                             ? "<" + element + box + " text-buffer='" + text + "'/>" + after
                             : "<" + element + box + ">" + text + "</" + element + ">" + after;
      Face face(body);
      ASSERT_NE(face.view, nullptr);
      std::vector<vek::android_log::Entry> entries = face.host.log().Entries();
      int refusals = 0;
      for (const auto& e : entries)
        refusals += e.text.find("Too long string") != std::string::npos ? 1 : 0;
      EXPECT_EQ(refusals, 1) << element;
      EXPECT_LE(entries.size(), 3u) << element;
      SCOPED_TRACE(element + (attribute ? " text-buffer" : " content"));
      // The text keeps what its record holds, and the markup after it is read.
      pruli::testing::InEntry(face.ctx, face.host.monotonic_ms, [&] {
        uint32_t at = find_svgml_elem(face.view, 0, 0, 0, 0, "long");
        const char* kept = get_svgml_elem_text(face.view, at);
        EXPECT_NE(kept, nullptr);
        if (kept != nullptr) {
          EXPECT_GT(strlen(kept), 7000u) << element;
          EXPECT_LT(strlen(kept), 8000u) << element;
        }
        EXPECT_NE(find_svgml_elem(face.view, 0, 0, 0, 0, "after"), SVGML_NO_OFFSET);
        return 0;
      });
      EXPECT_FALSE(face.Draw().empty());
    }
  }
}

}  // namespace
