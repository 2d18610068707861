// The GPU canvas: each draw call as NemaVG/NemaGFX commands of the
// surface's context.
#include <alloca.h>
#include <math.h>
#include <string.h>

#include "lumet/glyph_cache.h"
#include "lumet/log.h"
#include "lumet/nema.h"
#include "lumet/stroker.h"

namespace lumet::priv {

namespace {

// Paint flags as read here: bit 0 anti-aliasing, bits 1-2 cap, 3-4 join, 5 stroke, 6-8 blend mode,
// 9 bitmap filtering. For example 0x61 is an anti-aliased stroke with blend mode 1, cap 0 and join
// 0.
constexpr uint32_t kStrokeBit = 1u << 5;
constexpr uint32_t kFilterBit = 1u << 9;
uint32_t Cap(const SkPaint& p) { return (p.flags >> 1) & 3; }
uint32_t Join(const SkPaint& p) { return (p.flags >> 3) & 3; }
uint32_t Blend(const SkPaint& p) { return (p.flags >> 6) & 7; }
bool Strokes(const SkPaint& p) { return (p.flags & kStrokeBit) != 0; }
// Nothing lands: a transparent colour over what is there.
bool DrawsNothing(const SkPaint& p) { return (p.color >> 24) == 0 && Blend(p) == 1; }

// The stroker's storages (SkPathStroker::estimateSize): the outline and the
// scratch path, whatever the source.
constexpr uint32_t kOutlineVerbs = 100, kOutlinePoints = 150;
constexpr int kScratchVerbs = 50, kScratchPoints = 75;
// A GPU path on the stack is sized from its source; a larger one is not
// drawn, so that no path can take more of the render task's stack.
constexpr uint32_t kMaxStackPathBytes = 16384;

// Red is the lowest byte and alpha the highest: 0x80FF0000 is blue 255 at alpha 128.
uint32_t KitColor(RGBA_8888 c) {
  return nema_rgba(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
}

}  // namespace

// Binds this canvas's surface to the shared context. It has to come before kit calls that set
// drawing state, and again after a submit, which may leave another surface bound. False means
// there is nothing to draw on.
bool SkNemaCanvas::activate() {
  SkNemaGraphicsContext* context = surface_ != nullptr ? surface_->context() : nullptr;
  if (context == nullptr) return false;
  context->setActiveSurface(surface_);
  return true;
}

// Copies the current matrix into a member, so the pointer shows the matrix as of this call and the
// next call overwrites it. Fetch it anew for each draw, since drawGlyphs changes the matrix per
// glyph.
nema_matrix3x3_t* SkNemaCanvas::kitMatrix() {
  memcpy(matrixCopy_, matrix(), sizeof matrixCopy_);
  return &matrixCopy_;
}

namespace {

// Gradient stops handed to the kit at most; more are cut (the kit's own
// limit is of this order).
constexpr int kMaxGradientStops = 16;

// Clears both fields, so a second call does nothing and a later PreparedGradient makes a new
// object.
void ReleaseGradient(SkShader::Storage* storage) {
  storage->release = nullptr;
  if (storage->gpuObject != nullptr) nema_vg_grad_destroy(storage->gpuObject);
  storage->gpuObject = nullptr;
}

// The shader's kit gradient, made on first use; null when the kit has none.
NEMA_VG_GRAD_HANDLE PreparedGradient(SkShader::Storage* storage) {
  // An existing gradient is returned without looking at the stops again: changes to the colours or
  // positions show only after a release.
  if (storage->gpuObject != nullptr) return storage->gpuObject;
  NEMA_VG_GRAD_HANDLE grad = nema_vg_grad_create();
  if (grad == nullptr) {
    LogError("Failed to allocate Nema Gradient Object");
    return nullptr;
  }
  const SkShaderInfo& info = storage->info;
  // Missing colours count as no stops. The gradient is then still made and kept, just never given
  // any stops.
  int count = info.colors == nullptr ? 0 : info.count;
  if (count > kMaxGradientStops) count = kMaxGradientStops;
  if (count < 1) count = 0;
  float stops[kMaxGradientStops];
  color_var_t colors[kMaxGradientStops];
  for (int i = 0; i < count; ++i) {
    // Without positions the stops are spread evenly: five fall at 0, 0.25, 0.5, 0.75 and 1. The
    // count is the one already cut, so a list of 20 colours uses its first 16 over the whole
    // range. A single stop sits at 0, which avoids dividing by zero.
    stops[i] = info.positions != nullptr ? info.positions[i]
               : count > 1               ? static_cast<float>(i) / static_cast<float>(count - 1)
                                         : 0.0f;
    NemaConversions::SetNemaColorVG(info.colors[i], &colors[i]);
  }
  if (count > 0) nema_vg_grad_set(grad, count, stops, colors);
  // The storage now owns the gradient, and the release pointer is how it gets destroyed.
  storage->gpuObject = grad;
  storage->release = &ReleaseGradient;
  return grad;
}

// Applies the first two rows of the matrix, stored row by row with the translation in elements 2
// and 5; the third row is ignored.
SkPoint Map(const SkMatrix& m, SkPoint p) {
  return SkPoint{m[0] * p.fX + m[1] * p.fY + m[2], m[3] * p.fX + m[4] * p.fY + m[5]};
}

void SetTextureMatrix(NEMA_VG_PAINT_HANDLE nemaPaint, const SkMatrix& m) {
  float kit[3][3];
  memcpy(kit, m.data(), sizeof kit);
  nema_vg_paint_set_tex_matrix(nemaPaint, kit);
}

// An opaque colour sets nothing, which relies on getNemaPaint having cleared the paint first.
// Alpha 128 gives about 0.5.
void SetOpacity(NEMA_VG_PAINT_HANDLE nemaPaint, const SkPaint& paint) {
  if ((paint.color >> 24) != 255) {
    nema_vg_paint_set_opacity(nemaPaint, static_cast<float>(paint.color >> 24) / 255.0f);
  }
}

}  // namespace

// Replaces the solid colour that getNemaPaint has just set. Where no gradient can be made, the
// bitmap has no pixels or the kind is unknown, it returns early and the shape is drawn in the
// paint's plain colour.
void SkNemaCanvas::applyShader(NEMA_VG_PAINT_HANDLE nemaPaint, const SkPaint& paint) {
  SkShader::Storage* storage = paint.shader->storage();
  // A shader without storage becomes kShaderNone and ends in the default case, so the cases above
  // it can use storage freely.
  const int kind = storage != nullptr ? paint.shader->kind() : kShaderNone;
  const uint32_t blend = NemaConversions::GetNemaBlendMode(Blend(paint));
  SkMatrix local;
  if (storage != nullptr) memcpy(&local[0], storage->info.matrix, sizeof storage->info.matrix);
  SkMatrix m = totalMatrix();
  switch (kind) {
    case kShaderLinear: {
      NEMA_VG_GRAD_HANDLE grad = PreparedGradient(storage);
      if (grad == nullptr) return;
      // The local matrix acts first, then the canvas matrix, so the end points below come out in
      // surface coordinates.
      m.preConcat(local);
      const SkPoint p0 = Map(m, storage->info.points[0]), p1 = Map(m, storage->info.points[1]);
      nema_vg_paint_set_grad_linear(nemaPaint, grad, p0.fX, p0.fY, p1.fX, p1.fY,
                                    NemaConversions::GetNemaSamplingMode(storage->info.filter));
      SetOpacity(nemaPaint, paint);
      SetTextureMatrix(nemaPaint, m);
      nema_vg_set_blend(blend);
      nema_vg_paint_set_type(nemaPaint, NEMA_VG_PAINT_GRAD_LINEAR);
      return;
    }
    case kShaderRadial: {
      NEMA_VG_GRAD_HANDLE grad = PreparedGradient(storage);
      if (grad == nullptr) return;
      if (!local.isIdentity()) m.preConcat(local);
      const SkShaderInfo& info = storage->info;
      // Only logged: the gradient is still drawn, centred on the second point.
      if (info.points[0].fX != info.points[1].fX || info.points[0].fY != info.points[1].fY) {
        LogError("Radial gradient focal point not supported on Nema");
      }
      const SkPoint c = Map(m, info.points[1]);
      const uint32_t sampling = NemaConversions::GetNemaSamplingMode(info.filter);
      // Without skew each axis scales the radius separately: radius 10 under scales 2 and 3
      // becomes an ellipse of 20 by 30. With skew or rotation the kit gets one radius, unscaled.
      if (m[1] == 0 && m[3] == 0) {
        nema_vg_paint_set_grad_radial2(nemaPaint, grad, c.fX, c.fY, info.radius * m[0],
                                       info.radius * m[4], sampling);
      } else {
        if (m[0] != 1)
          LogError("Simulteneous scale and skew on radial gradient is not supported on Nema");
        nema_vg_paint_set_grad_radial(nemaPaint, grad, c.fX, c.fY, info.radius, sampling);
      }
      SetOpacity(nemaPaint, paint);
      nema_vg_set_blend(blend);
      nema_vg_paint_set_type(nemaPaint, NEMA_VG_PAINT_GRAD_RADIAL);
      return;
    }
    case kShaderBitmap:
      if (storage->info.bitmap != nullptr && storage->info.bitmap->pixels != nullptr) {
        m.preConcat(local);
        // A white tint leaves the bitmap's colours as they are.
        applyTexture(nemaPaint, paint, *storage->info.bitmap, storage->info.filter, m, 0xFFFFFFFFu);
      }
      return;
    default:
      LogError("Unsupported shader type for Nema backend");
      return;
  }
}

// Turns a paint prepared by getNemaPaint into a texture paint, for bitmap shaders and bitmap draws
// alike. The blend flags are collected first and set once, replacing the blend mode set earlier.
// The texture matrix must already lead from bitmap pixels to the surface.
void SkNemaCanvas::applyTexture(NEMA_VG_PAINT_HANDLE nemaPaint, const SkPaint& paint,
                                const SkBitmap& bitmap, uint8_t quality,
                                const SkMatrix& textureMatrix, RGBA_8888 tint) {
  nema_img_obj_t image = NemaConversions::GetNemaImage(bitmap, quality);
  uint32_t blend = NemaConversions::GetNemaBlendMode(Blend(paint));
  nema_vg_paint_set_tex(nemaPaint, &image);
  // Bitmaps of colour type 1, such as the glyph masks, take their colour from the paint.
  if (bitmap.colorType == 1) nema_set_tex_color(KitColor(paint.color));
  // Only the tint's colour bytes count: 0x80FFFFFF is still white and modulates nothing. A real
  // tint takes the modulate flag, and the premultiplied flag is then left out.
  if ((tint & 0x00FFFFFFu) != 0x00FFFFFFu) {
    nema_set_const_color(KitColor(tint));
    blend |= NEMA_BLOP_MODULATE_RGB;
  } else if (bitmap.colorType == 1 || bitmap.alphaType == 1) {
    blend |= NEMA_BLOP_SRC_PREMULT;
  }
  nema_vg_set_blend(blend);
  nema_vg_paint_set_opacity(nemaPaint, static_cast<float>(paint.color >> 24) / 255.0f);
  nema_vg_paint_set_type(nemaPaint, NEMA_VG_PAINT_TEXTURE);
  SetTextureMatrix(nemaPaint, textureMatrix);
}

// Draws get their paint here. The context has a single paint handle, so the result holds only
// until the next call. Null means that the draw is to be skipped: it would leave no trace, or
// there is no surface or paint.
NEMA_VG_PAINT_HANDLE SkNemaCanvas::getNemaPaint(const SkPaint& paint, SkPathFillType fill) {
  // Alpha 0 is skipped only for blend mode 1; under other modes a transparent colour may still
  // change the surface.
  if (DrawsNothing(paint) || !activate()) return nullptr;
  NEMA_VG_PAINT_HANDLE nemaPaint = surface_->context()->paint();
  if (nemaPaint == nullptr) return nullptr;
  // The handle still carries the previous draw's texture, gradient or opacity.
  nema_vg_paint_clear(nemaPaint);
  nema_vg_paint_set_type(nemaPaint, NEMA_VG_PAINT_COLOR);
  nema_vg_paint_set_paint_color(nemaPaint, nema_premultiply_rgba(KitColor(paint.color)));
  nema_vg_set_blend(NemaConversions::GetNemaBlendMode(Blend(paint)));
  // Comes after the solid colour and blend mode, since the shader overrides them.
  if (paint.shader != nullptr) applyShader(nemaPaint, paint);
  // Width, quality and fill rule are not kept in the paint handle but in the kit's drawing state,
  // so they are set again for each draw. A caller that needs another fill rule must set it after
  // this call.
  nema_vg_stroke_set_width(paint.strokeWidth);
  nema_vg_set_quality((paint.flags & 1u) != 0 ? NEMA_VG_QUALITY_BETTER : NEMA_VG_QUALITY_NON_AA);
  // With NEMA_VG_STROKE the kit strokes the geometry it is given; the path's own fill type then
  // plays no part.
  nema_vg_set_fill_rule(Strokes(paint)     ? NEMA_VG_STROKE
                        : fill == kEvenOdd ? NEMA_VG_FILL_EVEN_ODD
                                           : NEMA_VG_FILL_NON_ZERO);
  return nemaPaint;
}

// Draws a built path under the current matrix. The kit's path handle lives for this one draw, and
// the path data only has to outlast the call, which is why callers can build it on the stack.
void SkNemaCanvas::drawPath(const NemaPath& path, NEMA_VG_PAINT_HANDLE nemaPaint) {
  if (path.isNull() || *path.verbCount == 0) return;
  NEMA_VG_PATH_HANDLE handle = nema_vg_path_create();
  if (handle == nullptr) {
    LogError("SkNemaCanvas: failed to allocate a path handle, flushing and retrying");
    // A synchronous submit lets the kit finish queued work, which may free memory for a second
    // attempt. There is no third.
    surface_->context()->submit(SkSubmitType::kSync);
    handle = nema_vg_path_create();
    if (handle == nullptr) {
      LogError("SkNemaCanvas::drawPath failed to allocate a path handle, aborting the draw.");
      return;
    }
    // The submit may have left another surface bound.
    activate();
  }
  // The kit counts coordinates rather than points: 100 points are passed as 200.
  nema_vg_path_set_shape_and_bbox(handle, *path.verbCount, path.verbs, 2 * *path.pointCount,
                                  path.points, path.bbox);
  nema_vg_path_set_matrix(handle, *kitMatrix());
  nema_vg_draw_path(handle, nemaPaint);
  nema_vg_path_destroy(handle);
}

// Converts the stroke to an outline on the stack and fills that, for the caps and joins not left
// to the kit. The paint has to come from getNemaPaint already.
void SkNemaCanvas::drawStrokedPath(const SkPath& path, const SkPaint& paint,
                                   NEMA_VG_PAINT_HANDLE nemaPaint) {
  // Aligned to 4 because the byte buffer also holds float coordinates.
  alignas(4) uint8_t buffer[NemaPathBuilder::BufferBytes(kOutlineVerbs, kOutlinePoints)];
  NemaPathBuilder outline(NemaPathStorage{buffer, sizeof buffer, kOutlineVerbs, kOutlinePoints});
  uint8_t scratchVerbs[kScratchVerbs];
  SkPoint scratchPoints[kScratchPoints] = {};
  SkPathStroker::strokePath(path, paint, &outline, scratchVerbs, kScratchVerbs, scratchPoints,
                            kScratchPoints);
  const NemaPath built = outline.build();
  if (outline.empty()) {
    LogError("SkNemaCanvas: Error with the stroked path data, skipping the draw");
    return;
  }
  // getNemaPaint chose the stroke rule for this paint, which would stroke the outline a second
  // time. Non-zero also keeps overlapping parts of the stroke solid, where even-odd would cut
  // holes.
  nema_vg_set_fill_rule(NEMA_VG_FILL_NON_ZERO);
  drawPath(built, nemaPaint);
}

// Fills, and strokes whose join lies below kRoundJoin, go to the kit's rectangle call, where the
// fill rule set by getNemaPaint decides between them. The bevel join needs a closed path, and the
// remaining joins need the stroker.
void SkNemaCanvas::drawRect(const SkRect& rect, const SkPaint& paint) {
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(paint, kWinding);
  if (nemaPaint == nullptr) return;
  const float l = rect.fLeft, t = rect.fTop, r = rect.fRight, b = rect.fBottom;
  if (Strokes(paint) && Join(paint) == IncrementalStroker::kBevelJoin) {
    // The kit strokes the outline itself.
    alignas(4) uint8_t buffer[64];
    // Exactly what follows: one move, three lines and a close make five verbs, with four points.
    NemaPathBuilder builder(NemaPathStorage{buffer, sizeof buffer, 5, 4});
    builder.moveTo({l, t});
    builder.lineTo({l, b});
    builder.lineTo({r, b});
    builder.lineTo({r, t});
    builder.close();
    drawPath(builder.build(), nemaPaint);
    return;
  }
  if (Strokes(paint) && Join(paint) >= IncrementalStroker::kRoundJoin) {
    uint8_t verbs[6];
    SkPoint points[5];
    SkPath outline(verbs, 6, points, 5);
    outline.moveTo({l, t});
    outline.lineTo({l, b});
    outline.lineTo({r, b});
    outline.lineTo({r, t});
    outline.close();
    drawStrokedPath(outline, paint, nemaPaint);
    return;
  }
  nema_vg_draw_rect(l, t, r - l, b - t, *kitMatrix(), nemaPaint);
}

void SkNemaCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
  // Nothing to draw is no error of the path data (a space of a text).
  if (path.isEmpty()) return;
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(paint, path.fillType());
  if (nemaPaint == nullptr) return;
  // The kit's own stroking is used only for butt caps with bevel joins; any other pair goes
  // through the stroker.
  if (Strokes(paint) && !(Cap(paint) == IncrementalStroker::kButtCap &&
                          Join(paint) == IncrementalStroker::kBevelJoin)) {
    drawStrokedPath(path, paint, nemaPaint);
    return;
  }
  const uint32_t bytes = NemaPathBuilder::BufferBytes(static_cast<uint32_t>(path.countVerbs()),
                                                      static_cast<uint32_t>(path.countPoints()));
  NemaPath built;
  if (bytes <= kMaxStackPathBytes) {
    // Memory from alloca lasts until the function returns, not just to the end of this block, so
    // the path can be drawn below.
    uint8_t* buffer = static_cast<uint8_t*>(alloca(bytes));
    built = NemaPathBuilder::MakeFromPath(buffer, bytes, path);
  }
  // Also reached by a path above the stack limit, for which built was never filled in.
  if (built.isNull() || *built.verbCount == 0) {
    LogError("SkNemaCanvas: Error with the path data, skipping the draw");
    return;
  }
  drawPath(built, nemaPaint);
}

// Butt caps go to the kit's line call; other caps need the stroker, which gets a path of one move
// and one line.
void SkNemaCanvas::drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) {
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(paint, kWinding);
  if (nemaPaint == nullptr) return;
  if (Cap(paint) == IncrementalStroker::kButtCap) {
    nema_vg_draw_line(x0, y0, x1, y1, *kitMatrix(), nemaPaint);
    return;
  }
  uint8_t verbs[2];
  SkPoint points[2];
  SkPath line(verbs, 2, points, 2);
  line.moveTo({x0, y0});
  line.lineTo({x1, y1});
  drawStrokedPath(line, paint, nemaPaint);
}

