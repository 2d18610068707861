// Picture recording, playback and the serialized form.
#include "include/core/SkPicture.h"

#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkPictureRecorder.h"
#include "include/encode/SkPngEncoder.h"
#include "include/ports/SkFontMgr_empty.h"
#include "src/core/SkDevice.h"
#include "src/core/SkRecord.h"

using skstub::Op;
using skstub::OpType;

namespace {

// Records canvas calls as a list of ops, replays them and converts them to and from bytes.
// SkPictureRecorder hands out a RecordingCanvas whose SkRecordDevice appends to a Record, and
// finishing moves that Record into an SkPicture. playback sends the ops to another canvas under
// that canvas's own matrix. serialize writes images and typefaces into tables that ops refer to by
// index, so MakeFromData loads the tables before the ops. Each Write function has a Read partner
// that must take the same fields in the same order.
std::atomic<uint32_t> gNextPictureID{1};
// An array without a terminator, so sizeof gives exactly the 8 bytes that are written and
// compared.
constexpr char kMagic[8] = {'v', 'e', 'k', 'p', 'i', 'c', 't', '1'};

// Records every call into a picture record.
class SkRecordDevice : public SkDevice {
 public:
  // The record is borrowed; RecordingCanvas owns it.
  SkRecordDevice(const SkImageInfo& info, SkPicture::Record* record) : SkDevice(info), fRecord(record) {}

  void onSave() override { push(OpType::kSave); }
  void onRestore() override { push(OpType::kRestore); }
  // Keeps the matrix in force when the clip was made, since matrix changes are not recorded as ops
  // of their own.
  void onClipRect(const skstub::ClipEntry& clip) override {
    Op& op = push(OpType::kClipRect);
    op.ctm = clip.ctm;
    op.rect = clip.rect;
    op.clipOp = clip.op;
    op.antiAlias = clip.antiAlias;
  }
  void clear(const SkColor4f& color, const skstub::Clips&) override { push(OpType::kClear).color = color; }
  // The clip list is dropped here and in the other draws, because the clips were recorded as ops
  // and playback rebuilds them.
  void drawPaint(const SkPaint& paint, const SkM44& ctm, const skstub::Clips&, const SkIRect&) override {
    Op& op = push(OpType::kDrawPaint);
    op.ctm = ctm;
    op.paint = paint;
  }
  void drawPath(const SkPath& path, const SkPaint& paint, const SkM44& ctm, const skstub::Clips&,
                const SkIRect&) override {
    Op& op = push(OpType::kDrawPath);
    op.ctm = ctm;
    op.paint = paint;
    op.path = path;
  }
  void drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst, const SkSamplingOptions& sampling,
                     const SkPaint* paint, SkCanvas::SrcRectConstraint constraint, const SkM44& ctm,
                     const skstub::Clips&, const SkIRect&) override {
    Op& op = push(OpType::kDrawImageRect);
    op.ctm = ctm;
    // Takes a reference, so the image lives as long as the op does.
    op.image = sk_ref_sp(image);
    op.rect = src;
    op.dst = dst;
    op.sampling = sampling;
    op.strict = constraint == SkCanvas::kStrict_SrcRectConstraint;
    // Remembers whether there was a paint, so that playback can pass null again and not a default
    // paint.
    op.hasPaint = paint != nullptr;
    if (paint != nullptr) op.paint = *paint;
  }
  void drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[], int count,
                 SkBlendMode mode, const SkSamplingOptions& sampling, const SkPaint* paint, const SkM44& ctm,
                 const skstub::Clips&, const SkIRect&) override {
    Op& op = push(OpType::kDrawAtlas);
    op.ctm = ctm;
    op.image = sk_ref_sp(atlas);
    // The arrays belong to the caller, so their items are copied. Missing colors leave the vector
    // empty, which playback turns back into null.
    op.xforms.assign(xform, xform + count);
    op.tex.assign(tex, tex + count);
    if (colors != nullptr) op.colors.assign(colors, colors + count);
    op.mode = mode;
    op.sampling = sampling;
    op.hasPaint = paint != nullptr;
    if (paint != nullptr) op.paint = *paint;
  }
  void drawTextBlob(const SkTextBlob* blob, SkScalar x, SkScalar y, const SkPaint& paint, const SkM44& ctm,
                    const skstub::Clips&, const SkIRect&) override {
    Op& op = push(OpType::kDrawTextBlob);
    op.ctm = ctm;
    op.blob = sk_ref_sp(blob);
    op.x = x;
    op.y = y;
    op.paint = paint;
  }

 private:
  // Finish with the returned reference before the next push, as growing the list can move its ops.
  Op& push(OpType type) {
    fRecord->ops.emplace_back();
    fRecord->ops.back().type = type;
    return fRecord->ops.back();
  }
  SkPicture::Record* fRecord;
};

