// Measuring: corners of elements, their pixel areas, hit tests of polygons,
// circles and arc bands, and the boxes of arc bands.
#include <math.h>

#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "log/log.h"

extern "C" void graphics_measure_function(void) {}

using graphics_detail::Engine;
using graphics_detail::Record;

namespace {

constexpr float kPi = 3.14159265358979f;
// Widens only the outer edge of arcs in graphics_arc_hittest; text arcs and rectangles are tested
// at their exact size.
constexpr float kTouchMargin = 8.0f;

float Rad(float degrees) { return degrees * kPi / 180.0f; }

// Counts the edges crossed by a ray from the point towards larger x; an odd count means inside.
// This also works for outlines that are not convex, such as the arc bands below.
bool PointInPolygon(float px, float py, int count, const GraphicsVertex* v) {
  bool inside = false;
  // j trails i by one and starts at the last vertex, so the closing edge is included and the
  // outline need not repeat its first point.
  for (int i = 0, j = count - 1; i < count; j = i++) {
    // With > on one side only, a vertex shared by two edges is not counted twice. Horizontal edges
    // never pass, so the division below cannot be by zero.
    if ((v[i].y > py) != (v[j].y > py)) {
      // The x at which the edge reaches the point's height: for an edge from (0, 0) to (10, 10)
      // and py 4 it is 4, so a point at x 3 toggles and one at x 5 does not.
      float cross = v[i].x + (py - v[i].y) * (v[j].x - v[i].x) / (v[j].y - v[i].y);
      if (px < cross) inside = !inside;
    }
  }
  return inside;
}

// A point on an ellipse at an angle clockwise from 12 o'clock.
GraphicsVertex OnEllipse(float cx, float cy, float rx, float ry, float degrees) {
  // Sine goes with x and minus cosine with y because y grows downwards: 0 degrees gives (cx, cy -
  // ry) and 90 gives (cx + rx, cy). With unequal radii the angle is the ellipse's parameter, not
  // the direction seen from the centre.
  float a = Rad(degrees);
  return GraphicsVertex{cx + rx * sinf(a), cy - ry * cosf(a), 0, 1};
}

// The four tests are independent, so the first point sets all sides of a box that starts inverted
// at infinity. A NaN fails every comparison and changes nothing.
void Grow(GfxRect* box, float x, float y) {
  if (x < box->x0) box->x0 = x;
  if (y < box->y0) box->y0 = y;
  if (x > box->x1) box->x1 = x;
  if (y > box->y1) box->y1 = y;
}

}  // namespace

namespace graphics_detail {

// The corners are transformed before tracking, since tracking takes vertices as they are. A
// rotated rectangle thus adds the upright box around its turned corners.
int TrackRect(GraphicsRecord* g, float x, float y, float width, float height) {
  GraphicsVertex corners[4];
  graphics_elem_vertices(x, y, width, height, 4, corners);
  int result = graphics_transform_vertices(g, 4, corners);
  if (result != 0) return result;
  return graphics_track_vertices(g, 4, corners);
}

// Unlike TrackRect this applies no transform: the box must already be in the coordinates of the
// tracked area.
int TrackBox(GraphicsRecord* g, const GfxRect& box) {
  GraphicsVertex corners[4];
  graphics_elem_vertices(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, 4, corners);
  return graphics_track_vertices(g, 4, corners);
}

// Tests the band as a polygon and then, if that misses, its round ends as circles. current_hit is
// written only on a hit, so a miss keeps the result of earlier elements.
int ArcHit(GraphicsRecord* g, float cx, float cy, float rx, float ry, float inner_rx,
           float inner_ry, float start, float sweep, bool round_caps, float cap_radius,
           int32_t color) {
  if (sweep > 360) sweep = 360;
  GraphicsVertex band[17];
  // Eight points divide the sweep into seven steps, so a sweep of 70 has one every 10 degrees. The
  // inner edge is stored backwards from index 15, which makes the outline go out along one edge
  // and back along the other without crossing itself.
  for (int i = 0; i < 8; ++i) {
    band[i] = OnEllipse(cx, cy, rx, ry, start + sweep * static_cast<float>(i) / 7.0f);
    band[15 - i] =
        OnEllipse(cx, cy, inner_rx, inner_ry, start + sweep * static_cast<float>(i) / 7.0f);
  }
  band[16] = band[0];
  // The test transforms the band in place. The cap centres below are therefore worked out from the
  // untransformed centre and radii, not taken from the band's points.
  int hit = graphics_hittest(g, 17, band);
  if (hit == 0 && sweep < 360 && round_caps) {
    // The caps sit on the line midway between the two edges. A full circle has no ends and skips
    // them.
    float mx = (rx + inner_rx) / 2, my = (ry + inner_ry) / 2;
    GraphicsVertex a = OnEllipse(cx, cy, mx, my, start);
    GraphicsVertex b = OnEllipse(cx, cy, mx, my, start + sweep);
    hit = graphics_circle_hittest(g, a.x, a.y, cap_radius) ||
          graphics_circle_hittest(g, b.x, b.y, cap_radius);
  }
  if (hit != 0) g->current_hit = color;
  return hit;
}

}  // namespace graphics_detail

