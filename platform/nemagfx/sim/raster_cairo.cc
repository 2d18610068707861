// The host kit's rasteriser: a submitted list's commands drawn with cairo
// into the destination memory they were recorded for.
//
// Destinations and textures are 32-bit RGBA, BGRA, RGBX or BGRX or 24-bit
// RGB (A8 too for textures) with straight alpha in memory; cairo works premultiplied in
// native 0xAARRGGBB, so each destination is converted once per submit into
// a scratch image and back after its last command.
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster.h"

namespace nemagfx_sim {
namespace {

// Red, green and blue offsets are valid in every layout that ChannelsOf fills in; only a may be
// negative, so code reading or writing alpha has to test it first.
struct Channels {
  int r, g, b, a;  // byte offsets; a < 0: opaque
  int bytes = 4;   // a pixel
};

// Fills c with the byte layout of a format, the same table serving Load and Store. On false, c is
// left untouched. RGB565 and A8 end there too: Load decodes them itself, and a destination in
// either format is not drawn.
bool ChannelsOf(uint32_t format, Channels* c) {
  switch (format) {
    case NEMA_RGBA8888:
      *c = {0, 1, 2, 3};
      return true;
    case NEMA_RGBX8888:
      *c = {0, 1, 2, -1};
      return true;
    case NEMA_BGRA8888:
      *c = {2, 1, 0, 3};
      return true;
    case NEMA_BGRX8888:
      *c = {2, 1, 0, -1};
      return true;
    case NEMA_ABGR8888:
      *c = {3, 2, 1, 0};
      return true;
    case NEMA_RGB24:
      *c = {0, 1, 2, -1, 3};
      return true;
    default:
      return false;
  }
}

// Packs straight 8-bit channels into cairo's ARGB32 word. Adding 127 before the division rounds to
// nearest: 200 at alpha 128 gives 25727 / 255 = 100. A channel of 255 comes out as exactly the
// alpha, so no channel exceeds it, as cairo requires.
uint32_t Premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// A texture as a cairo image; `premultiply`: the memory holds straight
// alpha. `modulate` (0xAABBGGRR) multiplies red, green and blue.
cairo_surface_t* Load(const Texture& t, bool premultiply, uint32_t modulate) {
  // Callers get null for a texture without memory or area and then draw nothing. Otherwise the
  // caller owns the returned surface.
  if (t.address == 0 || t.width <= 0 || t.height <= 0) return nullptr;
  const auto* base = reinterpret_cast<const uint8_t*>(t.address);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.width, t.height);
  uint8_t* out = cairo_image_surface_get_data(img);
  const int outStride = cairo_image_surface_get_stride(img);
  // The top byte of the tint is ignored, so modulation leaves alpha alone. White changes nothing,
  // since v * 255 / 255 is v; 128 turns 200 into 100.
  const uint32_t mr = modulate & 0xFF, mg = (modulate >> 8) & 0xFF, mb = (modulate >> 16) & 0xFF;
  Channels c{};
  const bool rgba = ChannelsOf(t.format, &c);
  for (int y = 0; y < t.height; ++y) {
    // The stride counts bytes. Widening before the multiplication keeps the offset of a late row
    // from overflowing an int on 64-bit hosts.
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * t.stride;
    auto* dst = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(y) * outStride);
    for (int x = 0; x < t.width; ++x) {
      uint32_t r, g, b, a;
      if (t.format == NEMA_A8) {
        r = g = b = 255;
        a = row[x];
        // Coverage only: white at the mask's alpha.
        dst[x] = Premultiplied(r * mr / 255, g * mg / 255, b * mb / 255, a);
        continue;
      }
      // Low byte first in memory. Each field is stretched to the full 8 bits, so 31 of 31 and 63
      // of 63 both become 255.
      if (t.format == NEMA_RGB565) {
        const uint16_t v = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
        r = ((v >> 11) & 31) * 255 / 31;
        g = ((v >> 5) & 63) * 255 / 63;
        b = (v & 31) * 255 / 31;
        a = 255;
      } else if (rgba) {
        const uint8_t* px = row + c.bytes * x;
        r = px[c.r];
        g = px[c.g];
        b = px[c.b];
        a = c.a < 0 ? 255 : px[c.a];
      } else {
        // A format that cannot be decoded loads as fully transparent rather than failing.
        r = g = b = a = 0;
      }
      r = r * mr / 255;
      g = g * mg / 255;
      b = b * mb / 255;
      // Without premultiply the channels are taken as already multiplied. Clamping them to alpha
      // keeps cairo's rule that no channel exceeds it: red 200 at alpha 128 becomes 128.
      dst[x] = premultiply
                   ? Premultiplied(r, g, b, a)
                   : (a << 24) | (std::min(r, a) << 16) | (std::min(g, a) << 8) | std::min(b, a);
    }
  }
  // The pixels were written behind cairo's back, so it must be told before it reads the surface.
  cairo_surface_mark_dirty(img);
  return img;
}