class RecordingCanvas : public SkCanvas {
 public:
  // The base class is built first, so the device gets the raw pointer before the record moves into
  // fRecord; the move leaves the object at the same address. The device size is the rounded-out
  // far edge: bounds of 10, 10, 50.5, 40 give 51 by 40.
  RecordingCanvas(const SkRect& bounds, std::unique_ptr<SkPicture::Record> record)
      : SkCanvas(std::make_unique<SkRecordDevice>(
                     SkImageInfo::MakeUnknown(bounds.roundOut().fRight, bounds.roundOut().fBottom), record.get()),
                 nullptr),
        fRecord(std::move(record)) {
    fRecord->cull = bounds;
  }
  // Leaves this canvas without a record while its device still points at it, so nothing may be
  // drawn once the new owner is gone.
  std::unique_ptr<SkPicture::Record> take() { return std::move(fRecord); }

 private:
  std::unique_ptr<SkPicture::Record> fRecord;
};

}  // namespace

// The shared way for the recorder and MakeFromData to turn a finished record into a picture; the
// sk_sp adopts the new object's first reference.
class SkPicturePriv {
 public:
  static sk_sp<SkPicture> Make(std::unique_ptr<SkPicture::Record> record) {
    return sk_sp<SkPicture>(new SkPicture(std::move(record)));
  }
};

// ---------------------------------------------------------------------------
// Recorder

SkPictureRecorder::SkPictureRecorder() = default;
SkPictureRecorder::~SkPictureRecorder() = default;

// Starting again discards an unfinished recording. The recorder owns the returned canvas, which
// dies at the next begin or finish. Non-finite bounds become an empty cull, and flipped ones are
// sorted.
SkCanvas* SkPictureRecorder::beginRecording(const SkRect& bounds) {
  SkRect b = bounds.isFinite() ? bounds.makeSorted() : SkRect::MakeEmpty();
  fCanvas = std::make_unique<RecordingCanvas>(b, std::make_unique<SkPicture::Record>());
  return fCanvas.get();
}

// Null before the first begin and after a finish.
SkCanvas* SkPictureRecorder::getRecordingCanvas() { return fCanvas.get(); }

sk_sp<SkPicture> SkPictureRecorder::finishRecordingAsPicture() {
  if (!fCanvas) return nullptr;
  // The cast holds because beginRecording is where fCanvas gets its object, and it makes a
  // RecordingCanvas.
  auto* canvas = static_cast<RecordingCanvas*>(fCanvas.get());
  std::unique_ptr<SkPicture::Record> record = canvas->take();
  // The canvas goes while the local record is still alive, so the device's raw pointer stays valid
  // to the end.
  fCanvas.reset();
  return SkPicturePriv::Make(std::move(record));
}

// ---------------------------------------------------------------------------
// Picture and playback

SkPicture::SkPicture(std::unique_ptr<Record> record)
    : fRecord(std::move(record)), fUniqueID(gNextPictureID.fetch_add(1)) {}
SkPicture::~SkPicture() = default;

SkRect SkPicture::cullRect() const { return fRecord->cull; }
// Saves, restores and clips count as ops too, not just draws.
int SkPicture::approximateOpCount() const { return static_cast<int>(fRecord->ops.size()); }

// Replays the ops under the canvas's current matrix and clip, and leaves its save level as it was.
void SkPicture::playback(SkCanvas* canvas) const {
  if (canvas == nullptr) return;
  int outer = canvas->save();
  // Read before the loop changes the matrix. Each op holds its full matrix within the picture, so
  // base times ctm places it: with base moving by (100, 0) and a ctm scaling by 2, (5, 5) lands on
  // (110, 10).
  SkM44 base = canvas->getLocalToDevice();
  // Has to come before the first setMatrix, as the cull is in the picture's own space.
  canvas->clipRect(fRecord->cull);
  int depth = 0;
  for (const Op& op : fRecord->ops) {
    const SkPaint* paint = op.hasPaint ? &op.paint : nullptr;
    switch (op.type) {
      case OpType::kSave:
        canvas->save();
        ++depth;
        break;
      case OpType::kRestore:
        // Restores never reach below the picture's own save.
        if (depth > 0) {
          canvas->restore();
          --depth;
        }
        break;
      case OpType::kClipRect:
        // Sets the whole matrix and does not concatenate, so the matrices of earlier ops do not
        // pile up.
        canvas->setMatrix(SkM44(base, op.ctm));
        canvas->clipRect(op.rect, op.clipOp, op.antiAlias);
        break;
      case OpType::kClear:
        canvas->clear(op.color);
        break;
      case OpType::kDrawPaint:
        canvas->setMatrix(SkM44(base, op.ctm));
        canvas->drawPaint(op.paint);
        break;
      case OpType::kDrawPath:
        canvas->setMatrix(SkM44(base, op.ctm));
        canvas->drawPath(op.path, op.paint);
        break;
      case OpType::kDrawImageRect:
        canvas->setMatrix(SkM44(base, op.ctm));
        canvas->drawImageRect(op.image.get(), op.rect, op.dst, op.sampling, paint,
                              op.strict ? SkCanvas::kStrict_SrcRectConstraint : SkCanvas::kFast_SrcRectConstraint);
        break;
      case OpType::kDrawAtlas:
        canvas->setMatrix(SkM44(base, op.ctm));
        // The sprite count comes from xforms; tex was recorded with the same length.
        canvas->drawAtlas(op.image.get(), op.xforms.data(), op.tex.data(),
                          op.colors.empty() ? nullptr : op.colors.data(), static_cast<int>(op.xforms.size()), op.mode,
                          op.sampling, nullptr, paint);
        break;
      case OpType::kDrawTextBlob:
        canvas->setMatrix(SkM44(base, op.ctm));
        canvas->drawTextBlob(op.blob.get(), op.x, op.y, op.paint);
        break;
    }
  }
  // Also unwinds saves that the recording left open.
  canvas->restoreToCount(outer);
}

