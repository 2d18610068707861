// Canvas state (matrix, clips, saves) and the drawing calls it hands to its
// device.
#include "include/core/SkCanvas.h"

#include <cmath>
#include <vector>

#include "include/core/SkImage.h"
#include "include/core/SkPicture.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"
#include "src/core/SkDevice.h"

using skstub::ClipEntry;

namespace {

// A copy of the image with the filter applied to every pixel; alpha-only
// images take their colour from the paint and are kept.
sk_sp<SkImage> FilterImage(const SkImage* image, const SkColorFilter& filter) {
  // These come back as a new reference to the same image, not as a copy.
  if (image->isAlphaOnly() || image->width() <= 0 || image->height() <= 0) return sk_ref_sp(image);
  // Unpremultiplied, because the filter works on SkColor values, whose channels are not scaled by
  // alpha.
  SkImageInfo info = SkImageInfo::Make(image->width(), image->height(), kRGBA_8888_SkColorType, kUnpremul_SkAlphaType);
  size_t rowBytes = static_cast<size_t>(image->width()) * 4;
  sk_sp<SkData> data = SkData::MakeUninitialized(rowBytes * image->height());
  auto* px = static_cast<uint8_t*>(data->writable_data());
  if (!image->readPixels(info, px, rowBytes, 0, 0)) return nullptr;
  for (size_t i = 0; i < rowBytes * image->height(); i += 4) {
    // The bytes lie in the order R, G, B, A, while SkColorSetARGB takes alpha first, hence px[i +
    // 3] in front.
    SkColor c = filter.filterColor(SkColorSetARGB(px[i + 3], px[i], px[i + 1], px[i + 2]));
    px[i] = static_cast<uint8_t>(SkColorGetR(c));
    px[i + 1] = static_cast<uint8_t>(SkColorGetG(c));
    px[i + 2] = static_cast<uint8_t>(SkColorGetB(c));
    px[i + 3] = static_cast<uint8_t>(SkColorGetA(c));
  }
  return SkImages::RasterFromData(info, std::move(data), rowBytes);
}

// The paint with its colour filter folded into its colour or shader, so
// that devices (and recordings) see no filter.
SkPaint ResolveFilter(const SkPaint& paint) {
  const SkColorFilter* filter = paint.getColorFilter();
  if (filter == nullptr) return paint;
  SkPaint out = paint;
  // The drawing calls below call themselves again with this result. A filter left on the paint
  // would make them recurse without end.
  out.setColorFilter(nullptr);
  const SkShader* shader = paint.getShader();
  // Here the visible colour comes from the paint, so filtering that one colour is enough and an
  // alpha-only image shader can stay as it is.
  if (shader == nullptr ||
      (shader->kind() == SkShader::Kind::kImage && shader->image() && shader->image()->isAlphaOnly())) {
    out.setColor4f(filter->filterColor4f(paint.getColor4f()));
    return out;
  }
  // Gradients are filtered at their stops only. The colours in between are then blended from
  // filtered stops, which can differ from filtering each pixel when the filter is not linear.
  std::vector<SkColor4f> colors;
  for (const SkColor4f& c : shader->colors()) colors.push_back(filter->filterColor4f(c));
  switch (shader->kind()) {
    case SkShader::Kind::kColor:
      out.setShader(SkShader::MakeColor(filter->filterColor4f(shader->color())));
      break;
    case SkShader::Kind::kLinearGradient:
      // The gradient factories take a single tile mode, so tileX is the one passed on.
      out.setShader(
          SkShader::MakeLinear(shader->points(), colors, shader->positions(), shader->tileX(), shader->localMatrix()));
      break;
    case SkShader::Kind::kRadialGradient:
      out.setShader(SkShader::MakeRadial(shader->points()[0], shader->radius(), colors, shader->positions(),
                                         shader->tileX(), shader->localMatrix()));
      break;
    case SkShader::Kind::kTwoPointConical:
      out.setShader(SkShader::MakeTwoPointConical(shader->points()[0], shader->points()[1], shader->radius(), colors,
                                                  shader->positions(), shader->tileX(), shader->localMatrix()));
      break;
    case SkShader::Kind::kImage: {
      sk_sp<SkImage> filtered = FilterImage(shader->image().get(), *filter);
      out.setShader(filtered ? SkShader::MakeImage(filtered, shader->tileX(), shader->tileY(), shader->sampling(),
                                                   shader->localMatrix())
                             : nullptr);
      // With a null shader the paint would fill the shape with its plain colour; alpha 0 makes
      // that colour transparent.
      if (!filtered) out.setAlphaf(0);
      break;
    }
  }
  return out;
}

}  // namespace