// The reverse of Load for a destination: it divides alpha back out and writes every pixel of the
// image, drawn on or not. Opaque pixels come back exactly, but partial alpha can lose a step: 200
// at alpha 128 loads as 100 and returns as (25500 + 64) / 128 = 199.
void Store(cairo_surface_t* img, const Texture& t) {
  // Drawing still pending in cairo must reach the image before its bytes are read.
  cairo_surface_flush(img);
  Channels c{};
  if (!ChannelsOf(t.format, &c)) return;
  auto* base = reinterpret_cast<uint8_t*>(t.address);
  const uint8_t* in = cairo_image_surface_get_data(img);
  const int inStride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < t.height; ++y) {
    uint8_t* row = base + static_cast<ptrdiff_t>(y) * t.stride;
    const auto* src = reinterpret_cast<const uint32_t*>(in + static_cast<ptrdiff_t>(y) * inStride);
    for (int x = 0; x < t.width; ++x) {
      const uint32_t v = src[x], a = v >> 24;
      // Alpha 0 has no colour to recover and yields 0, which also avoids dividing by zero. The cap
      // at 255 stops a rounded-up quotient from wrapping when it is cast to a byte.
      auto un = [a](uint32_t p) { return a == 0 ? 0u : std::min(255u, (p * 255 + a / 2) / a); };
      uint8_t* px = row + c.bytes * x;
      px[c.r] = static_cast<uint8_t>(un((v >> 16) & 0xFF));
      px[c.g] = static_cast<uint8_t>(un((v >> 8) & 0xFF));
      px[c.b] = static_cast<uint8_t>(un(v & 0xFF));
      // Formats without alpha keep whatever their padding byte held.
      if (c.a >= 0) px[c.a] = static_cast<uint8_t>(a);
    }
  }
}

// The blend word's source and destination factors as a cairo operator.
cairo_operator_t Operator(uint32_t blend) {
  // Only the low 12 bits choose the operator. A combination not listed here is drawn as plain
  // over, like 0x501.
  switch (blend & 0xFFFu) {
    case 0x001:
      return CAIRO_OPERATOR_SOURCE;
    case 0x501:
      return CAIRO_OPERATOR_OVER;
    case 0x107:
      return CAIRO_OPERATOR_DEST_OVER;
    case 0x006:
      return CAIRO_OPERATOR_IN;
    case 0x400:
      return CAIRO_OPERATOR_DEST_IN;
    case 0x301:
      return CAIRO_OPERATOR_SCREEN;
    default:
      return CAIRO_OPERATOR_OVER;
  }
}

// Sets a solid source from a 0xAABBGGRR colour. Cairo takes straight components, so a
// premultiplied colour is divided by its alpha first: red 64 at alpha 128 becomes 0.5. The cap
// covers channels larger than the alpha, and alpha 0 skips the division.
void SetRgba(cairo_t* cr, uint32_t rgba, bool premultiplied, double opacity) {
  const double a = (rgba >> 24) / 255.0;
  double r = (rgba & 0xFF) / 255.0, g = ((rgba >> 8) & 0xFF) / 255.0,
         b = ((rgba >> 16) & 0xFF) / 255.0;
  if (premultiplied && a > 0) {
    r = std::min(1.0, r / a);
    g = std::min(1.0, g / a);
    b = std::min(1.0, b / a);
  }
  cairo_set_source_rgba(cr, r, g, b, a * opacity);
}