// ---------------------------------------------------------------------------
// Serialized form

namespace {

// Collects bytes in a layout that does not depend on the machine: integers go low byte first, with
// no padding.
class Writer {
 public:
  std::vector<uint8_t> bytes;

  void u8(uint8_t v) { bytes.push_back(v); }
  // 0x01020304 is written as 04 03 02 01.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  // Copies the bits, so the value comes back exactly, with no rounding through text.
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void rect(const SkRect& r) {
    f32(r.fLeft);
    f32(r.fTop);
    f32(r.fRight);
    f32(r.fBottom);
  }
  void color(const SkColor4f& c) {
    f32(c.fR);
    f32(c.fG);
    f32(c.fB);
    f32(c.fA);
  }
  void m44(const SkM44& m) {
    float v[16];
    m.getColMajor(v);
    for (float f : v) f32(f);
  }
  void m33(const SkMatrix& m) {
    for (int i = 0; i < 9; ++i) f32(m[i]);
  }
  void sampling(const SkSamplingOptions& s) {
    u8(static_cast<uint8_t>(s.filter));
    u8(static_cast<uint8_t>(s.mipmap));
  }
};

// Reads what Writer wrote. The first failure sticks: later reads give zeros or null and do not
// advance, so a caller may read several fields and check ok() once. The bytes are borrowed and
// must outlive the reader.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : fP(p), fEnd(p + n) {}
  bool ok() const { return fOk; }
  size_t left() const { return static_cast<size_t>(fEnd - fP); }
  bool need(size_t n) {
    if (!fOk || left() < n) fOk = false;
    return fOk;
  }
  // Refuses counts whose items cannot fit in what is left.
  bool fits(uint64_t count, size_t itemSize) {
    // Dividing avoids the overflow that count * itemSize could hit. With 100 bytes left and 16 per
    // item, 6 items pass and 7 are refused. Callers check this before they allocate.
    if (!fOk || count > left() / (itemSize == 0 ? 1 : itemSize)) fOk = false;
    return fOk;
  }
  uint8_t u8() { return need(1) ? *fP++ : 0; }
  uint32_t u32() {
    if (!need(4)) return 0;
    // The bytes are widened before shifting, since a plain byte would promote to signed int and
    // its top bit could overflow it.
    uint32_t v = static_cast<uint32_t>(fP[0]) | (static_cast<uint32_t>(fP[1]) << 8) |
                 (static_cast<uint32_t>(fP[2]) << 16) | (static_cast<uint32_t>(fP[3]) << 24);
    fP += 4;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // A length of 0 succeeds and returns the current position, so null means failure. The pointer
  // refers to the reader's own buffer.
  const uint8_t* raw(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* p = fP;
    fP += n;
    return p;
  }
  SkRect rect() {
    // Declarators are evaluated left to right. Passing the four reads as call arguments would
    // leave their order open and could swap the edges.
    float l = f32(), t = f32(), r = f32(), b = f32();
    return SkRect::MakeLTRB(l, t, r, b);
  }
  SkColor4f color() {
    float r = f32(), g = f32(), b = f32(), a = f32();
    return {r, g, b, a};
  }
  SkM44 m44() {
    float v[16];
    for (float& f : v) f = f32();
    return SkM44::ColMajor(v);
  }
  SkMatrix m33() {
    float v[9];
    for (float& f : v) f = f32();
    SkMatrix m;
    m.set9(v);
    return m;
  }
  // A byte that names an enumerator up to `max`; an out-of-range byte fails
  // the read and yields 0, so no invalid enumerator is ever formed.
  uint8_t bounded(uint8_t max) {
    uint8_t v = u8();
    if (v <= max) return v;
    fOk = false;
    return 0;
  }
  SkSamplingOptions sampling() {
    auto filter = static_cast<SkFilterMode>(bounded(1));
    auto mipmap = static_cast<SkMipmapMode>(bounded(2));
    return SkSamplingOptions(filter, mipmap);
  }
  void fail() { fOk = false; }

 private:
  // fP never passes fEnd, because need() is checked before each advance; left() relies on that for
  // its unsigned result.
  const uint8_t* fP;
  const uint8_t* fEnd;
  bool fOk = true;
};

// Numbers images and typefaces by first use while ops are written. Drawing A, B, A gives 0, 1, 0
// and stores A once. Sameness is by pointer, and the pointers are borrowed from the picture being
// written. The vectors keep the order in which serialize later writes the entries.
struct Tables {
  std::vector<const SkImage*> images;
  std::map<const SkImage*, int32_t> imageIndex;
  std::vector<const SkTypeface*> typefaces;
  std::map<const SkTypeface*, int32_t> typefaceIndex;

