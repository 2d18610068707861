// Element sizing and flexible layout: frames, element boxes, corner points
// through every transformation on the way, content boxes and the sizes of
// flexible containers. Everything is computed from the records on each call.
#include "svgml/svgml_layout.h"
#include "svgml/svgml_lookup.h"

#include <math.h>

#include "gl/gfx_path.h"
#include "glue/glue.h"
#include "log/log.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_internal.h"
#include "text/svgml_text_metrics.h"
#include "text/textlayout.h"

// Turns stored element records into positions and sizes: one element's box in a frame, its four
// corners seen from an ancestor, the box around an element's content, and the size of a container
// that adapts to that content. ReadBox collects the raw lengths of an element, and get_vertexes
// resolves them against a frame and a flow position into two corners. Queries about an ancestor
// walk down the parent chain, accumulating a matrix and narrowing the frame, while content queries
// walk the subtree by offset. No state is kept between calls, but set_flexible_element_size writes
// the measured size into the record, so it must run before that container is placed. The integer
// functions wrap the float ones and round.
extern "C" void svgml_layout_function(void) {}

using namespace svgml_geometry;

namespace {

// Sizes the chain arrays on the stack. A longer parent chain makes the query fail instead of
// running past the array, which also ends a chain that loops.
constexpr int kMaxDepth = 64;     // ancestors followed from an element to the root
// Level 0 is the measured element itself, so five groups can be open at once and a group nested
// deeper is skipped.
constexpr int kMaxLevels = 6;     // transformation levels: the base and five nested
constexpr float kLimit = 0x7FFF;  // coordinates the graphics takes

// Reports the error where it is found. Callers that return a bare kPruliInvalid do so after a
// nested call that has already reported through here.
int Fail() { return PRULI_REPORT(kPruliInvalid); }

// Checks that the fixed header fits before the end of the records; it says nothing about the rest
// of the element or its subtree.
bool ValidOffset(const svgml* view, uint32_t offset) {
  return offset >= view->first_offset && offset + kSvgmlElemHeaderSize <= view->end_offset;
}

// Gives null for a bad view or an offset outside the records, so every offset taken from a caller
// or a parent link can be passed in and the result tested.
const svgelement* Record(svgml* view, uint32_t offset) {
  if (!svgml_detail::IsView(view) || !ValidOffset(view, offset)) return nullptr;
  return get_svgml_elem(view, offset, 0);
}

bool Hidden(int display) { return display == kKeyNone || display == kKeyDiscard; }
// kKeyFlexible counts for both axes, so one display value can pass both tests.
bool FlexWidth(int d) { return d == kKeyFlexible || d == kKeyFlexibleWidth; }
bool FlexHeight(int d) { return d == kKeyFlexible || d == kKeyFlexibleHeight; }

// Descendants lie directly behind the ancestor's own bytes, which makes this a range test. With
// the ancestor at 100, own_size 40 and subtree_size 200, offsets 140 to 299 are inside; the
// ancestor itself is not.
bool Contains(const svgelement* ancestor, uint32_t ancestor_offset, uint32_t offset) {
  return offset >= ancestor_offset + ancestor->own_size && offset < ancestor_offset + ancestor->subtree_size;
}

// Width and height lengths of viewport elements and images.
bool SizeLengths(const svgelement* e, svgml_length* w, svgml_length* h) {
  uint32_t n = Number(e);
  if (IsViewport(n)) {
    *w = Length(e, kOffVpWidth);
    *h = Length(e, kOffVpHeight);
    return true;
  }
  if (n == kTypeImage) {
    *w = Length(e, kOffShape2);
    *h = Length(e, kOffShape3);
    return true;
  }
  // The outputs stay unset here, so a caller reads them only after true or has filled them
  // beforehand.
  return false;
}

// NaN and infinity pass, and the value is never changed; only a finite coordinate beyond kLimit on
// either side breaks.
void CheckCoordinate(float v) {
  if (isfinite(v) && fabsf(v) > kLimit) glueDebugbreak();
}

// Type-specific start and size (or end) lengths.
struct Box {
  // Kept as absolute and percentage parts until the frame is known, so anchors and radii can be
  // applied without resolving anything.
  svgml_length x, y, w, h;
  bool ends;    // w and h are the end point, not a size
  bool auto_h;  // a text's height was automatic
};

// What a text element's layout measures of its first line.
struct TextSize {
  // Ascent and descent are distances from the baseline to the line's top and bottom, so together
  // they make up line.
  float width, line, ascent, descent;
  bool rtl;
};

// All four pointers are valid here, so apply_anchor has no way to fail and its result is dropped.
void Anchor(int anchor, Box* b) { apply_anchor(anchor, &b->x, &b->y, &b->w, &b->h); }

// Line 0 of a text element's layout, taken from the text blob before it is
// shaped again; zeros when the element has no text or nothing lays it out.
TextSize Measure(svgml* view, uint32_t offset) {
  TextSize m{};
  const char* text = get_svgml_elem_text(view, offset);
  // These exits come before a layout exists, so there is nothing to reset yet.
  if (text == nullptr || text[0] == '\0' || glueGetTextBlob(view->ctx) == nullptr) return m;
  textlayout layout;
  if (create_elem_text_layout(view, offset, &layout) != 0) return m;
  float base = 0, top = 0, bottom = 0;
  int direction = 0;
  if (layout.layout != nullptr && layout.layout->line_count > 0 &&
      textlayout_get_line(&layout, 0, nullptr, nullptr, &m.width, nullptr, &base, &top, &bottom, &direction, nullptr,
                          nullptr, nullptr) == 0) {
    m.line = bottom - top;
    m.ascent = base - top;
    m.descent = bottom - base;
    m.rtl = direction == kKeyRl;
  } else {
    // The failed call may have filled in the width already; clearing everything keeps the promise
    // of zeros.
    m = TextSize{};
  }
  // Needed on both paths above, since the layout was created even when its line could not be read.
  textlayout_reset(view->ctx, &layout);
  return m;
}

// The start of a text or textArc: automatic x is 0; automatic y centres the
// line in a frame of known height.
void TextOrigin(const svgelement* e, float frame_h, const TextSize& m, svgml_length* x, svgml_length* y) {
  *x = Length(e, kOffTextX);
  *y = Length(e, kOffTextY);
  // With a frame height of 100, a line of 20 and a descent of 5, automatic y becomes (100 + 20) /
  // 2 - 5 = 55. The line then runs from 40 to 60, in the middle of the frame. An unknown or zero
  // height gives 0.
  if (IsAutoZero(*x)) *x = Absolute(0);
  if (IsAutoZero(*y)) *y = Absolute(isfinite(frame_h) && frame_h > 0 ? (frame_h + m.line) / 2 - m.descent : 0);
}

// A record without the group has no such field to read, so the test comes first; the undefined
// keyword then matches none of the cases the callers compare with.
uint8_t TextKeyword(const svgelement* e, uint32_t group, uint32_t offset) {
  return Has(e, group) ? static_cast<uint8_t>(Enum(e, offset)) : static_cast<uint8_t>(kKeyUndefined);
}

// A text's start moved by its anchor in its writing mode.
void AnchorText(const svgelement* e, const TextSize& m, float frame_w, Box* b) {
  // Only x is moved. The width stays, so the end point get_vertexes derives later moves along with
  // the start.
  uint8_t anchor = TextKeyword(e, SVGML_CLASS_TEXT, kOffTextAnchor);
  uint8_t mode = TextKeyword(e, SVGML_CLASS_SPAN, kOffWritingMode);
  bool rl = mode == kKeyRl;
  float width = Resolve(b->w, frame_w);
  // For x 100 and an absolute width of 40 written left to right, an end anchor gives 60 and a
  // middle anchor 80.
  if (anchor == kKeyEnd) {
    b->x.absolute += rl ? width : -width;
  } else if (anchor == kKeyMiddle) {
    b->x.absolute += rl ? (b->w.absolute + (frame_w + 1) * b->w.percent / 100) / 2 : -width / 2;
  } else if (rl || (mode == kKeyBidi && m.rtl)) {
    // Without an end or middle anchor, right to left text extends to the left of its start. In
    // bidi mode the measured direction of the first line decides.
    b->x.absolute -= width + 1;
  }
}

// A text in a frame of unknown height: its start moves up to the top of
// the line, or inside a container that takes its height from its content,
// the line (down to the descent below y) is its height.
void TextInUnknownHeight(svgml* view, const svgelement* e, const TextSize& m, Box* b) {
  // An element without a parent, or whose parent lacks the presentation group, gets the undefined
  // keyword and takes the first branch below.
  const svgelement* parent = e->parent == SVGML_NO_OFFSET ? nullptr : Record(view, e->parent);
  int display = parent != nullptr && Has(parent, SVGML_CLASS_PRESENTATION) ? static_cast<int>(Enum(parent, kOffDisplay))
                                                                           : static_cast<int>(kKeyUndefined);
  if (!FlexHeight(display)) {
    // y was the baseline and becomes the top of the line: with an ascent of 15, y 15 turns into 0.
    b->y.absolute -= m.ascent;
  } else if (b->y.absolute == 0) {
    // A height given in the record is kept; auto_h tells it apart from one ReadBox filled in.
    if (b->auto_h) b->h = Absolute(m.line);
  } else {
    // With y 30 and a descent of 5 the box runs from 0 to 35, whatever height was set before. The
    // height must be computed before y is cleared on the next line.
    b->h = LENGTH_ADD(b->y, Absolute(m.descent));
    b->y = Absolute(0);
  }
}

// Fills b with unresolved lengths and fails only for path data it can't use. Whether w and h are a
// size or an end point depends on the type and is told by ends. The frame matters only to texts,
// and text stays zero for all other types.
int ReadBox(svgml* view, uint32_t offset, const svgelement* e, float frame_w, float frame_h, Box* b, TextSize* text) {
  uint32_t n = Number(e);
  *text = TextSize{};
  *b = Box{Absolute(0), Absolute(0), Absolute(0), Absolute(0), false, false};
  if (IsViewport(n) || n == kTypeImage) {
    uint32_t ox = IsViewport(n) ? kOffVpX : kOffShape0, oy = IsViewport(n) ? kOffVpY : kOffShape1;
    b->x = Length(e, ox);
    b->y = Length(e, oy);
    SizeLengths(e, &b->w, &b->h);
    if (IsAutoZero(b->x)) b->x = Absolute(0);
    if (IsAutoZero(b->y)) b->y = Absolute(0);
    // An automatic size fills the frame. This has to be settled before the anchor is applied,
    // which subtracts a fraction of the size: with 100 percent wide and anchor 113, x becomes -50
    // percent.
    if (IsAutoZero(b->w)) b->w = Percent(100);
    if (IsAutoZero(b->h)) b->h = Percent(100);
    Anchor(Enum(e, IsViewport(n) ? kOffVpAnchor : kOffImageAnchor), b);
    return 0;
  }
  switch (n) {
    // Automatic lengths of the plain shapes are left as they are; get_vertexes turns them into 0.
    case kTypeRect:
      b->x = Length(e, kOffShape0);
      b->y = Length(e, kOffShape1);
      b->w = Length(e, kOffRectWidth);
      b->h = Length(e, kOffRectHeight);
      break;
    case kTypeArc:
      b->x = Length(e, kOffShape0);
      b->y = Length(e, kOffShape1);
      b->w = Length(e, kOffShape2);
      b->h = Length(e, kOffShape3);
      break;
    case kTypeGradientArc:
    case kTypeGradientRect:
      b->x = Length(e, kOffGradX);
      // The four lengths follow each other, 12 bytes apart.
      b->y = Length(e, kOffGradX + 12);
      b->w = Length(e, kOffGradX + 24);
      b->h = Length(e, kOffGradX + 36);
      break;
    case kTypeCircle: {
      // The start is the centre less the radius and the end is the start plus the diameter: centre
      // 50 and radius 20 give 30 and 70. Working on lengths keeps a percentage radius intact.
      svgml_length r = Length(e, kOffShape2);
      b->x = LENGTH_SUBTRACT(Length(e, kOffShape0), r);
      b->y = LENGTH_SUBTRACT(Length(e, kOffShape1), r);
      b->w = LENGTH_ADD(b->x, LENGTH_ADD(r, r));
      b->h = LENGTH_ADD(b->y, LENGTH_ADD(r, r));
      b->ends = true;
      return 0;
    }
    case kTypeLine:
      b->x = Length(e, kOffShape0);
      b->y = Length(e, kOffShape1);
      b->w = Length(e, kOffShape2);
      b->h = Length(e, kOffShape3);
      b->ends = true;
      return 0;
    case kTypePath: {
      // A path without data is no error; it gets an empty box at the frame's origin.
      if (svgml_detail::Read8(e, kOffPathPresent) != 1) {
        b->ends = true;
        return 0;
      }
      GLPathData path;
      uint32_t capacity = svgml_detail::Read16(e, kOffPathCapacity);
      // The stated capacity has to fit in the element's own bytes before the parser may read them,
      // so the order of the two conditions matters.
      if (kOffPathData + capacity > e->own_size ||
          gfxPathFromData(reinterpret_cast<const uint8_t*>(e) + kOffPathData, capacity, &path) != 0) {
        return Fail();
      }
      // The third and fourth bounds are taken as the far corner, hence ends.
      const float* bounds = path.header->bounds;
      b->x = Absolute(bounds[0]);
      b->y = Absolute(bounds[1]);
      b->w = Absolute(bounds[2]);
      b->h = Absolute(bounds[3]);
      b->ends = true;
      return 0;
    }
    case kTypeText:
    case kTypeTextArc: {
      // Measured once and handed back through text, because get_vertexes needs the same ascent,
      // descent and direction for anchoring.
      TextSize m = Measure(view, offset);
      TextOrigin(e, frame_h, m, &b->x, &b->y);
      b->w = Length(e, kOffTextWidth);
      b->h = Length(e, kOffTextHeight);
      // Must be noted before the measured height replaces the automatic one below, after which the
      // two can't be told apart.
      b->auto_h = IsAutoZero(b->h);
      // A line wider than a box can be is cut (its layout said so once).
      if (IsAutoZero(b->w)) b->w = Absolute(fminf(ceilf(m.width), SVGML_TEXT_LINE_LIMIT));
      // Rounded up so that the box is not smaller than the line.
      if (IsAutoZero(b->h)) b->h = Absolute(ceilf(m.line));
      if (n == kTypeTextArc) {
        // The box around the circle the text runs on, grown by the text's
        // height; a negative radius turns the text inside out.
        svgml_length r = Length(e, kOffTextMaxWidth);
        // Made absolute here because the height is added to the horizontal edges too, where a
        // percentage would refer to the wrong extent. Unknown extents count as 0.
        float h = Resolve(b->h, isfinite(frame_h) ? frame_h : 0);
        // Used only to find the sign of the radius; the box itself keeps the radius as a length.
        float smaller = fminf(isfinite(frame_w) ? frame_w : 0, isfinite(frame_h) ? frame_h : 0);
        svgml_length two_r = LENGTH_ADD(r, r);
        svgml_length x = b->x, y = b->y;
        // The start is the topmost point of the circle. With x 100, y 50, radius 30 and height 10,
        // the box runs from 60 to 140 across and from 40 to 120 down.
        if (Resolve(r, smaller) >= 0) {
          b->x = LENGTH_SUBTRACT(LENGTH_SUBTRACT(x, r), Absolute(h));
          b->y = LENGTH_SUBTRACT(y, Absolute(h));
          b->w = LENGTH_ADD(LENGTH_ADD(x, r), Absolute(h));
          b->h = LENGTH_ADD(LENGTH_ADD(y, two_r), Absolute(h));
        } else {
          // With radius -30 and the same start, the circle lies above y: 70 to 130 across and -10
          // to 50 down. The text is inside the circle, so its height adds nothing.
          b->x = LENGTH_ADD(x, r);
          b->y = LENGTH_ADD(y, two_r);
          b->w = LENGTH_SUBTRACT(x, r);
          b->h = y;
        }
        b->ends = true;
      }
      *text = m;
      return 0;
    }
    case kTypeTextArea:
      // A text area's measured size is not known here: automatic sizes are 0.
      b->x = Length(e, kOffTextX);
      b->y = Length(e, kOffTextY);
      b->w = Length(e, kOffTextWidth);
      b->h = Length(e, kOffTextHeight);
      break;
    default:
      // Types without geometry of their own succeed with a box whose corners are all 0.
      b->ends = true;
      return 0;
  }
  return 0;
}

}  // namespace