extern "C" {

// The corners go top left, bottom left, bottom right, top right, so they form an outline that the
// polygon test can use directly. Any count other than 4 is refused.
int graphics_elem_vertices(float x, float y, float width, float height, int count,
                           GraphicsVertex* out_vertices) {
  if (count != 4 || out_vertices == nullptr) return PRULI_REPORT(kPruliInvalid);
  out_vertices[0] = GraphicsVertex{x, y, 0, 1};
  out_vertices[1] = GraphicsVertex{x, y + height, 0, 1};
  out_vertices[2] = GraphicsVertex{x + width, y + height, 0, 1};
  out_vertices[3] = GraphicsVertex{x + width, y, 0, 1};
  return 0;
}

// Overwrites the vertices, so passing the same ones twice transforms them twice. With no engine or
// a count of 0 they stay as they are and the call succeeds.
int graphics_transform_vertices(void* graphics, int count, GraphicsVertex* vertices) {
  if (graphics == nullptr || vertices == nullptr || count < 0) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(Record(graphics));
  if (engine == nullptr || count == 0) return 0;
  // The cast below treats one type as the other; a change in the size of either must stop the
  // build.
  static_assert(sizeof(GraphicsVertex) == sizeof(Graphics::Vector4), "vertex layout");
  int result = engine->transform(reinterpret_cast<Graphics::Vector4*>(vertices), count);
  return result == 0 ? 0 : PRULI_REPORT(result);
}

// Leaves the vertices transformed, so callers pass copies they no longer need. Bad arguments and a
// failed transform both count as a miss, never as an error code.
int graphics_hittest(void* graphics, int count, GraphicsVertex* vertices) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || vertices == nullptr || count < 3) return 0;
  if (graphics_transform_vertices(g, count, vertices) != 0) return 0;
  return PointInPolygon(g->select_x, g->select_y, count, vertices) ? 1 : 0;
}

// The circle becomes an octagon so that it can go through the same transform as other shapes. Its
// corners lie on the circle and its sides slightly inside: with r 10 the middle of a side is about
// 9.24 from the centre.
int graphics_circle_hittest(void* graphics, float cx, float cy, float r) {
  GraphicsVertex octagon[8];
  for (int i = 0; i < 8; ++i) {
    float a = Rad(45.0f * static_cast<float>(i));
    octagon[i] = GraphicsVertex{cx + r * cosf(a), cy - r * sinf(a), 0, 1};
  }
  return graphics_hittest(graphics, 8, octagon);
}

int graphics_arc_hittest(void* graphics, float x, float y, float width, float height,
                         float thickness, float start, float sweep, float stroke_width,
                         int round_caps) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return 0;
  // Half the stroke lies outside the box: width 100 and stroke 4 give an outer radius of 52. With
  // thickness 10 the band is 14 wide and the inner radius 38; the margin then moves only the outer
  // edge, to 60.
  float rx = (width + stroke_width) / 2, ry = (height + stroke_width) / 2;
  float b = thickness + stroke_width;
  float margin = rx >= 0.001f && ry >= 0.001f ? kTouchMargin : 0;
  // A band thicker than the radius has no hole: the inner radius stops at 0 and the shape becomes
  // a wedge.
  float irx = rx - b < 0 ? 0 : rx - b, iry = ry - b < 0 ? 0 : ry - b;
  // A hit value that is already set is passed on and so kept; otherwise a hit stores -1.
  return graphics_detail::ArcHit(g, x + width / 2, y + height / 2, rx + margin, ry + margin, irx,
                                 iry, start, sweep, round_caps != 0, b / 2,
                                 g->current_hit != 0 ? g->current_hit : -1);
}