// The stack is never empty: the constructor pushes a base level and restore() refuses to pop it,
// so ctm() may read back() unchecked. The clips of all levels share one flat list, and each level
// notes how long that list was when it was saved.
struct SkCanvas::State {
  struct Level {
    SkM44 ctm;
    size_t clipsAtSave;
  };
  std::unique_ptr<SkDevice> device;
  SkSurface* surface = nullptr;
  std::vector<Level> stack;
  skstub::Clips clips;

  const SkM44& ctm() const { return stack.back().ctm; }
  SkM44& ctm() { return stack.back().ctm; }

  // Shrinks the device bounds by the mapped box of each intersecting clip. The result is a
  // bounding box, not the exact clip: a 10 x 10 clip turned by 45 degrees has a box about 14.1
  // wide.
  SkIRect clipBounds() const {
    SkIRect bounds = device->bounds();
    for (const ClipEntry& c : clips) {
      // Other clips only cut areas out. Skipping them can leave the bounds too large, but not too
      // small.
      if (c.op != SkClipOp::kIntersect) continue;
      SkMatrix m = c.ctm.asM33();
      SkMatrix inverse;
      // A matrix that is not finite or has no inverse leaves the clip no usable area, so the whole
      // result is empty.
      if (!m.isFinite() || !m.invert(&inverse)) return SkIRect::MakeEmpty();
      SkRect r = m.mapRect(c.rect);
      // An antialiased edge may partly cover the pixels it crosses, so its box grows outwards: 0.6
      // to 9.4 becomes 0 to 10, against 1 to 9 when rounded.
      SkIRect ir = c.antiAlias ? r.roundOut() : r.round();
      if (!bounds.intersect(ir)) return SkIRect::MakeEmpty();
    }
    return bounds;
  }
};

// The canvas keeps ownership, so the pointer must not outlive it.
SkDevice* SkCanvasPriv::Device(const SkCanvas& canvas) { return canvas.fState->device.get(); }

namespace {

// An empty path whose storage is kept from draw to draw, for the shapes the
// canvas turns into paths (the device does not keep it past the call).
SkPath& ScratchPath() {
  // One path per thread, handed out again by each call. Asking for a second one before the first
  // is drawn would wipe the first.
  thread_local SkPath path;
  path.reset();
  path.setFillType(SkPathFillType::kWinding);
  return path;
}

}  // namespace

// Without a surface, makeSurface() returns null and readPixels() false, while matrix, clips and
// saves work as usual.
SkCanvas::SkCanvas(int width, int height, const SkSurfaceProps*)
    : SkCanvas(std::make_unique<SkNoPixelsDevice>(SkImageInfo::MakeUnknown(width, height)), nullptr) {}

// Takes ownership of the device but keeps only a plain pointer to the surface. The base level has
// an identity matrix and no clips, so the save count starts at 1.
SkCanvas::SkCanvas(std::unique_ptr<SkDevice> device, SkSurface* surface) : fState(std::make_unique<State>()) {
  fState->device = std::move(device);
  fState->surface = surface;
  fState->stack.push_back({SkM44(), 0});
}

SkCanvas::~SkCanvas() = default;

SkImageInfo SkCanvas::imageInfo() const { return fState->device->imageInfo(); }
SkISize SkCanvas::getBaseLayerSize() const { return imageInfo().dimensions(); }
SkSurface* SkCanvas::getSurface() const { return fState->surface; }

sk_sp<SkSurface> SkCanvas::makeSurface(const SkImageInfo& info, const SkSurfaceProps*) {
  return fState->surface != nullptr ? fState->surface->makeSurface(info) : nullptr;
}

bool SkCanvas::readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY) {
  return fState->surface != nullptr && fState->surface->readPixels(dstInfo, dstPixels, dstRowBytes, srcX, srcY);
}