extern "C" {

// Gives the start before the text anchor or writing mode moves it, unlike get_vertexes. Other
// element types fail, and a frame extent that is not finite counts as 0. The flow position is
// added only to a coordinate whose length carries flag 2.
int get_text_start(svgml* view, uint32_t element, float flow_x, float flow_y, float frame_width, float frame_height,
                   float* out_x, float* out_y) {
  if (out_x == nullptr || out_y == nullptr) return Fail();
  const svgelement* e = Record(view, element);
  if (e == nullptr || (Number(e) != kTypeText && Number(e) != kTypeTextArc)) return Fail();
  svgml_length x, y;
  TextOrigin(e, frame_height, Measure(view, element), &x, &y);
  *out_x = Resolve(x, isfinite(frame_width) ? frame_width : 0) + ((x.flags & 2) != 0 ? flow_x : 0);
  *out_y = Resolve(y, isfinite(frame_height) ? frame_height : 0) + ((y.flags & 2) != 0 ? flow_y : 0);
  return 0;
}

// Adds the two parts separately, so 10 plus 50 percent and 5 plus 25 percent make 15 plus 75
// percent with no frame needed. Flag 2, which ties a length to the flow position, survives if
// either operand has it; other flags are dropped. Sums beyond 2047 percent or kLimit break.
svgml_length LENGTH_ADD(svgml_length a, svgml_length b) {
  svgml_length r{a.absolute + b.absolute, a.percent + b.percent, (a.flags | b.flags) & 2};
  if (fabsf(r.percent) > 2047 || fabsf(r.absolute) > kLimit) glueDebugbreak();
  return r;
}

// Flags are combined as in LENGTH_ADD, so a circle's centre less its radius still follows the flow
// if the centre did.
svgml_length LENGTH_SUBTRACT(svgml_length a, svgml_length b) {
  svgml_length r{a.absolute - b.absolute, a.percent - b.percent, (a.flags | b.flags) & 2};
  if (fabsf(r.percent) > 2047 || fabsf(r.absolute) > kLimit) glueDebugbreak();
  return r;
}

// Moves the start back by a fraction of the size: anchor 114 with a size of 40 by 20 turns (100,
// 100) into (60, 90). Values outside 110 to 117 leave the start alone and still succeed.
int apply_anchor(int anchor, svgml_length* x, svgml_length* y, const svgml_length* width, const svgml_length* height) {
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return Fail();
  float fx = 0, fy = 0;  // fractions of the size subtracted
  switch (anchor) {
    case 110:
      fx = 0.5f;
      break;
    case 111:
      fx = 1;
      break;
    case 112:
      fy = 0.5f;
      break;
    case 113:
      fx = fy = 0.5f;
      break;
    case 114:
      fx = 1, fy = 0.5f;
      break;
    case 115:
      fy = 1;
      break;
    case 116:
      fx = 0.5f, fy = 1;
      break;
    case 117:
      fx = fy = 1;
      break;
    default:
      return 0;
  }
  // An axis with fraction 0 is skipped so that it doesn't pick up the size's flow flag.
  if (fx != 0) {
    x->absolute -= width->absolute * fx;
    x->percent -= width->percent * fx;
    x->flags |= width->flags & 2;
  }
  if (fy != 0) {
    y->absolute -= height->absolute * fy;
    y->percent -= height->percent * fy;
    y->flags |= height->flags & 2;
  }
  return 0;
}

// Resolves an element's size from the view downwards, since a percentage means nothing before the
// parent's extent is known. SVGML_LAYOUT_VIEW asks for the view itself.
int get_container_size_float(svgml* view, uint32_t element, float* out_width, float* out_height) {
  if (!svgml_detail::IsView(view) || out_width == nullptr || out_height == nullptr) return Fail();
  float width = static_cast<float>(view->record->view_width), height = static_cast<float>(view->record->view_height);
  if (element == SVGML_LAYOUT_VIEW) {
    *out_width = width;
    *out_height = height;
    return 0;
  }
  const svgelement* e = Record(view, element);
  if (e == nullptr) return Fail();
  svgml_length w, h;
  // Two purely absolute lengths don't depend on any ancestor, so the walk is skipped; fractions
  // are rounded up here, while the walk below doesn't round.
  if (SizeLengths(e, &w, &h) && w.percent == 0 && h.percent == 0 && !IsAutoZero(w) && !IsAutoZero(h)) {
    *out_width = ceilf(w.absolute);
    *out_height = ceilf(h.absolute);
    return 0;
  }
  // The chain from the element up to the root.
  uint32_t chain[kMaxDepth];
  // Collected from the element upwards, then read backwards so that the root comes first.
  int count = 0;
  for (uint32_t at = element; at != SVGML_NO_OFFSET; ++count) {
    if (count == kMaxDepth) return Fail();
    const svgelement* r = Record(view, at);
    if (r == nullptr) return Fail();
    chain[count] = at;
    at = r->parent;
  }
  svgml_length taken_w{0, 0, 1}, taken_h{0, 0, 1};
  for (int i = count - 1; i >= 0; --i) {
    const svgelement* r = Record(view, chain[i]);
    uint32_t n = Number(r);
    if (n == kTypeSection || n == kTypeImage) {
      SizeLengths(r, &taken_w, &taken_h);
    } else if (IsViewport(n)) {
      svgml_length rw, rh;
      SizeLengths(r, &rw, &rh);
      int d =
          Has(r, SVGML_CLASS_PRESENTATION) ? static_cast<int>(Enum(r, kOffDisplay)) : static_cast<int>(kKeyUndefined);
      // A flexible extent counts only once it has a positive absolute part, as after
      // set_flexible_element_size has stored a measured one.
      if (!(FlexWidth(d) && !(rw.absolute > 0))) taken_w = rw;
      if (!(FlexHeight(d) && !(rh.absolute > 0))) taken_h = rh;
    } else {
      // Groups, links and other elements without a size of their own pass their parent's extent
      // on.
      taken_w = taken_h = Percent(100);
    }
    // An automatic length leaves the extent inherited from the parent.
    if (!IsAutoZero(taken_w)) width = Resolve(taken_w, width);
    if (!IsAutoZero(taken_h)) height = Resolve(taken_h, height);
  }
  *out_width = width;
  *out_height = height;
  return 0;
}

// Rounds to the nearest integer, with halves away from zero, so 12.5 gives 13. The outputs are
// untouched on failure.
int get_container_size(svgml* view, uint32_t element, int* out_width, int* out_height) {
  if (out_width == nullptr || out_height == nullptr) return Fail();
  float w, h;
  int result = get_container_size_float(view, element, &w, &h);
  if (result != 0) return result;
  *out_width = static_cast<int>(lroundf(w));
  *out_height = static_cast<int>(lroundf(h));
  return 0;
}

// Places one element in a frame and returns two opposite corners, before any transformation. A NaN
// extent means the frame's size on that axis is not known yet, as when a container is being
// measured by its content.
int get_vertexes(float flow_x, float flow_y, float frame_width, float frame_height, svgml* view, uint32_t element,
                 float* out_x0, float* out_y0, float* out_x1, float* out_y1) {
  if (out_x0 == nullptr || out_y0 == nullptr || out_x1 == nullptr || out_y1 == nullptr) return Fail();
  const svgelement* e = Record(view, element);
  if (e == nullptr) return Fail();
  Box b;
  TextSize text;
  if (ReadBox(view, element, e, frame_width, frame_height, &b, &text) != 0) return kPruliInvalid;
  uint32_t n = Number(e);
  if (!b.ends) {
    if (IsAutoZero(b.x)) b.x = Absolute(0);
    if (IsAutoZero(b.y)) b.y = Absolute(0);
    if (IsAutoZero(b.w)) b.w = Absolute(0);
    if (IsAutoZero(b.h)) b.h = Absolute(0);
  }
  float fw = frame_width, fh = frame_height;
  // A length with a percentage can't be resolved here and is dropped whole, including its absolute
  // part: 10 plus 50 percent becomes 0. The extent is then set to 0 so that NaN doesn't spread
  // into the corners.
  if (isnan(fw)) {
    if (b.x.percent != 0) b.x = Absolute(0);
    if (b.w.percent != 0) b.w = Absolute(0);
    fw = 0;
  }
  if (isnan(fh)) {
    if (b.y.percent != 0) b.y = Absolute(0);
    if (b.h.percent != 0) b.h = Absolute(0);
    fh = 0;
  }
  if (!b.ends) {
    // A negative size becomes empty, which keeps the end from lying before the start.
    if (Resolve(b.w, fw) < 0) b.w = Absolute(0);
    if (Resolve(b.h, fh) < 0) b.h = Absolute(0);
  } else if (n == kTypeLine) {
    // A line's end is an end point; negative percentages are cut.
    if (b.w.percent != 0 && Resolve(b.w, fw) < 0) b.w = Absolute(0);
    if (b.h.percent != 0 && Resolve(b.h, fh) < 0) b.h = Absolute(0);
  }
  if (n == kTypeText) {
    // Comes after the automatic and negative widths are settled, since the shift is a multiple of
    // the width.
    AnchorText(e, text, fw, &b);
    // Covers a real height of 0 as well as the unknown one replaced above.
    if (fh == 0) TextInUnknownHeight(view, e, text, &b);
  }
  svgml_length end_x = b.ends ? b.w : LENGTH_ADD(b.x, b.w);
  svgml_length end_y = b.ends ? b.h : LENGTH_ADD(b.y, b.h);
  // Adds the flow position for flag 2 only: x 10 at flow 100 lands on 110 with the flag and on 10
  // without.
  auto place = [](const svgml_length& l, float extent, float flow) {
    return Resolve(l, extent) + ((l.flags & 2) != 0 ? flow : 0);
  };
  *out_x0 = place(b.x, fw, flow_x);
  *out_y0 = place(b.y, fh, flow_y);
  *out_x1 = place(end_x, fw, flow_x);
  *out_y1 = place(end_y, fh, flow_y);
  CheckCoordinate(*out_x0);
  CheckCoordinate(*out_y0);
  CheckCoordinate(*out_x1);
  CheckCoordinate(*out_y1);
  return 0;
}

}  // extern "C"