void SkNemaCanvas::drawCircle(float cx, float cy, float radius, const SkPaint& paint) {
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(paint, kWinding);
  if (nemaPaint == nullptr) return;
  nema_vg_draw_circle(cx, cy, radius, *kitMatrix(), nemaPaint);
}

void SkNemaCanvas::drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) {
  // Clamped before anything else, so the base class and the kit both get radii that fit the
  // rectangle.
  clampRoundRectAxes(rect, &rx, &ry);
  if (rx == 0 || ry == 0) {
    drawRect(rect, paint);
    return;
  }
  // The base class draws the stroke, so this branch leaves before a paint is prepared here.
  if (Strokes(paint)) {
    SkCanvas::drawRoundRect(rect, rx, ry, paint);
    return;
  }
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(paint, kWinding);
  if (nemaPaint == nullptr) return;
  nema_vg_draw_rounded_rect(rect.fLeft, rect.fTop, rect.fRight - rect.fLeft,
                            rect.fBottom - rect.fTop, rx, ry, *kitMatrix(), nemaPaint);
}

void SkNemaCanvas::drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                               const SkPaint& paint) {
  // A NaN or infinite sweep must not reach the conversion to an integer below.
  if (!isfinite(start) || !isfinite(sweep)) return;
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(paint, kEvenOdd);
  if (nemaPaint == nullptr) return;
  // One curve for each started quarter turn, at most four: a sweep of 100 degrees takes 2 and 720
  // is held at 4. Two pieces give 6 verbs and 12 points; four give 8 and 18, the sizes of the
  // arrays below.
  const float turns = ceilf(fabsf(sweep) / 90);
  const uint32_t pieces = turns > 4 ? 4u : static_cast<uint32_t>(turns);
  const uint32_t verbs = pieces + 4, points = 3 * pieces + 6;
  const SkPoint center{(oval.fLeft + oval.fRight) / 2, (oval.fTop + oval.fBottom) / 2};
  if (Strokes(paint)) {
    uint8_t pathVerbs[8];
    SkPoint pathPoints[18] = {};
    SkPath outline(pathVerbs, static_cast<int>(verbs), pathPoints, static_cast<int>(points));
    // With the centre, the path is a wedge: centre, line to the arc's start, arc, close. Without
    // it, the last argument makes the arc begin its own contour, which stays open.
    if (useCenter) {
      outline.moveTo(center);
      outline.arcTo(oval, start, sweep, false);
      outline.close();
    } else {
      outline.arcTo(oval, start, sweep, true);
    }
    drawStrokedPath(outline, paint, nemaPaint);
    return;
  }
  alignas(4) uint8_t buffer[NemaPathBuilder::BufferBytes(8, 18)];
  NemaPathBuilder builder(NemaPathStorage{buffer, sizeof buffer, verbs, points});
  if (useCenter) {
    builder.moveTo(center);
    builder.arcTo(oval, start, sweep, false);
    builder.close();
  } else {
    builder.arcTo(oval, start, sweep, true);
  }
  const NemaPath built = builder.build();
  if (builder.empty()) {
    LogError("SkNemaCanvas: Error with the filled arc data, skipping the draw");
    return;
  }
  drawPath(built, nemaPaint);
}

