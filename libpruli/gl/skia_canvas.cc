// Canvas wrappers of the Skia engine and its frame recorder.
#include "gl/skia_canvas.h"

#include "include/core/SkSerialProcs.h"
#include "include/encode/SkPngEncoder.h"
#include "log/log.h"

// Passes drawing calls to a borrowed Skia canvas, can repeat them into a picture, and merges the
// pictures of several frames into one serialized picture. A begin call sets the target that the
// forwarding calls need, and end drops it. With recording requested, begin also opens a second
// canvas on a picture recorder, and end closes that canvas into the picture that getPicture then
// returns. SkiaRecorder queues such pictures between beginRecording and endRecording, with each
// frame's size in a parallel queue, and saveRecording drains both queues into a single call of the
// writer.
extern "C" void skia_canvas_function(void) {}

namespace Graphics {

SkiaCanvas::~SkiaCanvas() = default;

// Gate for the calls that need a target. It reports on each refused call, so a drawing sequence
// issued without begin gives one report per call.
bool SkiaCanvas::check() {
  if (canvas_ != nullptr) return true;
  PRULI_REPORT(kPruliInvalid);
  return false;
}

// The canvas is borrowed: no reference is taken, so the caller keeps it alive until end. A null
// canvas is refused before anything changes, which leaves an earlier target in place. The flag is
// ignored here; the recording subclass acts on it.
int SkiaCanvas::begin(SkCanvas* canvas, bool) {
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  canvas_ = canvas;
  surface_ = nullptr;
  return 0;
}

int SkiaCanvas::begin(SkSurface* surface, bool) {
  if (surface == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The surface owns the canvas fetched from it, so the extra reference keeps canvas_ valid even
  // if the caller lets go of the surface before end.
  surface_ = sk_ref_sp(surface);
  canvas_ = surface->getCanvas();
  return 0;
}

int SkiaCanvas::end() {
  // Cleared before the surface is released, because dropping the last reference would destroy the
  // canvas this points to.
  canvas_ = nullptr;
  surface_ = nullptr;
  return 0;
}

// The macro returns from the enclosing function, so it has to be the last statement there. Results
// of the Skia calls are dropped: 0 means that the call reached the canvas, not that pixels
// changed.
#define SKIA_CANVAS_FORWARD(call)     \
  if (!check()) return kPruliInvalid; \
  canvas_->call;                      \
  return 0

int SkiaCanvas::save() { SKIA_CANVAS_FORWARD(save()); }
int SkiaCanvas::restore() { SKIA_CANVAS_FORWARD(restore()); }
int SkiaCanvas::translate(float x, float y) { SKIA_CANVAS_FORWARD(translate(x, y)); }
int SkiaCanvas::scale(float x, float y) { SKIA_CANVAS_FORWARD(scale(x, y)); }
// Replaces the whole matrix, while translate and scale multiply onto the current one.
int SkiaCanvas::setMatrix(const SkM44& matrix) { SKIA_CANVAS_FORWARD(setMatrix(matrix)); }
int SkiaCanvas::resetMatrix() { SKIA_CANVAS_FORWARD(resetMatrix()); }
int SkiaCanvas::clear(SkColor color) { SKIA_CANVAS_FORWARD(clear(color)); }
int SkiaCanvas::drawRect(const SkRect& rect, const SkPaint& paint) { SKIA_CANVAS_FORWARD(drawRect(rect, paint)); }
int SkiaCanvas::drawRRect(const SkRRect& rrect, const SkPaint& paint) { SKIA_CANVAS_FORWARD(drawRRect(rrect, paint)); }
int SkiaCanvas::drawOval(const SkRect& oval, const SkPaint& paint) { SKIA_CANVAS_FORWARD(drawOval(oval, paint)); }
int SkiaCanvas::drawPath(const SkPath& path, const SkPaint& paint) { SKIA_CANVAS_FORWARD(drawPath(path, paint)); }
int SkiaCanvas::drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint) {
  SKIA_CANVAS_FORWARD(drawArc(oval, start, sweep, useCenter, paint));
}
int SkiaCanvas::drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) {
  SKIA_CANVAS_FORWARD(drawLine(x0, y0, x1, y1, paint));
}
int SkiaCanvas::drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                              const SkPaint* paint) {
  SKIA_CANVAS_FORWARD(drawImageRect(image, dst, sampling, paint));
}
int SkiaCanvas::drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst,
                              const SkSamplingOptions& sampling, const SkPaint* paint,
                              SkCanvas::SrcRectConstraint constraint) {
  SKIA_CANVAS_FORWARD(drawImageRect(image, src, dst, sampling, paint, constraint));
}
int SkiaCanvas::drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[],
                          int count, SkBlendMode mode, const SkSamplingOptions& sampling, const SkRect* cull,
                          const SkPaint* paint) {
  SKIA_CANVAS_FORWARD(drawAtlas(atlas, xform, tex, colors, count, mode, sampling, cull, paint));
}
int SkiaCanvas::drawTextBlob(const SkTextBlob* blob, float x, float y, const SkPaint& paint) {
  SKIA_CANVAS_FORWARD(drawTextBlob(blob, x, y, paint));
}
int SkiaCanvas::restoreToCount(int count) { SKIA_CANVAS_FORWARD(restoreToCount(count)); }
int SkiaCanvas::clipIRect(const SkIRect& rect, SkClipOp op) {
  // The final false turns anti-aliasing off, so clip edges are hard and a pixel is either in or
  // out.
  SKIA_CANVAS_FORWARD(clipRect(SkRect::Make(rect), op, false));
}
int SkiaCanvas::clipRect(const SkRect& rect, SkClipOp op) { SKIA_CANVAS_FORWARD(clipRect(rect, op, false)); }