namespace {

// The flow x after a placed element: its end, but a text anchored at its
// end leads the flow left by its width (and one written right to left
// leaves it).
float FlowXAfter(const svgelement* e, float flow_x, float x0, float x1) {
  // With the flow at 100, a 40 wide text anchored at its end moves it to 60. Both FlowBefore and
  // the content walk use this rule, so they advance x alike.
  if (Number(e) != kTypeText || TextKeyword(e, SVGML_CLASS_TEXT, kOffTextAnchor) != kKeyEnd) return x1;
  return TextKeyword(e, SVGML_CLASS_SPAN, kOffWritingMode) == kKeyRl ? flow_x : flow_x - (x1 - x0);
}

// The flow position for an element: the end of its last displayed preceding
// sibling in the same frame.
void FlowBefore(svgml* view, uint32_t element, float frame_w, float frame_h, float* flow_x, float* flow_y) {
  *flow_x = *flow_y = 0;
  // Nothing is stored between calls: the siblings are placed again one after another, each at the
  // flow left by the one before. The cost grows with the number of preceding siblings.
  const svgelement* e = Record(view, element);
  if (e == nullptr) return;
  uint32_t at;
  // A top-level element has no parent record to start behind, so the scan begins at the first
  // record of the view.
  if (e->parent == SVGML_NO_OFFSET) {
    at = view->first_offset;
  } else {
    const svgelement* p = Record(view, e->parent);
    if (p == nullptr) return;
    at = e->parent + p->own_size;
  }
  while (at < element) {
    const svgelement* s = Record(view, at);
    // A subtree size of 0 would keep the loop on the same offset forever; the flow found so far is
    // returned.
    if (s == nullptr || s->subtree_size == 0) return;
    uint32_t n = Number(s);
    // Groups, hidden siblings and records without the presentation group leave the flow where it
    // was, as does a sibling that can't be placed.
    if (Has(s, SVGML_CLASS_PRESENTATION) && n != kTypeG && !Hidden(get_display(view, at))) {
      float x0, y0, x1, y1;
      if (get_vertexes(*flow_x, *flow_y, frame_w, frame_h, view, at, &x0, &y0, &x1, &y1) == 0) {
        *flow_x = FlowXAfter(s, *flow_x, x0, x1);
        *flow_y = y1;
      }
    }
    at += s->subtree_size;
  }
}

// Column-major order puts a and b in the first column, c and d in the second and the translation
// in elements 12 and 13; z passes through unchanged.
void ToMatrix(const Affine& a, GLMatrix* m) {
  for (float& v : m->m) v = 0;
  m->m[0] = a.a;
  m->m[1] = a.b;
  m->m[4] = a.c;
  m->m[5] = a.d;
  m->m[10] = 1;
  m->m[12] = a.e;
  m->m[13] = a.f;
  m->m[15] = 1;
  m->layout = kGLMatrixLayoutColumnMajor;
}

}  // namespace