// Returns the count from before the save, which is what restoreToCount() needs to undo it: on a
// new canvas it returns 1 and the count becomes 2.
int SkCanvas::save() {
  int count = getSaveCount();
  fState->stack.push_back({fState->ctm(), fState->clips.size()});
  fState->device->onSave();
  return count;
}

void SkCanvas::restore() {
  // The base level stays, so surplus restore() calls do nothing, and the device is not told of
  // them either.
  if (fState->stack.size() <= 1) return;
  // Must come before the pop, since the length to cut back to is stored in the level that goes
  // away.
  fState->clips.resize(fState->stack.back().clipsAtSave);
  fState->stack.pop_back();
  fState->device->onRestore();
}

int SkCanvas::getSaveCount() const { return static_cast<int>(fState->stack.size()); }

void SkCanvas::restoreToCount(int saveCount) {
  // The count cannot fall below 1, so a lower target would keep the loop below running forever.
  if (saveCount < 1) saveCount = 1;
  while (getSaveCount() > saveCount) restore();
}

// Transforms are multiplied in before the current matrix, so the latest one acts on the points
// first: scale(2, 2) followed by translate(10, 0) moves a shape by 20 device pixels.
void SkCanvas::translate(SkScalar dx, SkScalar dy) { fState->ctm().preTranslate(dx, dy); }
void SkCanvas::scale(SkScalar sx, SkScalar sy) { fState->ctm().preScale(sx, sy); }
void SkCanvas::rotate(SkScalar degrees) { concat(SkMatrix::RotateDeg(degrees)); }
void SkCanvas::rotate(SkScalar degrees, SkScalar px, SkScalar py) { concat(SkMatrix::RotateDeg(degrees, {px, py})); }
// Gives x + sx * y and y + sy * x, so skew(1, 0) takes the point (0, 10) to (10, 10).
void SkCanvas::skew(SkScalar sx, SkScalar sy) { concat(SkMatrix::MakeAll(1, sx, 0, sy, 1, 0, 0, 0, 1)); }
void SkCanvas::concat(const SkMatrix& matrix) { fState->ctm().preConcat(SkM44(matrix)); }
void SkCanvas::concat(const SkM44& matrix) { fState->ctm().preConcat(matrix); }
// Replaces the matrix of the current level only; restore() brings back the one below.
void SkCanvas::setMatrix(const SkM44& matrix) { fState->ctm() = matrix; }
void SkCanvas::resetMatrix() { fState->ctm() = SkM44(); }
SkM44 SkCanvas::getLocalToDevice() const { return fState->ctm(); }

void SkCanvas::clipRect(const SkRect& rect, SkClipOp op, bool doAntiAlias) {
  // The clip keeps the matrix it was set under, so later transforms do not move it.
  ClipEntry entry{rect.makeSorted(), fState->ctm(), op, doAntiAlias};
  // An empty rectangle stands in for one with infinite or NaN edges; as an intersecting clip it
  // makes the clip bounds empty.
  if (!rect.isFinite()) entry.rect = SkRect::MakeEmpty();
  fState->clips.push_back(entry);
  fState->device->onClipRect(entry);
}

SkIRect SkCanvas::getDeviceClipBounds() const { return fState->clipBounds(); }

bool SkCanvas::getDeviceClipBounds(SkIRect* bounds) const {
  *bounds = getDeviceClipBounds();
  return !bounds->isEmpty();
}

SkRect SkCanvas::getLocalClipBounds() const {
  SkIRect device = getDeviceClipBounds();
  SkMatrix inverse;
  if (device.isEmpty() || !fState->ctm().asM33().invert(&inverse)) return SkRect::MakeEmpty();
  // Grown by one device pixel on each side before mapping back, to leave room for antialiased
  // edges. Under a scale of 2, a device clip from 0 to 100 gives -0.5 to 50.5.
  return inverse.mapRect(SkRect::Make(device).makeOutset(1, 1));
}

bool SkCanvas::getLocalClipBounds(SkRect* bounds) const {
  *bounds = getLocalClipBounds();
  return !bounds->isEmpty();
}

bool SkCanvas::isClipEmpty() const { return getDeviceClipBounds().isEmpty(); }