#undef SKIA_CANVAS_FORWARD

// A live Skia canvas counts from 1, so 0 can only mean that there is no target.
int SkiaCanvas::getSaveCount() { return check() ? canvas_->getSaveCount() : 0; }
SkRect SkiaCanvas::getLocalClipBounds() { return check() ? canvas_->getLocalClipBounds() : SkRect::MakeEmpty(); }
SkIRect SkiaCanvas::getDeviceClipBounds() { return check() ? canvas_->getDeviceClipBounds() : SkIRect::MakeEmpty(); }
bool SkiaCanvas::quickReject(const SkRect& rect) { return check() ? canvas_->quickReject(rect) : true; }
SkM44 SkiaCanvas::getLocalToDevice() { return check() ? canvas_->getLocalToDevice() : SkM44(); }

// ---------------------------------------------------------------------------
// SkiaRecordingCanvas: each call on the base, then on the recorder's canvas.

void SkiaRecordingCanvas::startRecording() {
  // Reads the size from canvas_, so the base begin must have run first. A 400 by 300 target gives
  // the bounds 0, 0, 400, 300. The recorder's canvas starts with its own identity matrix; a
  // transform already on the target is not carried over.
  SkImageInfo info = canvas_->imageInfo();
  secondary_ =
      recorder_.beginRecording(SkRect::MakeWH(static_cast<float>(info.width()), static_cast<float>(info.height())));
}

int SkiaRecordingCanvas::begin(SkCanvas* canvas, bool record) {
  // The base goes first: a null target returns here with the previous picture and recording canvas
  // untouched.
  if (SkiaCanvas::begin(canvas, record) != 0) return kPruliInvalid;
  picture_ = nullptr;
  // Stays null unless recording is requested, and that null is what makes the forwarding calls
  // skip the recorder.
  secondary_ = nullptr;
  if (record) startRecording();
  return 0;
}

int SkiaRecordingCanvas::begin(SkSurface* surface, bool record) {
  if (SkiaCanvas::begin(surface, record) != 0) return kPruliInvalid;
  picture_ = nullptr;
  secondary_ = nullptr;
  if (record) startRecording();
  return 0;
}