  int32_t image(const SkImage* image) {
    // -1 stands for no image; WritePaint stores it for shaders without one.
    if (image == nullptr) return -1;
    auto it = imageIndex.find(image);
    if (it != imageIndex.end()) return it->second;
    int32_t i = static_cast<int32_t>(images.size());
    images.push_back(image);
    imageIndex[image] = i;
    return i;
  }
  int32_t typeface(const SkTypeface* typeface) {
    if (typeface == nullptr) return -1;
    auto it = typefaceIndex.find(typeface);
    if (it != typefaceIndex.end()) return it->second;
    int32_t i = static_cast<int32_t>(typefaces.size());
    typefaces.push_back(typeface);
    typefaceIndex[typeface] = i;
    return i;
  }
};

// The field order must match ReadPaint. Without a shader this takes 16 bytes of color, 4 single
// bytes, 2 floats, the blend mode and the shader flag: 30 bytes.
void WritePaint(Writer& w, Tables& t, const SkPaint& p) {
  w.color(p.getColor4f());
  // Bit 0 is anti-alias and bit 1 is dither, so both together give 3.
  w.u8(static_cast<uint8_t>((p.isAntiAlias() ? 1 : 0) | (p.isDither() ? 2 : 0)));
  w.u8(p.getStyle());
  w.u8(static_cast<uint8_t>(p.getStrokeCap()));
  w.u8(p.getStrokeJoin());
  w.f32(p.getStrokeWidth());
  w.f32(p.getStrokeMiter());
  // Falls back to kSrcOver when the paint's blend has no plain mode.
  w.u8(static_cast<uint8_t>(p.getBlendMode_or(SkBlendMode::kSrcOver)));
  const SkShader* s = p.getShader();
  w.u8(s != nullptr ? 1 : 0);
  if (s == nullptr) return;
  // From here the fields are the same for each shader kind, used or not, so ReadPaint can read
  // them all before it looks at the kind.
  w.u8(static_cast<uint8_t>(s->kind()));
  w.m33(s->localMatrix());
  w.color(s->color());
  for (int i = 0; i < 2; ++i) {
    w.f32(s->points()[i].fX);
    w.f32(s->points()[i].fY);
  }
  w.f32(s->radius());
  w.u32(static_cast<uint32_t>(s->colors().size()));
  for (const SkColor4f& c : s->colors()) w.color(c);
  w.u32(static_cast<uint32_t>(s->positions().size()));
  for (float pos : s->positions()) w.f32(pos);
  w.u8(static_cast<uint8_t>(s->tileX()));
  w.u8(static_cast<uint8_t>(s->tileY()));
  w.i32(t.image(s->image().get()));
  w.sampling(s->sampling());
}

// Each stream carries its own count. A closed triangle takes 1 + 4 + 4 + 4 + 24 + 4 = 41 bytes:
// fill, verb count, 4 verbs, point count, 3 points, weight count.
void WritePath(Writer& w, const SkPath& path) {
  w.u8(static_cast<uint8_t>(path.getFillType()));
  w.u32(static_cast<uint32_t>(path.verbs().size()));
  for (SkPathVerb v : path.verbs()) w.u8(static_cast<uint8_t>(v));
  w.u32(static_cast<uint32_t>(path.points().size()));
  for (const SkPoint& p : path.points()) {
    w.f32(p.fX);
    w.f32(p.fY);
  }
  w.u32(static_cast<uint32_t>(path.conicWeights().size()));
  for (float f : path.conicWeights()) w.f32(f);
}

// A run has a fixed head of 4 + 4 + 1 + 4 = 13 bytes, then 2 bytes per glyph, then the placements.
// ReadBlob's size checks depend on these numbers.
void WriteBlob(Writer& w, Tables& t, const SkTextBlob& blob) {
  w.u32(static_cast<uint32_t>(blob.runs().size()));
  for (const SkTextBlob::Run& run : blob.runs()) {
    w.i32(t.typeface(run.font.getTypeface()));
    w.f32(run.font.getSize());
    w.u8(run.rsxform ? 1 : 0);
    w.u32(static_cast<uint32_t>(run.glyphs.size()));
    for (SkGlyphID g : run.glyphs) {
      w.u8(static_cast<uint8_t>(g));
      w.u8(static_cast<uint8_t>(g >> 8));
    }
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
      // A glyph has either a 16 byte transform or an 8 byte position; the flag written above tells
      // the reader which.
      if (run.rsxform) {
        const SkRSXform& x = run.xforms[i];
        w.f32(x.fSCos);
        w.f32(x.fSSin);
        w.f32(x.fTx);
        w.f32(x.fTy);
      } else {
        w.f32(run.positions[i].fX);
        w.f32(run.positions[i].fY);
      }
    }
  }
}