void SkNemaCanvas::drawBitmap(const SkBitmap& bitmap, float x, float y, const SkPaint& paint) {
  SkSamplingOptions sampling;
  // The paint's filter bit becomes the sampling mode, since this call has no sampling argument of
  // its own.
  sampling.mode = (paint.flags & kFilterBit) != 0 ? 1 : 0;
  drawBitmapRectWithTint(bitmap, SkIRect{0, 0, bitmap.width, bitmap.height},
                         SkRect{x, y, x + bitmap.width, y + bitmap.height}, paint, 0xFFFFFFFFu,
                         sampling);
}

void SkNemaCanvas::drawBitmapRect(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                                  const SkPaint& paint, const SkSamplingOptions& sampling) {
  drawBitmapRectWithTint(bitmap, src, dst, paint, 0xFFFFFFFFu, sampling);
}

// The other bitmap calls and the glyph masks end here. The destination rectangle is drawn under
// the canvas matrix, while a separate texture matrix tells the kit which source pixel belongs at
// each point.
void SkNemaCanvas::drawBitmapRectWithTint(const SkBitmap& bitmap, const SkIRect& src,
                                          const SkRect& dst, const SkPaint& paint, RGBA_8888 tint,
                                          const SkSamplingOptions& sampling) {
  if (bitmap.pixels == nullptr || src.isEmpty() || dst.isEmpty()) return;
  // Skips bitmaps wholly outside the surface. The intersection serves only as this test; the full
  // destination is drawn.
  SkRect mapped = totalMatrix().mapRect(dst);
  const SkImageInfo& info = imageInfo();
  if (!mapped.intersect(
          SkRect{0, 0, static_cast<float>(info.width), static_cast<float>(info.height)}))
    return;
  // A stroke bit would make the kit outline the rectangle instead of filling it, and a shader
  // would be set up only to be replaced by the texture.
  SkPaint texturePaint = paint;
  texturePaint.flags &= ~kStrokeBit;
  texturePaint.shader = nullptr;
  // The colour's alpha is the opacity; a transparent source-over draw is no draw.
  NEMA_VG_PAINT_HANDLE nemaPaint = getNemaPaint(texturePaint, kWinding);
  if (nemaPaint == nullptr) return;

  // Destination from source: scale, then translation.
  const float sx = (dst.fRight - dst.fLeft) / static_cast<float>(src.fRight - src.fLeft);
  const float sy = (dst.fBottom - dst.fTop) / static_cast<float>(src.fBottom - src.fTop);
  // Source columns 10 to 30 drawn to 100 to 140 give a scale of 2 and an offset of 100 - 2 * 10 =
  // 80, so column 10 lands on 100 and column 30 on 140.
  SkMatrix local;
  local[0] = sx;
  local[4] = sy;
  local[2] = dst.fLeft - sx * static_cast<float>(src.fLeft);
  local[5] = dst.fTop - sy * static_cast<float>(src.fTop);
  SkMatrix texture = totalMatrix();
  texture.preConcat(local);

  // Must follow getNemaPaint, whose clear would drop the texture.
  applyTexture(nemaPaint, paint, bitmap, sampling.mode, texture, tint);
  nema_vg_draw_rect(dst.fLeft, dst.fTop, dst.fRight - dst.fLeft, dst.fBottom - dst.fTop,
                    *kitMatrix(), nemaPaint);
}