extern "C" {

// Writes four corners as x, y pairs, going around from the element's start. Without out_matrix
// they are mapped into the ancestor's frame; with it they stay in the element's own frame and the
// matrix does the mapping. The points buffer needs room for at least 8 floats, and entries beyond
// those are set to 0.
int get_elem_vertexes_float(svgml* view, uint32_t ancestor, float* out_frame_width, float* out_frame_height,
                            uint32_t element, int count, float* out_points, GLMatrix* out_matrix) {
  if (!svgml_detail::IsView(view) || out_points == nullptr || count < 8 || element == SVGML_LAYOUT_VIEW) {
    return Fail();
  }
  // Done before the offsets are checked, so those failures and the types without a box leave
  // zeros.
  for (int i = 0; i < count; ++i) out_points[i] = 0;
  const svgelement* target = Record(view, element);
  uint32_t start = ancestor == SVGML_LAYOUT_VIEW ? view->first_offset : ancestor;
  const svgelement* s = Record(view, start);
  if (target == nullptr || s == nullptr) return Fail();
  float fw, fh;
  if (ancestor == SVGML_LAYOUT_VIEW) {
    // Can't fail here: the view has been checked and both pointers are valid.
    get_container_size_float(view, SVGML_LAYOUT_VIEW, &fw, &fh);
  } else if (start == element) {
    uint32_t n = Number(s);
    if (!(IsDrawableContainer(n) || n == kTypeImage || n == kTypeG || n == kTypeSymbol)) return Fail();
    if (get_container_size_float(view, start, &fw, &fh) != 0) return kPruliInvalid;
  } else {
    // Without this test the walk up from the target might never meet the start.
    if (!Contains(s, start, element)) return Fail();
    if (get_container_size_float(view, start, &fw, &fh) != 0) return kPruliInvalid;
  }
  if (out_frame_width != nullptr) *out_frame_width = fw;
  if (out_frame_height != nullptr) *out_frame_height = fh;
  Affine m;
  if (out_matrix != nullptr) ToMatrix(m, out_matrix);
  // Seen from itself, an element is its own frame, so the corners are simply 0 to the frame size.
  if (start == element && Number(target) != kTypeG) {
    const float corners[8] = {0, 0, fw, 0, fw, fh, 0, fh};
    for (int i = 0; i < 8; ++i) out_points[i] = corners[i];
    return 0;
  }
  if (ancestor == SVGML_LAYOUT_VIEW && start != element) {
    // The root placed at its position with the view size.
    Box b;
    TextSize text;
    if (ReadBox(view, start, s, fw, fh, &b, &text) != 0) return kPruliInvalid;
    float x = Resolve(b.x, fw), y = Resolve(b.y, fh);
    // Once the origin has moved to the root's position, its own transformation is applied to a box
    // starting at 0, 0.
    m.Translate(x, y);
    ApplySection(&m, s, 0, 0, fw, fh);
  }
  // Down the chain of ancestors between the start and the target.
  uint32_t chain[kMaxDepth];
  int depth = 0;
  // Leaves out both ends: the start supplied the initial frame, and the target is placed
  // separately after the loop.
  for (uint32_t at = target->parent; at != SVGML_NO_OFFSET && at != start; ++depth) {
    if (depth == kMaxDepth) return Fail();
    const svgelement* r = Record(view, at);
    if (r == nullptr) return Fail();
    chain[depth] = at;
    at = r->parent;
  }
  // Outermost first, because each ancestor is placed in the frame and flow of the one above it.
  for (int i = depth - 1; i >= 0; --i) {
    uint32_t at = chain[i];
    const svgelement* r = Record(view, at);
    uint32_t n = Number(r);
    if (n == kTypeG) {
      float flow_x, flow_y;
      FlowBefore(view, at, fw, fh, &flow_x, &flow_y);
      // A group transforms its children but gives them no new frame, so fw and fh stay.
      ApplyGroup(&m, r, fw, fh, flow_x, flow_y);
    } else if (IsViewport(n) || n == kTypeImage) {
      float flow_x, flow_y, x0, y0, x1, y1;
      FlowBefore(view, at, fw, fh, &flow_x, &flow_y);
      if (get_vertexes(flow_x, flow_y, fw, fh, view, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      // Children of a viewport count from its start, so the origin moves there, and the viewport's
      // box becomes the frame for the next step.
      m.Translate(x0, y0);
      fw = x1 - x0;
      fh = y1 - y0;
      ApplySection(&m, r, 0, 0, fw, fh);
    }
  }
  uint32_t n = Number(target);
  // These have no box of their own; the points remain at the zeros written above.
  if (n == kTypeG || n == kTypeDefs || n == kTypeA || n == kTypeLink) return 0;
  float flow_x, flow_y, x0, y0, x1, y1;
  FlowBefore(view, element, fw, fh, &flow_x, &flow_y);
  if (get_vertexes(flow_x, flow_y, fw, fh, view, element, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
  // The origin has not been moved to the target, so its box is passed with its real start, unlike
  // the ancestors above.
  if (IsViewport(n)) ApplySection(&m, target, x0, y0, x1 - x0, y1 - y0);
  const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  if (out_matrix != nullptr) {
    for (int i = 0; i < 8; ++i) out_points[i] = corners[i];
    ToMatrix(m, out_matrix);
  } else {
    for (int i = 0; i < 4; ++i) m.Map(corners[2 * i], corners[2 * i + 1], &out_points[2 * i], &out_points[2 * i + 1]);
  }
  return 0;
}

int get_elem_vertexes(svgml* view, uint32_t ancestor, int* out_frame_width, int* out_frame_height, uint32_t element,
                      int count, float* out_points, GLMatrix* out_matrix) {
  // Start at 0 because the frame size is rounded and written even when the call fails.
  float fw = 0, fh = 0;
  int result = get_elem_vertexes_float(view, ancestor, &fw, &fh, element, count, out_points, out_matrix);
  if (out_frame_width != nullptr) *out_frame_width = static_cast<int>(lroundf(fw));
  if (out_frame_height != nullptr) *out_frame_height = static_cast<int>(lroundf(fh));
  return result;
}

// Width and height are the lengths of the sides leaving the first corner, not a bounding box, so a
// 40 by 20 element turned by 90 degrees still reports 40 by 20. The position is the first corner
// after all transformations.
int get_elem_position_and_size_in_frame_float(svgml* view, uint32_t ancestor, float* out_frame_width,
                                              float* out_frame_height, uint32_t element, float* out_x, float* out_y,
                                              float* out_width, float* out_height) {
  if (out_x == nullptr || out_y == nullptr || out_width == nullptr || out_height == nullptr) return Fail();
  float p[8];
  int result = get_elem_vertexes_float(view, ancestor, out_frame_width, out_frame_height, element, 8, p, nullptr);
  if (result != 0) return result;
  *out_x = p[0];
  *out_y = p[1];
  *out_width = hypotf(p[2] - p[0], p[3] - p[1]);
  *out_height = hypotf(p[6] - p[0], p[7] - p[1]);
  return 0;
}

// Unlike get_elem_vertexes, writes nothing unless the whole query succeeds. The frame outputs may
// be null; the other four may not.
int get_elem_position_and_size_in_frame(svgml* view, uint32_t ancestor, int* out_frame_width, int* out_frame_height,
                                        uint32_t element, int* out_x, int* out_y, int* out_width, int* out_height) {
  if (out_x == nullptr || out_y == nullptr || out_width == nullptr || out_height == nullptr) return Fail();
  float fw = 0, fh = 0, x, y, w, h;
  int result = get_elem_position_and_size_in_frame_float(view, ancestor, &fw, &fh, element, &x, &y, &w, &h);
  if (result != 0) return result;
  if (out_frame_width != nullptr) *out_frame_width = static_cast<int>(lroundf(fw));
  if (out_frame_height != nullptr) *out_frame_height = static_cast<int>(lroundf(fh));
  *out_x = static_cast<int>(lroundf(x));
  *out_y = static_cast<int>(lroundf(y));
  *out_width = static_cast<int>(lroundf(w));
  *out_height = static_cast<int>(lroundf(h));
  return 0;
}

int get_elem_position_and_size(svgml* view, uint32_t element, int* out_x, int* out_y, int* out_width, int* out_height) {
  return get_elem_position_and_size_in_frame(view, SVGML_LAYOUT_VIEW, nullptr, nullptr, element, out_x, out_y,
                                             out_width, out_height);
}

int get_elem_size(svgml* view, uint32_t element, int* out_width, int* out_height) {
  // The position is discarded, but the call below fails on null outputs.
  int x, y;
  return get_elem_position_and_size(view, element, &x, &y, out_width, out_height);
}

}  // extern "C"

namespace {

// One transformation level of a content walk.
struct Level {
  // Maps this level's coordinates to those of the level below it in the stack.
  Affine matrix;
  float min_x, min_y, max_x, max_y;
  // The flow at the moment the group was opened, put back if the group turns out to be empty.
  float saved_flow_x, saved_flow_y;
  uint32_t end;  // offset after the subtree that opened it
  // Relies on the reversed extents NewLevel starts with; the first point added puts them in order.
  bool Empty() const { return min_x > max_x; }
  void Add(float x, float y) {
    // fminf and fmaxf ignore a NaN operand, so a NaN coordinate doesn't wipe out the extents.
    min_x = fminf(min_x, x);
    min_y = fminf(min_y, y);
    max_x = fmaxf(max_x, x);
    max_y = fmaxf(max_y, y);
  }
};

Level NewLevel(uint32_t end) {
  Level l;
  // The smallest values start at 2^31 and the largest at -2^31, so any coordinate within kLimit
  // replaces both.
  l.min_x = l.min_y = 2147483648.0f;
  l.max_x = l.max_y = -2147483648.0f;
  l.saved_flow_x = l.saved_flow_y = 0;
  l.end = end;
  return l;
}

// Closes the top level into its parent.
void CloseLevel(Level* levels, int* top, float* flow_x, float* flow_y) {
  // Needs an open group, that is *top of at least 1; level 0 has no parent and is never closed.
  Level& child = levels[*top];
  Level& parent = levels[*top - 1];
  if (child.Empty()) {
    *flow_x = child.saved_flow_x;
    *flow_y = child.saved_flow_y;
  } else {
    // A rotation can make any corner the outermost one, so all four are mapped, not just two.
    const float xs[4] = {child.min_x, child.max_x, child.max_x, child.min_x};
    const float ys[4] = {child.min_y, child.min_y, child.max_y, child.max_y};
    for (int i = 0; i < 4; ++i) {
      float x, y;
      child.matrix.Map(xs[i], ys[i], &x, &y);
      parent.Add(x, y);
    }
    // The flow reached inside the group is in the group's coordinates and has to continue in the
    // parent's.
    child.matrix.Map(*flow_x, *flow_y, flow_x, flow_y);
  }
  --*top;
}

// An empty or null list accepts every type. An entry may be a full tag or just its low six bits:
// tag 0x145 matches both 0x145 and 0x05.
bool Listed(uint32_t tag, const uint32_t* types, int count) {
  if (types == nullptr || count <= 0) return true;
  for (int i = 0; i < count; ++i) {
    if (types[i] == tag || types[i] == (tag & 0x3F)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Measures the box around the displayed content. Mode bits 1 and 4 treat the width as unknown,
// bits 2 and 8 the height; bits 4 and 8 also report the start as 0 and count the size from there.
int get_content_position_and_size_float(svgml* view, uint32_t element, float* out_x, float* out_y, float* out_width,
                                        float* out_height, int mode, const uint32_t* types, int type_count) {
  if (out_x == nullptr || out_y == nullptr || out_width == nullptr || out_height == nullptr) return Fail();
  const svgelement* e = Record(view, element);
  if (e == nullptr) return Fail();
  float fw, fh;
  if (get_container_size_float(view, element, &fw, &fh) != 0) return kPruliInvalid;
  if ((mode & 5) != 0) fw = NAN;
  if ((mode & 10) != 0) fh = NAN;
  Level levels[kMaxLevels];
  int top = 0;
  levels[0] = NewLevel(element + e->subtree_size);
  float flow_x = 0, flow_y = 0;
  uint32_t end = element + e->subtree_size;
  // Records lie in document order, so adding own_size enters an element and adding subtree_size
  // passes over it. A nested viewport counts by its box alone; its content is not visited.
  for (uint32_t at = element + e->own_size; at < end;) {
    while (top > 0 && at >= levels[top].end) CloseLevel(levels, &top, &flow_x, &flow_y);
    const svgelement* d = Record(view, at);
    // An own size of 0 would stop the walk from advancing.
    if (d == nullptr || d->own_size == 0) return Fail();
    uint32_t n = Number(d);
    uint32_t next = at + d->subtree_size;
    // Links are transparent: their children count as if they stood directly in the surrounding
    // level.
    if (n == kTypeA || n == kTypeLink) {
      at += d->own_size;
      continue;
    }
    if (n == kTypeStyle || !Has(d, SVGML_CLASS_PRESENTATION) || Hidden(get_display(view, at))) {
      at = next;
      continue;
    }
    if (n == kTypeG) {
      if (top == kMaxLevels - 1) {
        at = next;  // too deep: the group does not count
        continue;
      }
      Level level = NewLevel(next);
      level.matrix = Affine{};
      ApplyGroup(&level.matrix, d, fw, fh, flow_x, flow_y);
      // Saved before the flow restarts at 0 in the group's own coordinates.
      level.saved_flow_x = flow_x;
      level.saved_flow_y = flow_y;
      levels[++top] = level;
      flow_x = flow_y = 0;
      at += d->own_size;
      continue;
    }
    // Tested after links and groups, which are therefore entered even when the list doesn't name
    // them.
    if (!Listed(Tag(d), types, type_count)) {
      at = next;
      continue;
    }
    if (IsViewport(n)) {
      int display = Enum(d, kOffDisplay);
      // The child needs its size before it can be placed. Setting it runs this same walk on the
      // child, so nested flexible containers are solved from the inside out.
      if (requires_set_flexible_element_size(d, display) &&
          set_flexible_element_size(view, at, const_cast<svgelement*>(d), display) != 0) {
        return Fail();
      }
      d = Record(view, at);
    }
    float x0, y0, x1, y1;
    if (get_vertexes(flow_x, flow_y, fw, fh, view, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
    if (HasSectionTransform(d)) {
      // A transformed section needs a box with ordered corners, so a reversed one is an error.
      if (x1 < x0 || y1 < y0) return Fail();
      Affine m;
      ApplySection(&m, d, x0, y0, x1 - x0, y1 - y0);
      const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
      for (int i = 0; i < 4; ++i) {
        float x, y;
        m.Map(xs[i], ys[i], &x, &y);
        levels[top].Add(x, y);
      }
    } else {
      // Without a transformation two opposite corners are enough.
      levels[top].Add(x0, y0);
      levels[top].Add(x1, y1);
    }
    // The flow follows the untransformed box, so turning a section doesn't shift what comes after
    // it.
    flow_x = FlowXAfter(d, flow_x, x0, x1);
    flow_y = y1;
    at = next;
  }
  while (top > 0) CloseLevel(levels, &top, &flow_x, &flow_y);
  // Content from 10 to 50 gives x 10 and width 40; with mode bit 4 it gives x 0 and width 50.
  const Level& base = levels[0];
  // No counted content is a success with an all-zero box.
  if (base.Empty()) {
    *out_x = *out_y = *out_width = *out_height = 0;
    return 0;
  }
  *out_x = (mode & 4) != 0 ? 0 : base.min_x;
  *out_y = (mode & 8) != 0 ? 0 : base.min_y;
  *out_width = fabsf(base.max_x - *out_x);
  *out_height = fabsf(base.max_y - *out_y);
  return 0;
}

int get_content_position_and_size(svgml* view, uint32_t element, int* out_x, int* out_y, int* out_width,
                                  int* out_height, int mode, const uint32_t* types, int type_count) {
  if (out_x == nullptr || out_y == nullptr || out_width == nullptr || out_height == nullptr) return Fail();
  float x, y, w, h;
  int result = get_content_position_and_size_float(view, element, &x, &y, &w, &h, mode, types, type_count);
  if (result != 0) return result;
  *out_x = static_cast<int>(lroundf(x));
  *out_y = static_cast<int>(lroundf(y));
  *out_width = static_cast<int>(lroundf(w));
  *out_height = static_cast<int>(lroundf(h));
  return 0;
}

// Answers 1 if at least one flexible axis still has an automatic length. Types other than
// viewports give 0.
int requires_set_flexible_element_size(const svgelement* record, int display) {
  if (record == nullptr || !IsViewport(Number(record))) return 0;
  if (FlexWidth(display) && IsAutoZero(Length(record, kOffVpWidth))) return 1;
  if (FlexHeight(display) && IsAutoZero(Length(record, kOffVpHeight))) return 1;
  return 0;
}

// Measures the content and stores the result as an absolute length on each flexible axis. The
// record must be the view's own one at that offset, since it is overwritten in place.
int set_flexible_element_size(svgml* view, uint32_t element, svgelement* record, int display) {
  if (record == nullptr || !IsViewport(Number(record)) || Record(view, element) != record) return Fail();
  const svgml_length zero{0, 0, 0};
  int mode = 0;
  svgml_length old_w = Length(record, kOffVpWidth), old_h = Length(record, kOffVpHeight);
  if (FlexWidth(display)) {
    // Cleared before measuring so that the previous length has no part in the new one.
    __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + kOffVpWidth, &zero, sizeof(zero));
    mode |= 4;
  }
  if (FlexHeight(display)) {
    __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + kOffVpHeight, &zero, sizeof(zero));
    mode |= 8;
  }
  // Puts both lengths back, so a failed measurement leaves the record as it was.
  auto restore = [&] {
    __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + kOffVpWidth, &old_w, sizeof(old_w));
    __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + kOffVpHeight, &old_h, sizeof(old_h));
  };
  float x, y, w, h;
  // The content box is measured with the unknown extents and mode 1/2 so
  // its start is reported as it is.
  int measure = ((mode & 4) != 0 ? 1 : 0) | ((mode & 8) != 0 ? 2 : 0);
  if (get_content_position_and_size_float(view, element, &x, &y, &w, &h, measure, nullptr, 0) != 0 || isnan(x) ||
      isnan(y) || isnan(w) || isnan(h)) {
    restore();
    return Fail();
  }
  // The stored size counts from 0, so on a flexible axis content starting anywhere else can't be
  // expressed by it and is refused.
  if (((mode & 4) != 0 && x != 0) || ((mode & 8) != 0 && y != 0)) {
    restore();
    return Fail();
  }
  if ((mode & 4) != 0) {
    svgml_length width = Absolute(w > 0 ? w : 0);
    __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + kOffVpWidth, &width, sizeof(width));
  }
  if ((mode & 8) != 0) {
    svgml_length height = Absolute(h > 0 ? h : 0);
    __builtin_memcpy(reinterpret_cast<uint8_t*>(record) + kOffVpHeight, &height, sizeof(height));
  }
  if (Has(record, SVGML_CLASS_EVENTS)) {
    // Sets the lowest change flag and keeps the others; only records with the events group are
    // marked.
    svgml_detail::Write8(record, kSvgmlChangeFlagsOffset, svgml_detail::Read8(record, kSvgmlChangeFlagsOffset) | 1);
  }
  return 0;
}

}  // extern "C"