// Writes the payload alone; serialize adds the type and length. A clip takes 64 + 16 + 1 + 1 = 82
// bytes, a save none. Adding a field here needs the same change in ReadOp, which must use up the
// payload exactly.
void WriteOp(Writer& w, Tables& t, const Op& op) {
  switch (op.type) {
    case OpType::kSave:
    case OpType::kRestore:
      break;
    case OpType::kClipRect:
      w.m44(op.ctm);
      w.rect(op.rect);
      w.u8(static_cast<uint8_t>(op.clipOp));
      w.u8(op.antiAlias ? 1 : 0);
      break;
    case OpType::kClear:
      w.color(op.color);
      break;
    case OpType::kDrawPaint:
      w.m44(op.ctm);
      WritePaint(w, t, op.paint);
      break;
    case OpType::kDrawPath:
      w.m44(op.ctm);
      WritePaint(w, t, op.paint);
      WritePath(w, op.path);
      break;
    case OpType::kDrawImageRect:
      w.m44(op.ctm);
      w.i32(t.image(op.image.get()));
      w.rect(op.rect);
      w.rect(op.dst);
      w.sampling(op.sampling);
      w.u8(op.strict ? 1 : 0);
      w.u8(op.hasPaint ? 1 : 0);
      if (op.hasPaint) WritePaint(w, t, op.paint);
      break;
    case OpType::kDrawAtlas:
      w.m44(op.ctm);
      w.i32(t.image(op.image.get()));
      // One count serves transforms, texture rects and colors, so the three must be equally long
      // whenever colors are present.
      w.u32(static_cast<uint32_t>(op.xforms.size()));
      for (size_t i = 0; i < op.xforms.size(); ++i) {
        w.f32(op.xforms[i].fSCos);
        w.f32(op.xforms[i].fSSin);
        w.f32(op.xforms[i].fTx);
        w.f32(op.xforms[i].fTy);
        w.rect(op.tex[i]);
      }
      w.u8(op.colors.empty() ? 0 : 1);
      for (SkColor c : op.colors) w.u32(c);
      w.u8(static_cast<uint8_t>(op.mode));
      w.sampling(op.sampling);
      w.u8(op.hasPaint ? 1 : 0);
      if (op.hasPaint) WritePaint(w, t, op.paint);
      break;
    case OpType::kDrawTextBlob:
      w.m44(op.ctm);
      w.f32(op.x);
      w.f32(op.y);
      WritePaint(w, t, op.paint);
      WriteBlob(w, t, *op.blob);
      break;
  }
}

// Holds the loaded images and typefaces in stored order, so that an index in an op or shader finds
// its entry. Ops take their own references, so the tables may go once loading ends.
struct ReadTables {
  std::vector<sk_sp<SkImage>> images;
  std::vector<sk_sp<SkTypeface>> typefaces;
};

// Mirrors WritePaint field by field. On false the paint may be partly filled, and the caller drops
// the whole op.
bool ReadPaint(Reader& r, const ReadTables& t, SkPaint* p) {
  p->setColor4f(r.color());
  uint8_t flags = r.u8();
  p->setAntiAlias((flags & 1) != 0);
  p->setDither((flags & 2) != 0);
  p->setStyle(static_cast<SkPaint::Style>(r.bounded(2)));
  p->setStrokeCap(static_cast<SkPaint::Cap>(r.bounded(2)));
  p->setStrokeJoin(static_cast<SkPaint::Join>(r.bounded(2)));
  p->setStrokeWidth(r.f32());
  p->setStrokeMiter(r.f32());
  p->setBlendMode(static_cast<SkBlendMode>(r.bounded(static_cast<uint8_t>(SkBlendMode::kLastMode))));
  if (r.u8() == 0) return r.ok();
  auto kind = static_cast<SkShader::Kind>(r.bounded(4));
  SkMatrix local = r.m33();
  SkColor4f color = r.color();
  SkPoint pts[2];
  for (SkPoint& pt : pts) pt = {r.f32(), r.f32()};
  float radius = r.f32();
  uint32_t ncolors = r.u32();
  // Checked before the vector is sized, so a huge count cannot cause a huge allocation. A color
  // takes 4 floats, 16 bytes.
  if (!r.fits(ncolors, 16)) return false;
  std::vector<SkColor4f> colors(ncolors);
  for (SkColor4f& c : colors) c = r.color();
  uint32_t npos = r.u32();
  if (!r.fits(npos, 4)) return false;
  std::vector<float> positions(npos);
  for (float& f : positions) f = r.f32();
  auto tileX = static_cast<SkTileMode>(r.bounded(3));
  auto tileY = static_cast<SkTileMode>(r.bounded(3));
  int32_t image = r.i32();
  SkSamplingOptions sampling = r.sampling();
  // Stops before a shader is built from the zeros that a failed read leaves behind.
  if (!r.ok()) return false;
  sk_sp<SkShader> shader;
  switch (kind) {
    case SkShader::Kind::kColor:
      shader = SkShader::MakeColor(color);
      break;
    case SkShader::Kind::kLinearGradient:
    case SkShader::Kind::kRadialGradient:
      // A gradient needs two colors or more, and positions that are either absent or one per
      // color.
      if (colors.size() < 2 || (!positions.empty() && positions.size() != colors.size())) return false;
      shader = kind == SkShader::Kind::kLinearGradient
                   ? SkShader::MakeLinear(pts, std::move(colors), std::move(positions), tileX, local)
                   : SkShader::MakeRadial(pts[0], radius, std::move(colors), std::move(positions), tileX, local);
      break;
    case SkShader::Kind::kTwoPointConical:
      if (colors.size() < 2 || (!positions.empty() && positions.size() != colors.size())) return false;
      shader =
          SkShader::MakeTwoPointConical(pts[0], pts[1], radius, std::move(colors), std::move(positions), tileX, local);
      break;
    case SkShader::Kind::kImage:
      // Here -1 is refused too, as an image shader cannot do without its image.
      if (image < 0 || static_cast<size_t>(image) >= t.images.size()) return false;
      shader = SkShader::MakeImage(t.images[static_cast<size_t>(image)], tileX, tileY, sampling, local);
      break;
  }
  p->setShader(std::move(shader));
  return true;
}