namespace {

// A glyph outline is built here before it is copied into the glyph cache:
// 350 segments and 350 points.
constexpr uint32_t kGlyphVerbs = 350, kGlyphPoints = 350;
constexpr uint32_t kGlyphBufferBytes = NemaPathBuilder::BufferBytes(kGlyphVerbs, kGlyphPoints);
// A change to the budgets or to the builder's layout stops the build here.
static_assert(kGlyphBufferBytes == 3176, "the glyph outline buffer");

// The glyph's outline from the cache, else built, stored (unpinned: the kit
// takes path data during the draw) and returned from the cache. False when
// the cache has no room for it.
bool GetGlyphAsPath(const SkFont& font, const SkPaint& paint, SkGlyphID glyph, NemaPath* out,
                    float* advance, size_t* bytes) {
  GlobalGlyphCache& cache = GlyphCacheProvider::get();
  // The path kind in the key keeps outlines apart from the bitmap masks in the same cache.
  const GlyphKey key = GlyphKey::Make(glyph, font, paint, kFontCachePath);
  SkGlyphInfo info{};
  if (cache.find(key, &info) && info.image != nullptr) {
    *advance = info.advance;
    *out = NemaPathBuilder::MakeClone(const_cast<uint8_t*>(info.image));
    return true;
  }
  alignas(4) uint8_t buffer[kGlyphBufferBytes];
  NemaPathBuilder builder(NemaPathStorage{buffer, sizeof buffer, kGlyphVerbs, kGlyphPoints});
  float glyphAdvance = 0;
  const bool loaded =
      (paint.flags & kStrokeBit) != 0
          ? loadStrokedGlyph(font, glyph, paint, kGlyphVerbs, kGlyphPoints, &builder, &glyphAdvance)
          : SkFontPriv::GetGlyphAsPath(font, glyph, kGlyphVerbs, kGlyphPoints, &builder,
                                       &glyphAdvance);
  // The caller cannot tell this from a full cache, so a glyph that fails to load also costs a
  // submit and a second attempt.
  if (!loaded) return false;
  const NemaPath built = builder.build();
  *bytes = built.byteSize();
  // Only the advances are filled in; the record's data is an outline, so it has no mask size.
  info = SkGlyphInfo{};
  info.advance = glyphAdvance;
  info.linearAdvance = glyphAdvance;
  // Only the bytes in use are stored, not the whole buffer, aligned to 4 for the float
  // coordinates.
  uint8_t* data = cache.putRecord(key, info, *bytes, 4);
  if (data == nullptr) return false;
  memcpy(data, buffer, *bytes);
  *advance = glyphAdvance;
  *out = NemaPathBuilder::MakeClone(data);
  return true;
}

}  // namespace