// The input is row-major, x' = m[0]x + m[1]y + m[2], while cairo takes its terms column by column,
// hence the shuffled indices. The bottom row is dropped, so only affine transforms are
// represented.
cairo_matrix_t CairoMatrix(const float m[9]) {
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m[0], m[3], m[1], m[4], m[2], m[5]);
  return cm;
}

// The op's path in user space (the op's matrix applied by the caller).
void BuildPath(cairo_t* cr, const Op& op, const Pending& pending) {
  const float* g = op.geometry;
  switch (op.kind) {
    case Op::kRect:
      cairo_rectangle(cr, g[0], g[1], g[2], g[3]);
      break;
    case Op::kCircle:
      cairo_new_sub_path(cr);
      cairo_arc(cr, g[0], g[1], std::fabs(g[2]), 0, 2 * M_PI);
      cairo_close_path(cr);
      break;
    case Op::kLine:
      cairo_move_to(cr, g[0], g[1]);
      cairo_line_to(cr, g[2], g[3]);
      break;
    case Op::kRoundedRect: {
      const double x = g[0], y = g[1], w = g[2], h = g[3], rx = g[4], ry = g[5];
      if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        break;
      }
      // Quarter ellipses at the corners.
      auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
      };
      cairo_new_sub_path(cr);
      corner(x + w - rx, y + ry, -M_PI / 2);
      corner(x + w - rx, y + h - ry, 0);
      corner(x + rx, y + h - ry, M_PI / 2);
      corner(x + rx, y + ry, M_PI);
      cairo_close_path(cr);
      break;
    }
    case Op::kPath: {
      // Both arrays are shared by all paths of the list, and the op's ranges must lie inside them,
      // as nothing here checks that.
      const uint8_t* seg = pending.segments.data() + op.segmentStart;
      const float* p = pending.floats.data() + op.floatStart;
      const float* end = p + op.floatCount;
      for (uint32_t i = 0; i < op.segmentCount; ++i) {
        // Floats consumed per segment. An unknown code takes two and draws nothing.
        const int need = seg[i] == NEMA_VG_PRIM_CLOSE          ? 0
                         : seg[i] == NEMA_VG_PRIM_BEZIER_QUAD  ? 4
                         : seg[i] == NEMA_VG_PRIM_BEZIER_CUBIC ? 6
                                                               : 2;
        // Too few floats left ends the whole path, keeping the segments already added.
        if (end - p < need) break;
        switch (seg[i]) {
          case NEMA_VG_PRIM_CLOSE:
            cairo_close_path(cr);
            break;
          case NEMA_VG_PRIM_MOVE:
            cairo_move_to(cr, p[0], p[1]);
            break;
          case NEMA_VG_PRIM_LINE:
            cairo_line_to(cr, p[0], p[1]);
            break;
          case NEMA_VG_PRIM_BEZIER_QUAD: {
            double x0, y0;
            // A curve without a current point starts at its control point, the same rule
            // cairo_curve_to follows; otherwise the query below would report 0, 0.
            if (!cairo_has_current_point(cr)) cairo_move_to(cr, p[0], p[1]);
            cairo_get_current_point(cr, &x0, &y0);
            // Cairo has only cubics, so the quadratic is raised a degree: each cubic control point
            // lies two thirds of the way from an end point to the quadratic's control. From 0,0
            // through 30,60 to 60,0 this gives 20,40 and 40,40.
            cairo_curve_to(cr, x0 + 2.0 / 3 * (p[0] - x0), y0 + 2.0 / 3 * (p[1] - y0),
                           p[2] + 2.0 / 3 * (p[0] - p[2]), p[3] + 2.0 / 3 * (p[1] - p[3]), p[2],
                           p[3]);
            break;
          }
          case NEMA_VG_PRIM_BEZIER_CUBIC:
            cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]);
            break;
          default:
            break;
        }
        p += need;
      }
      break;
    }
    default:
      break;
  }
}