// Checks sizes and enumerators, then leaves the structure, such as moves after closes and point
// counts, to SkPath::FromStored.
bool ReadPath(Reader& r, SkPath* path) {
  auto fill = static_cast<SkPathFillType>(r.bounded(3));
  uint32_t nverbs = r.u32();
  if (!r.fits(nverbs, 1)) return false;
  std::vector<SkPathVerb> verbs(nverbs);
  for (SkPathVerb& v : verbs) v = static_cast<SkPathVerb>(r.bounded(5));
  uint32_t npts = r.u32();
  // A point is two floats, 8 bytes.
  if (!r.fits(npts, 8)) return false;
  std::vector<SkPoint> points(npts);
  for (SkPoint& p : points) p = {r.f32(), r.f32()};
  uint32_t nweights = r.u32();
  if (!r.fits(nweights, 4)) return false;
  std::vector<float> weights(nweights);
  for (float& f : weights) f = r.f32();
  return r.ok() && SkPath::FromStored(verbs, points, weights, fill, path);
}

// Declared ahead because ReadOp calls it, while its body needs SkTextBlobPriv, which is defined
// further down, outside this unnamed namespace.
sk_sp<SkTextBlob> ReadBlob(Reader& r, const ReadTables& t);

// Returns null for -1 and for an index past the table. The pointer is borrowed from the table, so
// ReadOp takes a reference of its own.
const SkImage* Lookup(const ReadTables& t, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= t.images.size()) return nullptr;
  return t.images[static_cast<size_t>(index)].get();
}

// Reads one payload in WriteOp's order. True does not mean that the payload was used up;
// MakeFromData checks that.
bool ReadOp(Reader& r, const ReadTables& t, OpType type, Op* op) {
  op->type = type;
  switch (type) {
    case OpType::kSave:
    case OpType::kRestore:
      return true;
    case OpType::kClipRect:
      op->ctm = r.m44();
      op->rect = r.rect();
      op->clipOp = static_cast<SkClipOp>(r.bounded(1));
      op->antiAlias = r.u8() != 0;
      return r.ok();
    case OpType::kClear:
      op->color = r.color();
      return r.ok();
    case OpType::kDrawPaint:
      op->ctm = r.m44();
      return ReadPaint(r, t, &op->paint);
    case OpType::kDrawPath:
      op->ctm = r.m44();
      return ReadPaint(r, t, &op->paint) && ReadPath(r, &op->path);
    case OpType::kDrawImageRect: {
      op->ctm = r.m44();
      const SkImage* image = Lookup(t, r.i32());
      if (image == nullptr) return false;
      op->image = sk_ref_sp(image);
      op->rect = r.rect();
      op->dst = r.rect();
      op->sampling = r.sampling();
      op->strict = r.u8() != 0;
      op->hasPaint = r.u8() != 0;
      if (op->hasPaint && !ReadPaint(r, t, &op->paint)) return false;
      return r.ok();
    }
    case OpType::kDrawAtlas: {
      op->ctm = r.m44();
      const SkImage* image = Lookup(t, r.i32());
      if (image == nullptr) return false;
      op->image = sk_ref_sp(image);
      uint32_t count = r.u32();
      // 32 bytes per sprite: 16 for the transform and 16 for the texture rect.
      if (!r.fits(count, 32)) return false;
      op->xforms.resize(count);
      op->tex.resize(count);
      for (uint32_t i = 0; i < count; ++i) {
        // Reads inside braces run left to right, so the four floats keep their stored order.
        op->xforms[i] = {r.f32(), r.f32(), r.f32(), r.f32()};
        op->tex[i] = r.rect();
      }
      if (r.u8() != 0) {
        // Colors need a check of their own, as the earlier one covered just the transforms and
        // rects.
        if (!r.fits(count, 4)) return false;
        op->colors.resize(count);
        for (SkColor& c : op->colors) c = r.u32();
      }
      op->mode = static_cast<SkBlendMode>(r.bounded(static_cast<uint8_t>(SkBlendMode::kLastMode)));
      op->sampling = r.sampling();
      op->hasPaint = r.u8() != 0;
      if (op->hasPaint && !ReadPaint(r, t, &op->paint)) return false;
      return r.ok();
    }
    case OpType::kDrawTextBlob:
      op->ctm = r.m44();
      op->x = r.f32();
      op->y = r.f32();
      if (!ReadPaint(r, t, &op->paint)) return false;
      op->blob = ReadBlob(r, t);
      return op->blob != nullptr && r.ok();
  }
  return false;
}

}  // namespace