// Gets the outline, submitting and retrying once if that fails. The advance is delivered even when
// the outline is empty, as for a space, so text keeps its spacing.
bool SkNemaCanvas::drawGlyphAsPathFlushIfNeeded(const SkFont& font, const SkPaint& paint,
                                                SkGlyphID glyph, NEMA_VG_PAINT_HANDLE nemaPaint,
                                                float* advance) {
  NemaPath outline;
  size_t bytes = 0;
  if (!GetGlyphAsPath(font, paint, glyph, &outline, advance, &bytes)) {
    // Once the queued draws have run, masks pinned for them no longer need to hold their room in
    // the cache.
    surface_->context()->submit(SkSubmitType::kSync);
    activate();
    if (!GetGlyphAsPath(font, paint, glyph, &outline, advance, &bytes)) return false;
    LogError("Glyph cache flush required to reserve storage for glyph %u path with %zu bytes",
             static_cast<unsigned>(glyph), bytes);
  }
  if (!outline.isNull() && *outline.verbCount > 0) drawPath(outline, nemaPaint);
  return true;
}

bool SkNemaCanvas::drawGlyphAsBitmapFlushIfNeeded(const SkFont& font, const SkPaint& paint,
                                                  SkGlyphID glyph, float* advance) {
  GlobalGlyphCache& cache = GlyphCacheProvider::get();
  SkGlyphInfo info{};
  // Pinned: the GPU samples the mask when the list executes. A mask with
  // pixels but no record had no room beside the pinned entries.
  auto fetch = [&] {
    // getGlyphInfo also returns true when it could only measure, so the image is checked as well.
    // A mask without area needs no image.
    return cache.getGlyphInfo(font, paint, glyph, font.isSubpixel(), &info, CacheOptions{true}) &&
           (info.image != nullptr || info.width == 0 || info.height == 0);
  };
  if (!fetch()) {
    surface_->context()->submit(SkSubmitType::kSync);
    activate();
    if (!fetch()) {
      LogError("cannot load glyph %d bitmap after flushing", glyph);
      return false;
    }
    LogError("Cache flush required to reserve storage for glyph %u bitmap with %u bytes",
             static_cast<unsigned>(glyph), static_cast<unsigned>(info.width) * info.height);
  }
  *advance = info.advance;
  // Nothing to draw, but the advance is already set and the glyph counts as drawn.
  if (info.image == nullptr || info.width == 0 || info.height == 0) return true;
  // One byte per pixel with no padding, so the row length equals the width.
  const SkBitmap mask(const_cast<uint8_t*>(info.image), info.width, info.width, info.height, 1, 0);
  // The current matrix already puts the glyph's origin at 0, 0. The top counts upwards, hence the
  // sign: left 1 and top 12 draw at (1, -12).
  drawBitmap(mask, info.left, -info.top, paint);
  return true;
}