// The end is an angle here, not a sweep, so the difference is passed on. There are no caps and a
// hit stores -1.
int graphics_textarc_hittest(void* graphics, float cx, float cy, float start, float end,
                             float outer_radius, float inner_radius) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return 0;
  return graphics_detail::ArcHit(g, cx, cy, outer_radius, outer_radius, inner_radius, inner_radius,
                                 start, end - start, false, 0, -1);
}

int graphics_process_elem_bounding_box(void* graphics, float x, float y, float width,
                                       float height) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Skipped only when both sides are 0 or less, so a line of height 0 is still measured.
  if (width <= 0 && height <= 0) return 0;
  if (graphics_detail::Selecting(g)) {
    GraphicsVertex corners[4];
    graphics_elem_vertices(x, y, width, height, 4, corners);
    // A hit is reported through current_hit alone; the return value stays 0 either way.
    if (graphics_hittest(g, 4, corners) != 0) g->current_hit = -1;
    return 0;
  }
  return graphics_detail::TrackRect(g, x, y, width, height);
}

// Rounds outwards to whole pixels, so each pixel touched by the vertices' box is in the area. The
// output is written only on success.
int graphics_calculate_bounding_box(void* graphics, int count, const GraphicsVertex* vertices,
                                    GraphicsArea* out_area) {
  if (graphics == nullptr || vertices == nullptr || out_area == nullptr || count <= 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  float min_x = 32767, min_y = 32767, max_x = -32767, max_y = -32767;
  for (int i = 0; i < count; ++i) {
    if (vertices[i].x < min_x) min_x = vertices[i].x;
    if (vertices[i].y < min_y) min_y = vertices[i].y;
    if (vertices[i].x > max_x) max_x = vertices[i].x;
    if (vertices[i].y > max_y) max_y = vertices[i].y;
  }
  // Written as negated comparisons to refuse vertices that changed nothing: if all x are NaN, the
  // bounds stay at 32767 and -32767.
  if (!(min_x <= max_x) || !(min_y <= max_y)) return PRULI_REPORT(kPruliInvalid);
  float x = floorf(min_x), y = floorf(min_y);
  // Vertices from 1.2 to 3.5 give x 1 and width ceil(2.5) - 1 + 1 = 3, the pixels 1, 2 and 3. If
  // both ends are the same whole number the width is 0.
  float width = ceilf(max_x - 1) - x + 1, height = ceilf(max_y - 1) - y + 1;
  // Checked while still in float, because converting a value that does not fit in 16 bits is
  // undefined.
  if (fabsf(x) >= 32767 || fabsf(y) >= 32767 || fabsf(width) >= 32767 || fabsf(height) >= 32767) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_area = GraphicsArea{static_cast<int16_t>(x), static_cast<int16_t>(y),
                           static_cast<int16_t>(width), static_cast<int16_t>(height)};
  return 0;
}

// Expects vertices that are already transformed and joins their box to the area collected so far.
// It is refused while selecting, when elements are hit tested instead.
int graphics_track_vertices(void* graphics, int count, const GraphicsVertex* vertices) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || graphics_detail::Selecting(g)) return PRULI_REPORT(kPruliInvalid);
  GraphicsArea area;
  int result = graphics_calculate_bounding_box(g, count, vertices, &area);
  if (result != 0) return result;
  return merge_graphics_area(&g->area, &area);
}

// Either output may be null when only one coordinate is wanted.
void graphics_arc_coord(float cx, float cy, float radius, float degrees, float* out_x,
                        float* out_y) {
  GraphicsVertex p = OnEllipse(cx, cy, radius, radius, degrees);
  if (out_x != nullptr) *out_x = p.x;
  if (out_y != nullptr) *out_y = p.y;
}