// Closes the recording into picture_. Without a recording picture_ keeps its value, so a second
// end does not lose the picture made by the first.
int SkiaRecordingCanvas::end() {
  if (SkiaCanvas::end() != 0) return kPruliInvalid;
  if (secondary_ != nullptr) {
    picture_ = recorder_.finishRecordingAsPicture();
    // The recorder owns this canvas and finishing ends its use, so the pointer must not be kept.
    secondary_ = nullptr;
  }
  return 0;
}

// The explicit SkiaCanvas:: bypasses virtual dispatch; a plain call would come back to the
// override and recurse without end. The target is served first, and a call it refuses is not
// recorded.
#define SKIA_RECORDING_FORWARD(base_call, call)               \
  int result = SkiaCanvas::base_call;                         \
  if (result == 0 && secondary_ != nullptr) secondary_->call; \
  return result

int SkiaRecordingCanvas::save() { SKIA_RECORDING_FORWARD(save(), save()); }
int SkiaRecordingCanvas::restore() { SKIA_RECORDING_FORWARD(restore(), restore()); }
int SkiaRecordingCanvas::translate(float x, float y) { SKIA_RECORDING_FORWARD(translate(x, y), translate(x, y)); }
int SkiaRecordingCanvas::scale(float x, float y) { SKIA_RECORDING_FORWARD(scale(x, y), scale(x, y)); }
int SkiaRecordingCanvas::setMatrix(const SkM44& matrix) {
  SKIA_RECORDING_FORWARD(setMatrix(matrix), setMatrix(matrix));
}
int SkiaRecordingCanvas::resetMatrix() { SKIA_RECORDING_FORWARD(resetMatrix(), resetMatrix()); }
int SkiaRecordingCanvas::clear(SkColor color) { SKIA_RECORDING_FORWARD(clear(color), clear(color)); }
int SkiaRecordingCanvas::drawRect(const SkRect& rect, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawRect(rect, paint), drawRect(rect, paint));
}
int SkiaRecordingCanvas::drawRRect(const SkRRect& rrect, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawRRect(rrect, paint), drawRRect(rrect, paint));
}
int SkiaRecordingCanvas::drawOval(const SkRect& oval, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawOval(oval, paint), drawOval(oval, paint));
}
int SkiaRecordingCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawPath(path, paint), drawPath(path, paint));
}
int SkiaRecordingCanvas::drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawArc(oval, start, sweep, useCenter, paint), drawArc(oval, start, sweep, useCenter, paint));
}
int SkiaRecordingCanvas::drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawLine(x0, y0, x1, y1, paint), drawLine(x0, y0, x1, y1, paint));
}
int SkiaRecordingCanvas::drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                                       const SkPaint* paint) {
  SKIA_RECORDING_FORWARD(drawImageRect(image, dst, sampling, paint), drawImageRect(image, dst, sampling, paint));
}
int SkiaRecordingCanvas::drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst,
                                       const SkSamplingOptions& sampling, const SkPaint* paint,
                                       SkCanvas::SrcRectConstraint constraint) {
  SKIA_RECORDING_FORWARD(drawImageRect(image, src, dst, sampling, paint, constraint),
                         drawImageRect(image, src, dst, sampling, paint, constraint));
}
int SkiaRecordingCanvas::drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[],
                                   const SkColor colors[], int count, SkBlendMode mode,
                                   const SkSamplingOptions& sampling, const SkRect* cull, const SkPaint* paint) {
  SKIA_RECORDING_FORWARD(drawAtlas(atlas, xform, tex, colors, count, mode, sampling, cull, paint),
                         drawAtlas(atlas, xform, tex, colors, count, mode, sampling, cull, paint));
}
int SkiaRecordingCanvas::drawTextBlob(const SkTextBlob* blob, float x, float y, const SkPaint& paint) {
  SKIA_RECORDING_FORWARD(drawTextBlob(blob, x, y, paint), drawTextBlob(blob, x, y, paint));
}