namespace {

// The shift happens in the matrix's own coordinates: under a scale of 2, dx = 10 moves 20 pixels
// on the surface.
SkMatrix Translated(const SkMatrix& m, float dx, float dy) {
  SkMatrix t;
  t[2] = dx;
  t[5] = dy;
  SkMatrix out = m;
  out.preConcat(t);
  return out;
}

}  // namespace

// The loop behind simple text and text blobs. For each glyph, place gets the index, the canvas
// matrix from before the loop and the previous glyph's advance, and returns the matrix to draw
// under. It stops at the first glyph that fails and returns false.
template <typename Place>
bool SkNemaCanvas::drawGlyphs(const SkFont& font, const SkPaint& paint, const SkGlyphID* glyphs,
                              int count, Place place, float* lastAdvance) {
  SkPaint working = paint;
  // Masks carry only a solid colour, so strokes and shaders need outlines, as does a font that
  // asks for them.
  const bool asPaths =
      Strokes(paint) || paint.shader != nullptr || font.glyphMode() == SkFont::kGlyphModeOutline;
  NEMA_VG_PAINT_HANDLE nemaPaint = nullptr;
  if (asPaths) {
    working.flags =
        font.edging() == SkFont::Edging::kAntiAlias ? (working.flags | 1u) : (working.flags & ~1u);
    // One paint serves the whole run, which works because drawing an outline does not call
    // getNemaPaint again.
    nemaPaint = getNemaPaint(working, kEvenOdd);
    if (nemaPaint == nullptr) return false;
    // Must come after getNemaPaint, which has just set another rule. Stroked glyphs are filled
    // too: loadStrokedGlyph has already turned the stroke into an outline.
    nema_vg_set_fill_rule(NEMA_VG_FILL_NON_ZERO);
  } else {
    // Smooth edges come from the mask's coverage, not from the rectangle it is drawn through.
    working.flags &= ~1u;
    if (DrawsNothing(working)) return false;
  }
  const SkMatrix saved = totalMatrix();
  float previous = 0;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    // Starts from the saved matrix each time, so placements do not add up.
    currentMatrix() = place(i, saved, previous);
    float advance = 0;
    const bool drawn =
        asPaths ? drawGlyphAsPathFlushIfNeeded(font, working, glyphs[i], nemaPaint, &advance)
                : drawGlyphAsBitmapFlushIfNeeded(font, working, glyphs[i], &advance);
    if (!drawn) {
      if (asPaths) {
        LogError("SkNemaCanvas: failed to fetch glyph [%d] or allocate path", glyphs[i]);
      } else {
        LogError("SkNemaCanvas: failed to fetch glyph [%d] or allocate bitmap", glyphs[i]);
      }
      ok = false;
      break;
    }
    previous = advance;
  }
  // Reached after a failed glyph as well, so the canvas matrix is restored in both cases.
  currentMatrix() = saved;
  if (lastAdvance != nullptr) *lastAdvance = previous;
  return ok;
}