// An arc's box is set by the corners of its ends, the places where the outer edge crosses a
// quarter turn, and the round caps. Each candidate point is added to one box.
int graphics_circ_arc_bounding_box(float cx, float cy, int start, int end, float outer_radius,
                                   float inner_radius, int round_caps, GfxRect* out_box) {
  if (out_box == nullptr || start < 0 || end < start || outer_radius < 0 || inner_radius < 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // A full turn touches all four sides, and its caps lie within the band.
  if (end - start >= 360) {
    *out_box = GfxRect{cx - outer_radius, cy - outer_radius, cx + outer_radius, cy + outer_radius};
    return 0;
  }
  GfxRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  auto add = [&](float radius, float degrees) {
    float x, y;
    graphics_arc_coord(cx, cy, radius, degrees, &x, &y);
    Grow(&box, x, y);
  };
  add(outer_radius, static_cast<float>(start));
  add(outer_radius, static_cast<float>(end));
  add(inner_radius, static_cast<float>(start));
  add(inner_radius, static_cast<float>(end));
  // Visits the quarter turns strictly between the ends, which are already added: 30 to 200 gives
  // 90 and 180, and a start of exactly 90 begins at 180.
  for (int a = (start / 90 + 1) * 90; a < end; a += 90) add(outer_radius, static_cast<float>(a));
  if (round_caps != 0) {
    float cap = (outer_radius - inner_radius) / 2, mid = (outer_radius + inner_radius) / 2;
    // Each cap is a half circle beyond its end: backwards at the start,
    // forwards at the end.
    for (int side = 0; side < 2; ++side) {
      float at = static_cast<float>(side == 0 ? start : end);
      float ex, ey;
      graphics_arc_coord(cx, cy, mid, at, &ex, &ey);
      float from = side == 0 ? at - 180 : at;
      // Visits the quarter turns within the cap's half circle. A start of 30 gives the range -150
      // to 30, so ceil(-150 / 90) * 90 = -90, then 0. The count is rounded up in float because the
      // range may begin below zero.
      for (int k = static_cast<int>(ceilf(from / 90)) * 90; static_cast<float>(k) <= from + 180;
           k += 90) {
        float x, y;
        graphics_arc_coord(ex, ey, cap, static_cast<float>(k), &x, &y);
        Grow(&box, x, y);
      }
    }
  }
  *out_box = box;
  return 0;
}

// The same method for an ellipse, with fractional angles and no caps. The thickness is taken off
// both radii, each stopping at 0, so a thick arc uses the centre as its inner corner.
int graphics_ellip_arc_bounding_box(float cx, float cy, float rx, float ry, float thickness,
                                    float start, float end, GfxRect* out_box) {
  if (out_box == nullptr || start < 0 || end < start || end > 720 || rx < 0 || ry < 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  float irx = rx - thickness < 0 ? 0 : rx - thickness,
        iry = ry - thickness < 0 ? 0 : ry - thickness;
  if (end - start >= 360) {
    *out_box = GfxRect{cx - rx, cy - ry, cx + rx, cy + ry};
    return 0;
  }
  GfxRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  const float ends[2] = {start, end};
  for (float a : ends) {
    GraphicsVertex p = OnEllipse(cx, cy, rx, ry, a);
    Grow(&box, p.x, p.y);
    p = OnEllipse(cx, cy, irx, iry, a);
    Grow(&box, p.x, p.y);
  }
  // floor(start / 90) + 1 picks the next quarter turn after the start: 45.5 gives 90, and 90
  // itself gives 180.
  for (float a = (floorf(start / 90) + 1) * 90; a < end; a += 90) {
    GraphicsVertex p = OnEllipse(cx, cy, rx, ry, a);
    Grow(&box, p.x, p.y);
  }
  *out_box = box;
  return 0;
}

int graphics_cliptest(void* graphics, float x, float y, float width, float height) {
  return do_graphics_cliptest(graphics, x, y, width, height);
}

int do_graphics_cliptest(void* graphics, float x, float y, float width, float height) {
  (void)x, (void)y, (void)width, (void)height;
  return graphics == nullptr ? PRULI_REPORT(kPruliInvalid) : 0;
}

}  // extern "C"