#undef SKIA_RECORDING_FORWARD

// ---------------------------------------------------------------------------
// SkiaRecorder

int SkiaRecorder::beginRecording(int framesToKeep) {
  // Starting again discards frames still held from an earlier recording. A framesToKeep of 0 or
  // less sets no limit.
  pictures_.clear();
  sizes_.clear();
  keep_ = framesToKeep;
  recording_ = true;
  return 0;
}

int SkiaRecorder::endRecording() {
  // Only stops new frames from being accepted; those held stay available to saveRecording.
  recording_ = false;
  return 0;
}

int SkiaRecorder::pushFrame(sk_sp<SkPicture> picture, int width, int height) {
  // Tested before the recording flag, so a null picture is an error even while idle, whereas a
  // valid one is then dropped with result 0.
  if (!picture) return PRULI_REPORT(kPruliInvalid);
  if (!recording_) return 0;
  pictures_.push_back(std::move(picture));
  sizes_.emplace_back(width, height);
  // Drops the oldest frames beyond the limit: with keep_ at 2, pushing A, B, C leaves B and C.
  // Both queues are popped together so that entry i of each describes the same frame.
  if (keep_ > 0) {
    while (pictures_.size() > static_cast<size_t>(keep_)) {
      pictures_.pop_front();
      sizes_.pop_front();
    }
  }
  return 0;
}

namespace {

// Images inside a saved recording are PNG, zlib level 6, all row filters.
sk_sp<SkData> EncodeImage(SkImage* image, void* context) {
  SkPngEncoder::Options options;
  options.fFilterFlags = SkPngEncoder::FilterFlag::kAll;
  options.fZLibLevel = 6;
  // The context arrives through fImageCtx; images that live on the GPU need it to have their
  // pixels read back.
  return SkPngEncoder::Encode(static_cast<GrDirectContext*>(context), image, options);
}

}  // namespace

int SkiaRecorder::saveRecording(GrDirectContext* context, gfx_writer_func writer, void* user) {
  if (writer == nullptr) return PRULI_REPORT(kPruliInvalid);
  // With no frames the writer is still called, once, with null and length 0, and its result is
  // returned.
  if (pictures_.empty()) return writer(nullptr, 0, user);
  // Width and height are maximised separately, so the result may match no single frame: 640x200
  // and 300x480 give 640x480.
  int width = 0, height = 0;
  for (const auto& size : sizes_) {
    if (size.first > width) width = size.first;
    if (size.second > height) height = size.second;
  }
  sizes_.clear();
  // The product is widened first because 65536 x 65536 would overflow a 32-bit int. Both maxima
  // start at 0, so it is below 1 only when one of them is 0.
  if (static_cast<int64_t>(width) * height < 1) {
    // Frames without an area cannot be merged; they are dropped with their
    // sizes so that the two queues stay in step.
    pictures_.clear();
    return PRULI_REPORT(kPruliInvalid);
  }
  SkPictureRecorder recorder;
  SkCanvas* canvas = recorder.beginRecording(SkRect::MakeWH(static_cast<float>(width), static_cast<float>(height)));
  // Oldest first, so later frames paint over earlier ones.
  while (!pictures_.empty()) {
    canvas->drawPicture(pictures_.front());
    pictures_.pop_front();
  }
  sk_sp<SkPicture> merged = recorder.finishRecordingAsPicture();
  SkSerialProcs procs;
  procs.fImageProc = EncodeImage;
  procs.fImageCtx = context;
  sk_sp<SkData> bytes = merged->serialize(&procs);
  // The bytes belong to this function and are freed on return, so a writer that needs them longer
  // must copy them. Its result is passed on, but by then the queues are empty whatever it says.
  return writer(bytes->data(), bytes->size(), user);
}

}  // namespace Graphics