// The paint as cairo's source (device space); false when it has none.
bool SetSource(cairo_t* cr, const Op& op, std::vector<cairo_surface_t*>* textures) {
  // Must run while the context's matrix is the identity, because cairo fixes a pattern to the
  // matrix in force when it becomes the source.
  switch (op.paintType) {
    case NEMA_VG_PAINT_GRAD_LINEAR:
    case NEMA_VG_PAINT_GRAD_RADIAL: {
      if (op.stopCount < 1) return false;
      cairo_pattern_t* pattern =
          op.radial ? cairo_pattern_create_radial(op.gradient[0], op.gradient[1], 0, op.gradient[0],
                                                  op.gradient[1], std::fabs(op.gradient[2]))
                    : cairo_pattern_create_linear(op.gradient[0], op.gradient[1], op.gradient[2],
                                                  op.gradient[3]);
      if (op.radial && op.gradient[2] != 0 && op.gradient[3] != op.gradient[2]) {
        // An elliptic gradient: circular in a space scaled on y.
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, op.gradient[0], op.gradient[1]);
        cairo_matrix_scale(&m, 1, op.gradient[3] / op.gradient[2]);
        cairo_matrix_translate(&m, -op.gradient[0], -op.gradient[1]);
        // A pattern matrix maps from the drawing to the pattern, hence the inversion. With radii
        // 100 and 50, a point 50 below the centre maps to 100 below it and gets the last stop.
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pattern, &m);
      }
      for (int i = 0; i < op.stopCount; ++i) {
        const color_var_t& c = op.colors[i];
        const double a = c.a / 255.0;
        // Stop colours are premultiplied, and cairo expects straight ones.
        auto un = [a](float v) { return a > 0 ? std::min(1.0, v / 255.0 / a) : 0.0; };
        cairo_pattern_add_color_stop_rgba(pattern, op.stops[i], un(c.r), un(c.g), un(c.b),
                                          a * op.opacity);
      }
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    case NEMA_VG_PAINT_TEXTURE: {
      const uint32_t tint = (op.blend & NEMA_BLOP_MODULATE_RGB) != 0 ? op.constColor : 0xFFFFFFFFu;
      cairo_surface_t* img = Load(op.texture, (op.blend & NEMA_BLOP_SRC_PREMULT) != 0, tint);
      if (img == nullptr) return false;
      // Handed over before the failure return below, so Execute releases the surface either way.
      textures->push_back(img);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(img);
      cairo_matrix_t m = CairoMatrix(op.textureMatrix);
      // The texture matrix places texels in the destination and cairo needs the opposite
      // direction. At a scale of 2, pixel 10 samples texel 5. A matrix with no inverse leaves
      // nothing to draw.
      if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return false;
      }
      cairo_pattern_set_matrix(pattern, &m);
      cairo_pattern_set_filter(pattern,
                               op.texture.bilinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
      if (op.texture.format == NEMA_A8) {
        // The mask's coverage in the texture colour.
        cairo_push_group(cr);
        SetRgba(cr, op.textureColor, false, op.opacity);
        cairo_mask(cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_pattern_t* tinted = cairo_pop_group(cr);
        cairo_set_source(cr, tinted);
        cairo_pattern_destroy(tinted);
        return true;
      }
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    default:
      SetRgba(cr, op.color, true, op.opacity);
      return true;
  }
}

// The rasteriser's coordinate range, as a GPU's fixed-point one: an op
// with a coordinate, width or matrix term outside it (or not finite) is
// not drawn.
constexpr float kRange = 32768;

// Written as a negated comparison so that NaN, which fails every comparison, is rejected along
// with infinities. Exactly 32768 still passes.
bool InRange(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!(std::fabs(v[i]) <= kRange)) return false;
  }
  return true;
}

bool Drawable(const Op& op, const Pending& pending) {
  // Checked for every kind, clears included, so unused geometry and matrix slots must hold finite
  // values too.
  if (!InRange(op.geometry, 6) || !InRange(op.matrix, 9) || !InRange(&op.strokeWidth, 1))
    return false;
  if (op.paintType == NEMA_VG_PAINT_TEXTURE && !InRange(op.textureMatrix, 9)) return false;
  if (op.kind == Op::kPath && !InRange(pending.floats.data() + op.floatStart, op.floatCount))
    return false;
  return true;
}