// True means that nothing of the rectangle can show. False is only a maybe, because both sides of
// the test are bounding boxes.
bool SkCanvas::quickReject(const SkRect& rect) const {
  if (!rect.isFinite()) return true;
  SkIRect clip = getDeviceClipBounds();
  if (clip.isEmpty()) return true;
  SkMatrix m = fState->ctm().asM33();
  if (!m.isFinite()) return true;
  SkRect device = m.mapRect(rect.makeSorted());
  // The extra pixel covers antialiased edges and gives a rectangle of zero width, such as the
  // bounds of a vertical line, some area to intersect with.
  return !device.makeOutset(1, 1).intersects(SkRect::Make(clip));
}

void SkCanvas::clear(const SkColor4f& color) { fState->device->clear(color, fState->clips); }

void SkCanvas::drawColor(const SkColor4f& color, SkBlendMode mode) {
  SkPaint paint(color);
  paint.setBlendMode(mode);
  drawPaint(paint);
}

void SkCanvas::drawColor(SkColor color, SkBlendMode mode) { drawColor(SkColor4f::FromColor(color), mode); }

void SkCanvas::drawPaint(const SkPaint& paint) {
  if (paint.getColorFilter() != nullptr) return drawPaint(ResolveFilter(paint));
  fState->device->drawPaint(paint, fState->ctm(), fState->clips, fState->clipBounds());
}

void SkCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
  if (paint.getColorFilter() != nullptr) return drawPath(path, ResolveFilter(paint));
  fState->device->drawPath(path, paint, fState->ctm(), fState->clips, fState->clipBounds());
}

void SkCanvas::drawRect(const SkRect& rect, const SkPaint& paint) {
  drawPath(ScratchPath().addRect(rect.makeSorted()), paint);
}

void SkCanvas::drawRRect(const SkRRect& rrect, const SkPaint& paint) { drawPath(ScratchPath().addRRect(rrect), paint); }

void SkCanvas::drawOval(const SkRect& oval, const SkPaint& paint) {
  drawPath(ScratchPath().addOval(oval.makeSorted()), paint);
}

void SkCanvas::drawCircle(SkScalar cx, SkScalar cy, SkScalar radius, const SkPaint& paint) {
  // A negative radius would swap the edges, and drawOval() would sort them back into a full
  // circle. With 0 the oval is empty.
  if (radius < 0) radius = 0;
  drawOval(SkRect::MakeLTRB(cx - radius, cy - radius, cx + radius, cy + radius), paint);
}

void SkCanvas::drawArc(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle, bool useCenter,
                       const SkPaint& paint) {
  if (oval.isEmpty() || sweepAngle == 0) return;
  SkRect o = oval.makeSorted();
  SkPath& path = ScratchPath();
  if (useCenter) {
    // A wedge: the false lets arcTo join the centre to the start of the arc with a line, and
    // close() adds the line back to the centre.
    path.moveTo(o.centerX(), o.centerY());
    path.arcTo(o, startAngle, sweepAngle, false);
    path.close();
  } else {
    path.arcTo(o, startAngle, sweepAngle, true);
    // Closing a full turn makes the stroke's ends meet in a join instead of two caps. A fill does
    // not need it.
    if (std::fabs(sweepAngle) >= 360 && paint.getStyle() != SkPaint::kFill_Style) path.close();
  }
  drawPath(path, paint);
}

void SkCanvas::drawLine(SkScalar x0, SkScalar y0, SkScalar x1, SkScalar y1, const SkPaint& paint) {
  SkPaint stroke = paint;
  // A line has no inside to fill, so it is stroked whatever style the paint asks for.
  stroke.setStyle(SkPaint::kStroke_Style);
  drawPath(ScratchPath().moveTo({x0, y0}).lineTo({x1, y1}), stroke);
}

void SkCanvas::drawImage(const SkImage* image, SkScalar x, SkScalar y, const SkSamplingOptions& sampling,
                         const SkPaint* paint) {
  if (image == nullptr) return;
  // The source is the whole image, so there are no neighbouring pixels that a strict constraint
  // would have to keep out.
  drawImageRect(image, SkRect::Make(image->bounds()),
                SkRect::MakeXYWH(x, y, static_cast<float>(image->width()), static_cast<float>(image->height())),
                sampling, paint, kFast_SrcRectConstraint);
}