void SkNemaCanvas::drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding,
                                  float x, float y, const SkFont& font, const SkPaint& paint) {
  if (text == nullptr || byteLength == 0) return;
  // The pen moves by each glyph's advance, across batches of glyph ids.
  SkGlyphID glyphs[16];
  float pen = 0, carried = 0;
  size_t at = 0;
  while (at < byteLength) {
    size_t consumed = 0;
    const int n = font.textToGlyphs(static_cast<const uint8_t*>(text) + at, byteLength - at,
                                    encoding, glyphs, 16, &consumed);
    // No glyphs or no progress would repeat the same bytes forever.
    if (n <= 0 || consumed == 0) break;
    at += consumed;
    const bool ok = drawGlyphs(
        font, paint, glyphs, n,
        [&](int i, const SkMatrix& m, float previous) {
          // A batch's first glyph has no previous one, so the last advance of the batch before is
          // used: if glyph 16 advanced by 8, glyph 17 starts 8 further on. The very first glyph
          // adds 0. drawGlyphs updates carried only after its loop, so the old value is still
          // there to read.
          pen += i == 0 ? carried : previous;
          return Translated(m, x + pen, y);
        },
        &carried);
    if (!ok) break;
  }
}

// The blob fixes where each glyph goes, so the advances are ignored. Transforms take precedence
// over plain positions, and a blob with neither draws nothing.
void SkNemaCanvas::drawTextBlob(const SkTextBlob& blob, float x, float y, const SkPaint& paint) {
  const SkFont& font = SkTextBlobPriv::Font(blob);
  const SkGlyphID* glyphs = SkTextBlobPriv::GlyphIds(blob);
  const int count = SkTextBlobPriv::NumGlyphIds(blob);
  if (glyphs == nullptr || count <= 0) return;
  if (const SkRSXform* xforms = SkTextBlobPriv::RSXforms(blob)) {
    drawGlyphs(
        font, paint, glyphs, count,
        [&](int i, const SkMatrix& m, float) {
          // Rotation and scale from the sine and cosine pair, then the translation. A cosine of 0
          // and a sine of 1 turn the x axis to point down, a quarter turn clockwise.
          SkMatrix glyph;
          glyph[0] = xforms[i].fSCos;
          glyph[1] = -xforms[i].fSSin;
          glyph[2] = x + xforms[i].fTx;
          glyph[3] = xforms[i].fSSin;
          glyph[4] = xforms[i].fSCos;
          glyph[5] = y + xforms[i].fTy;
          SkMatrix placed = m;
          placed.preConcat(glyph);
          return placed;
        },
        nullptr);
    return;
  }
  const SkPoint* positions = SkTextBlobPriv::Positions(blob);
  if (positions == nullptr) return;
  drawGlyphs(
      font, paint, glyphs, count,
      [&](int i, const SkMatrix& m, float) {
        return Translated(m, x + positions[i].fX, y + positions[i].fY);
      },
      nullptr);
}

// Submits the queued commands synchronously; without a surface or context there is nothing to
// submit.
void SkNemaCanvas::flush() {
  if (surface_ != nullptr && surface_->context() != nullptr)
    surface_->context()->submit(SkSubmitType::kSync);
}

}  // namespace lumet::priv