void Draw(cairo_t* cr, const Op& op, const Pending& pending,
          std::vector<cairo_surface_t*>* textures) {
  if (!Drawable(op, pending)) return;
  // Clips only ever intersect; without the matching restore, each op's clip would narrow those
  // after it.
  cairo_save(cr);
  cairo_rectangle(cr, op.clip[0], op.clip[1], op.clip[2], op.clip[3]);
  // The clip also confines the IN and DEST_IN operators, which in cairo change pixels outside the
  // drawn shape.
  cairo_clip(cr);
  cairo_set_operator(cr, Operator(op.blend));
  switch (op.kind) {
    case Op::kClear:
      // Replaces the pixels whatever the op's blend word says, so a transparent clear really
      // erases.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      SetRgba(cr, op.color, false, 1);
      cairo_paint(cr);
      break;
    case Op::kRasterRect:
      SetRgba(cr, op.color, false, 1);
      cairo_rectangle(cr, op.geometry[0], op.geometry[1], op.geometry[2], op.geometry[3]);
      cairo_fill(cr);
      break;
    case Op::kBlit: {
      cairo_surface_t* img = Load(op.texture, true, 0xFFFFFFFFu);
      if (img == nullptr) break;
      textures->push_back(img);
      // Shifts the image so that the texel at geometry 4, 5 lands on the rectangle's corner. With
      // the corner at x 100 and source x 16, the image starts at 84.
      cairo_set_source_surface(cr, img, op.geometry[0] - op.geometry[4],
                               op.geometry[1] - op.geometry[5]);
      cairo_rectangle(cr, op.geometry[0], op.geometry[1], op.geometry[2], op.geometry[3]);
      cairo_fill(cr);
      break;
    }
    default: {
      if (!SetSource(cr, op, textures)) break;
      cairo_set_antialias(
          cr, op.quality == NEMA_VG_QUALITY_NON_AA ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
      cairo_matrix_t m = CairoMatrix(op.matrix);
      cairo_matrix_t probe = m;
      // Setting a singular matrix would put the context in an error state that restore does not
      // undo, losing the remaining ops of the run. The test uses a copy because inversion
      // overwrites its argument.
      if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) break;
      cairo_set_matrix(cr, &m);
      BuildPath(cr, op, pending);
      // Cairo transformed the points as they were added, so resetting the matrix does not move the
      // path.
      cairo_identity_matrix(cr);
      // A line encloses no area, so it is stroked whatever its fill rule.
      if (op.fillRule == NEMA_VG_STROKE || op.kind == Op::kLine) {
        // Strokes in user space, so the matrix scales the width.
        cairo_set_matrix(cr, &m);
        cairo_set_line_width(cr, op.strokeWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr,
                            op.kind == Op::kPath ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
        cairo_identity_matrix(cr);
        cairo_stroke(cr);
      } else {
        cairo_set_fill_rule(cr, op.fillRule == NEMA_VG_FILL_EVEN_ODD ? CAIRO_FILL_RULE_EVEN_ODD
                                                                     : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
      }
      break;
    }
  }
  cairo_restore(cr);
}

}  // namespace

bool Execute(const Pending& pending) {
  size_t i = 0;
  std::vector<cairo_surface_t*> textures;
  while (i < pending.ops.size()) {
    // The run of ops with one destination.
    const Texture dst = pending.ops[i].dst;
    // Only consecutive ops are grouped, which preserves drawing order: destinations A, A, B, A
    // make three runs, and A is loaded twice. The address alone decides, and the first op's size,
    // stride and format serve the whole run.
    size_t end = i;
    while (end < pending.ops.size() && pending.ops[end].dst.address == dst.address) ++end;
    Channels c{};
    // A run whose destination has no address or an unsupported format is skipped, and the result
    // is still true.
    if (dst.address != 0 && ChannelsOf(dst.format, &c)) {
      cairo_surface_t* img = Load(dst, true, 0xFFFFFFFFu);
      cairo_t* cr = cairo_create(img);
      for (size_t k = i; k < end; ++k) Draw(cr, pending.ops[k], pending, &textures);
      cairo_destroy(cr);
      // Results reach memory only here. A later run can use this destination as a texture, while
      // an op inside the run that reads it sees the contents from before the run.
      Store(img, dst);
      cairo_surface_destroy(img);
      // Drops the references Load created, after the context that may still hold its own is gone.
      for (cairo_surface_t* t : textures) cairo_surface_destroy(t);
      textures.clear();
    }
    i = end;
  }
  return true;
}

}  // namespace nemagfx_sim