void SkCanvas::drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                             const SkPaint* paint) {
  if (image == nullptr) return;
  drawImageRect(image, SkRect::Make(image->bounds()), dst, sampling, paint, kFast_SrcRectConstraint);
}

void SkCanvas::drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst,
                             const SkSamplingOptions& sampling, const SkPaint* paint, SrcRectConstraint constraint) {
  if (image == nullptr) return;
  if (paint != nullptr && paint->getColorFilter() != nullptr) {
    SkPaint resolved = ResolveFilter(*paint);
    // Both results are needed: an alpha-only image comes back unchanged and takes the filtered
    // colour from the resolved paint, while other images carry the filter in their pixels. If the
    // pixels cannot be read, nothing is drawn.
    sk_sp<SkImage> filtered = FilterImage(image, *paint->getColorFilter());
    if (filtered) drawImageRect(filtered.get(), src, dst, sampling, &resolved, constraint);
    return;
  }
  fState->device->drawImageRect(image, src, dst, sampling, paint, constraint, fState->ctm(), fState->clips,
                                fState->clipBounds());
}

void SkCanvas::drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[],
                         int count, SkBlendMode mode, const SkSamplingOptions& sampling, const SkRect* cullRect,
                         const SkPaint* paint) {
  if (atlas == nullptr || count <= 0 || xform == nullptr || tex == nullptr) return;
  // The cull rectangle is in local coordinates, as quickReject() maps it with the current matrix.
  if (cullRect != nullptr && quickReject(*cullRect)) return;
  if (paint != nullptr && paint->getColorFilter() != nullptr) {
    // Approximation: the filter applies to the sprites before their colours.
    SkPaint resolved = ResolveFilter(*paint);
    sk_sp<SkImage> filtered = FilterImage(atlas, *paint->getColorFilter());
    // Passes no cull rectangle, since it has been tested above and the matrix and clips are still
    // the same.
    if (filtered) drawAtlas(filtered.get(), xform, tex, colors, count, mode, sampling, nullptr, &resolved);
    return;
  }
  fState->device->drawAtlas(atlas, xform, tex, colors, count, mode, sampling, paint, fState->ctm(), fState->clips,
                            fState->clipBounds());
}

void SkCanvas::drawTextBlob(const SkTextBlob* blob, SkScalar x, SkScalar y, const SkPaint& paint) {
  if (blob == nullptr) return;
  if (paint.getColorFilter() != nullptr) return drawTextBlob(blob, x, y, ResolveFilter(paint));
  fState->device->drawTextBlob(blob, x, y, paint, fState->ctm(), fState->clips, fState->clipBounds());
}

void SkCanvas::drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, SkScalar x, SkScalar y,
                              const SkFont& font, const SkPaint& paint) {
  // Without room for output this call only counts the glyphs; the second one fills the array sized
  // from that count. Zero or a negative count draws nothing.
  int count = font.textToGlyphs(text, byteLength, encoding, nullptr, 0);
  if (count <= 0) return;
  std::vector<SkGlyphID> glyphs(static_cast<size_t>(count));
  std::vector<SkScalar> widths(static_cast<size_t>(count));
  font.textToGlyphs(text, byteLength, encoding, glyphs.data(), count);
  font.getWidths(glyphs.data(), count, widths.data());
  SkTextBlobBuilder builder;
  const auto& run = builder.allocRunPos(font, count);
  SkScalar pen = 0;
  for (int i = 0; i < count; ++i) {
    run.glyphs[i] = glyphs[static_cast<size_t>(i)];
    // Each glyph starts at the sum of the widths before it: widths 5, 7 and 6 give the positions
    // 0, 5 and 12. The offset x, y is left to drawTextBlob().
    run.points()[i] = {pen, 0};
    pen += widths[static_cast<size_t>(i)];
  }
  drawTextBlob(builder.make(), x, y, paint);
}

void SkCanvas::drawPicture(const SkPicture* picture, const SkMatrix* matrix, const SkPaint*) {
  if (picture == nullptr) return;
  // The extra level keeps the picture's matrix and clip changes away from the caller.
  int count = save();
  if (matrix != nullptr) concat(*matrix);
  picture->playback(this);
  // Going back to the noted count, rather than calling restore() once, also drops saves that the
  // picture left open.
  restoreToCount(count);
}