class SkTextBlobPriv {
 public:
  static sk_sp<SkTextBlob> Make(std::vector<SkTextBlob::Run> runs, const SkRect& bounds) {
    return sk_sp<SkTextBlob>(new SkTextBlob(std::move(runs), bounds));
  }
};

namespace {

// Rebuilds a blob from WriteBlob's layout, or returns null as soon as a count or typeface index
// does not hold up.
sk_sp<SkTextBlob> ReadBlob(Reader& r, const ReadTables& t) {
  uint32_t nruns = r.u32();
  // 13 bytes is the smallest possible run, one without glyphs.
  if (!r.fits(nruns, 13)) return nullptr;
  std::vector<SkTextBlob::Run> runs(nruns);
  for (SkTextBlob::Run& run : runs) {
    int32_t face = r.i32();
    float size = r.f32();
    run.rsxform = r.u8() != 0;
    uint32_t count = r.u32();
    // Per glyph, 2 bytes of id plus 16 for a transform or 8 for a position.
    if (!r.fits(count, run.rsxform ? 18 : 10)) return nullptr;
    // An index in the table picks that typeface, and -1 leaves the font's default one with the
    // stored size. Other values are refused.
    if (face >= 0 && static_cast<size_t>(face) < t.typefaces.size()) {
      run.font = SkFont(t.typefaces[static_cast<size_t>(face)], size);
    } else if (face != -1) {
      return nullptr;
    } else {
      run.font.setSize(size);
    }
    run.glyphs.resize(count);
    for (SkGlyphID& g : run.glyphs) {
      // Read into a variable first, because the operands of | have no fixed order and the two
      // bytes could swap.
      uint8_t lo = r.u8();
      g = static_cast<SkGlyphID>(lo | (r.u8() << 8));
    }
    if (run.rsxform) {
      run.xforms.resize(count);
      for (SkRSXform& x : run.xforms) x = {r.f32(), r.f32(), r.f32(), r.f32()};
    } else {
      run.positions.resize(count);
      for (SkPoint& p : run.positions) p = {r.f32(), r.f32()};
    }
  }
  if (!r.ok()) return nullptr;
  return SkTextBlobPriv::Make(std::move(runs), SkRect::MakeEmpty());
}

// The caller's proc gets the first try, and a null result falls back to PNG. This may still return
// null, which serialize stores as length 0.
sk_sp<SkData> EncodeImage(SkImage* image, const SkSerialProcs* procs) {
  if (procs != nullptr && procs->fImageProc != nullptr) {
    sk_sp<SkData> data = procs->fImageProc(image, procs->fImageCtx);
    if (data) return data;
  }
  return SkPngEncoder::Encode(nullptr, image, SkPngEncoder::Options());
}

}  // namespace

sk_sp<SkData> SkPicture::serialize(const SkSerialProcs* procs) const {
  SkDynamicMemoryWStream stream;
  serialize(&stream, procs);
  return stream.detachAsData();
}

// Layout: magic, cull, image table, typeface table, op count, ops. A picture with no ops takes 8 +
// 16 + 4 + 4 + 4 = 36 bytes.
void SkPicture::serialize(SkWStream* stream, const SkSerialProcs* procs) const {
  if (stream == nullptr) return;
  Tables tables;
  Writer ops;
  ops.u32(static_cast<uint32_t>(fRecord->ops.size()));
  // Ops are encoded before the head because writing them is what fills the tables.
  for (const Op& op : fRecord->ops) {
    // A buffer per op, since its length has to be known before its bytes are added.
    Writer payload;
    WriteOp(payload, tables, op);
    ops.u32(static_cast<uint32_t>(op.type));
    ops.u32(static_cast<uint32_t>(payload.bytes.size()));
    ops.raw(payload.bytes.data(), payload.bytes.size());
  }
  Writer head;
  head.raw(kMagic, sizeof(kMagic));
  head.rect(fRecord->cull);
  head.u32(static_cast<uint32_t>(tables.images.size()));
  for (const SkImage* image : tables.images) {
    sk_sp<SkData> encoded = EncodeImage(const_cast<SkImage*>(image), procs);
    head.u32(encoded ? static_cast<uint32_t>(encoded->size()) : 0);
    if (encoded) head.raw(encoded->data(), encoded->size());
  }
  head.u32(static_cast<uint32_t>(tables.typefaces.size()));
  for (const SkTypeface* typeface : tables.typefaces) {
    head.u32(static_cast<uint32_t>(typeface->faceIndex()));
    const sk_sp<SkData>& data = typeface->data();
    head.u32(data ? static_cast<uint32_t>(data->size()) : 0);
    if (data) head.raw(data->data(), data->size());
  }
  // The head goes out first although it was built last, as the reader needs the tables to resolve
  // indices in the ops.
  stream->write(head.bytes.data(), head.bytes.size());
  stream->write(ops.bytes.data(), ops.bytes.size());
}

sk_sp<SkPicture> SkPicture::MakeFromData(const SkData* data, const SkDeserialProcs* procs) {
  return data != nullptr ? MakeFromData(data->data(), data->size(), procs) : nullptr;
}

// Loads all or nothing: a refused table entry or op, or a leftover byte, returns null and never a
// partial picture.
sk_sp<SkPicture> SkPicture::MakeFromData(const void* data, size_t size, const SkDeserialProcs* procs) {
  if (data == nullptr) return nullptr;
  Reader r(static_cast<const uint8_t*>(data), size);
  const uint8_t* magic = r.raw(sizeof(kMagic));
  if (magic == nullptr || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0) return nullptr;
  auto record = std::make_unique<Record>();
  record->cull = r.rect();
  if (!r.ok() || !record->cull.isFinite()) return nullptr;

  ReadTables tables;
  uint32_t nimages = r.u32();
  // An image entry is at least its 4 byte length.
  if (!r.fits(nimages, 4)) return nullptr;
  for (uint32_t i = 0; i < nimages; ++i) {
    uint32_t length = r.u32();
    const uint8_t* bytes = r.raw(length);
    if (bytes == nullptr) return nullptr;
    sk_sp<SkImage> image;
    // A caller's proc replaces the built-in decoder entirely; if it returns null, loading fails
    // with no second try.
    if (procs != nullptr && procs->fImageProc != nullptr) {
      image = procs->fImageProc(bytes, length, procs->fImageCtx);
    } else {
      // The bytes are copied because decoding is deferred and may happen after the caller's buffer
      // is gone.
      image = SkImages::DeferredFromEncodedData(SkData::MakeWithCopy(bytes, length));
    }
    if (!image) return nullptr;
    tables.images.push_back(std::move(image));
  }
  uint32_t nfaces = r.u32();
  // A typeface entry is at least 8 bytes: face index and length.
  if (!r.fits(nfaces, 8)) return nullptr;
  sk_sp<SkFontMgr> fonts = SkFontMgr_New_Custom_Empty();
  for (uint32_t i = 0; i < nfaces; ++i) {
    uint32_t index = r.u32();
    uint32_t length = r.u32();
    const uint8_t* bytes = r.raw(length);
    // The limit also keeps the cast of index to int below from going negative.
    if (bytes == nullptr || index > 0xFFFF) return nullptr;
    sk_sp<SkTypeface> typeface = fonts->makeFromData(SkData::MakeWithCopy(bytes, length), static_cast<int>(index));
    if (!typeface) return nullptr;
    tables.typefaces.push_back(std::move(typeface));
  }

  uint32_t nops = r.u32();
  // An op is at least its type and length, 8 bytes. This also bounds the reserve that follows.
  if (!r.fits(nops, 8)) return nullptr;
  record->ops.reserve(nops);
  for (uint32_t i = 0; i < nops; ++i) {
    uint32_t type = r.u32();
    uint32_t length = r.u32();
    const uint8_t* payload = r.raw(length);
    // Valid types start at 1, so 0 is refused. The range check comes before the cast to OpType in
    // ReadOp's call.
    if (payload == nullptr || type < 1 || type > static_cast<uint32_t>(OpType::kDrawTextBlob)) return nullptr;
    // A reader over this payload alone keeps a bad count in one op from eating into the next.
    Reader pr(payload, length);
    Op op;
    // Leftover payload bytes are refused as well, so writer and reader must agree on the length of
    // each op to the byte.
    if (!ReadOp(pr, tables, static_cast<OpType>(type), &op) || pr.left() != 0) return nullptr;
    record->ops.push_back(std::move(op));
  }
  // Bytes after the last op make the data invalid.
  if (!r.ok() || r.left() != 0) return nullptr;
  return SkPicturePriv::Make(std::move(record));
}
