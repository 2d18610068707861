// The Skia engine's glyph runs: glyphs of an element gather in a batch of
// 64 and are drawn as one text blob per paint pass, straight (positions or
// transforms) or bent onto a circle by the element's warper.
#include "gl/gfx_engine_skia.h"
#include "gl/gfx_fonts_skia.h"
#include "gl/sk_circular_text.h"
#include "include/core/SkTextBlob.h"
#include "log/log.h"

// Glyph draw calls gather glyphs, each with four floats, in the open element's batch, and
// flushText turns the batch into one text blob that it draws once per paint pass. The blob comes
// from GlyphBlobCache when the same font, glyphs and values were drawn lately. A miss in find
// leaves its key behind for keep, so keep must follow the find that missed, with no other find
// between. onDrawElementCompleted flushes what is left and then empties the batch, so that no
// glyph reaches the next element.
extern "C" void gfx_engine_skia_glyphs_function(void) {}

namespace {
// The mode decides how a glyph's four values are read: scaled cosine, scaled sine, x and y for
// kModeTransforms, and just x and y in the first two otherwise.
enum GlyphMode { kModeTransforms = 0, kModePositions = 1, kModeCircular = 2, kModeNone = 3 };

// An FNV-1a style step: xor a byte, then multiply. Passing the last result back in as `hash`
// chains several fields into one key.
uint64_t Mix(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// Whether the blob holds exactly the batch.
bool Holds(const SkTextBlob& blob, const SkFont& font, bool rsxform, const uint16_t* glyphs, const float* values,
           int count) {
  if (blob.runs().size() != 1) return false;
  const SkTextBlob::Run& run = blob.runs()[0];
  // The key covers only typeface and size of the font, so hinting, edging and the other settings
  // are told apart here. The count is checked before the loop indexes the run's arrays.
  if (run.rsxform != rsxform || run.font.getTypeface() != font.getTypeface() || run.font.getSize() != font.getSize() ||
      run.font.isSubpixel() != font.isSubpixel() || run.font.getHinting() != font.getHinting() ||
      run.font.isBaselineSnap() != font.isBaselineSnap() || run.font.getEdging() != font.getEdging() ||
      run.glyphs.size() != static_cast<size_t>(count)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    // The stride is four floats in every mode.
    const float* v = values + i * 4;
    if (run.glyphs[i] != glyphs[i]) return false;
    if (rsxform) {
      const SkRSXform& x = run.xforms[i];
      if (x.fSCos != v[0] || x.fSSin != v[1] || x.fTx != v[2] || x.fTy != v[3]) return false;
    } else if (run.positions[i].fX != v[0] || run.positions[i].fY != v[1]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The returned pointer is borrowed: the cache keeps the reference, and a later keep, endFrame or
// clear may drop it.
SkTextBlob* GlyphBlobCache::find(const SkFont& font, bool rsxform, const uint16_t* glyphs, const float* values,
                                 int count) {
  const SkTypeface* face = font.getTypeface();
  const float size = font.getSize();
  uint64_t key = Mix(0xCBF29CE484222325ull, &face, sizeof(face));
  key = Mix(key, &size, sizeof(size));
  key = Mix(key, &rsxform, sizeof(rsxform));
  key = Mix(key, glyphs, sizeof(uint16_t) * count);
  // Without transforms only x and y count, as the last two floats play no part in the drawing.
  for (int i = 0; i < count; ++i) key = Mix(key, values + i * 4, sizeof(float) * (rsxform ? 4 : 2));
  lastKey_ = key;
  ++clock_;
  // The remainder is taken before the multiplication, which gives the first entry of a set: with 4
  // ways, set 3 would start at entry 12.
  Entry* set = &entries_[(key >> 32) % kSets * kWays];
  for (int i = 0; i < kWays; ++i) {
    Entry& e = set[i];
    if (e.blob && e.key == key && Holds(*e.blob, font, rsxform, glyphs, values, count)) {
      // `used` ranks entries within a set for replacement, while `frame` decides when endFrame
      // drops them.
      e.used = clock_;
      e.frame = frame_;
      return e.blob.get();
    }
  }
  return nullptr;
}

void GlyphBlobCache::keep(sk_sp<SkTextBlob> blob) {
  Entry* set = &entries_[(lastKey_ >> 32) % kSets * kWays];
  Entry* oldest = &set[0];
  for (int i = 1; i < kWays; ++i) {
    if (set[i].used < oldest->used) oldest = &set[i];
  }
  oldest->key = lastKey_;
  oldest->used = clock_;
  oldest->frame = frame_;
  oldest->blob = std::move(blob);
}

void GlyphBlobCache::endFrame() {
  ++frame_;
  for (Entry& e : entries_) {
    // The frame counter has already moved on, so a blob used in the frame just ended has age 1
    // here.
    if (e.blob && frame_ - e.frame > kKeptFrames) e = Entry{};
  }
}

void GlyphBlobCache::clear() {
  for (Entry& e : entries_) e = Entry{};
}

int GfxEngineSkia::drawGlyph(float x, float y, uint16_t glyph) {
  if (state_ != kRendering || getCanvas() == nullptr || !draw_.inElement() || draw_.glyphMode() == kModeTransforms) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // A successful flush empties the batch, so the 65th glyph first draws the 64 before it. The
  // second test finds out whether that worked.
  if (draw_.batchFull()) flushText();
  // A batch that could not be drawn is dropped rather than overrun.
  if (draw_.batchFull()) draw_.clearGlyphs();
  draw_.addGlyph(glyph, x, y, 0, 0);
  return 0;
}

int GfxEngineSkia::drawGlyph(float scaledCos, float scaledSin, float x, float y, uint16_t glyph) {
  if (state_ != kRendering || getCanvas() == nullptr || !draw_.inElement() || draw_.glyphMode() != kModeTransforms) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (draw_.batchFull()) flushText();
  if (draw_.batchFull()) draw_.clearGlyphs();
  draw_.addGlyph(glyph, scaledCos, scaledSin, x, y);
  return 0;
}

int GfxEngineSkia::flushText() {
  gfxfont* base = draw_.font();
  int count = draw_.pendingGlyphs();
  // The id check must come before the cast to GfxFontSkia below.
  if (base == nullptr || count == 0 || base->getId() != GfxIdSkia || base->isAtlas()) {
    return PRULI_REPORT(kPruliInvalid);
  }
  Graphics::SkiaRecordingCanvas* canvas = getCanvas();
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  const SkFont& font = static_cast<GfxFontSkia*>(base)->activateFont();
  int mode = draw_.glyphMode();
  const float* v = draw_.glyphValues();
  // An unchanged text draws the blob it drew before.
  SkTextBlob* blob = blobs_.find(font, mode == kModeTransforms, draw_.glyphs(), v, count);
  if (blob == nullptr) {
    SkTextBlobBuilder builder;
    if (mode == kModeTransforms) {
      // One allocation per builder yields a blob with a single run, the only shape that Holds
      // accepts.
      const auto& run = builder.allocRunRSXform(font, count);
      for (int i = 0; i < count; ++i) {
        run.glyphs[i] = draw_.glyphs()[i];
        run.xforms()[i] = SkRSXform::Make(v[i * 4], v[i * 4 + 1], v[i * 4 + 2], v[i * 4 + 3]);
      }
    } else {
      const auto& run = builder.allocRunPos(font, count);
      for (int i = 0; i < count; ++i) {
        run.glyphs[i] = draw_.glyphs()[i];
        run.points()[i] = SkPoint::Make(v[i * 4], v[i * 4 + 1]);
      }
    }
    sk_sp<SkTextBlob> made = builder.make();
    if (!made) return 0;  // the batch stays
    // The raw pointer is taken before the move empties `made`; from then on the cache owns the
    // blob.
    blob = made.get();
    blobs_.keep(std::move(made));
  }
  const Graphics::Brush* brush = nullptr;
  for (int pass = draw_.first(&brush); pass != Graphics::kPassNone; pass = draw_.next(&brush)) {
    SkPaint paint;
    if (applyLayerBrush(pass, draw_.rect(), *brush, &paint) != 0) return kPruliInvalid;
    if (mode == kModeCircular) {
      GfxGlyphWarper* warper = draw_.warper();
      if (warper == nullptr || warper->prepare() != 0) return PRULI_REPORT(kPruliInvalid);
      // Bent text is drawn through a plain SkCanvas, so both canvases of the recording canvas are
      // served in turn.
      for (SkCanvas* target : {canvas->getCanvas(), canvas->getSecondaryCanvas()}) {
        SkCircularText::drawCircularText(target, blob, paint, SkPoint::Make(0, 0), warper->getRadius(),
                                         warper->getStartAngle(), SkCircularText::kStart, 1, warper->getOffset());
      }
    } else {
      canvas->drawTextBlob(blob, 0, 0, paint);
    }
  }
  draw_.clearGlyphs();
  return 0;
}

int GfxEngineSkia::onDrawElementCompleted() {
  if (state_ != kRendering || !draw_.inElement()) return PRULI_REPORT(kPruliInvalid);
  // An empty batch is no error here, but flushText would report it as one.
  int result = draw_.font() != nullptr && draw_.pendingGlyphs() > 0 ? flushText() : 0;
  // Glyphs that could not be drawn do not outlive their element.
  draw_.clearGlyphs();
  return result;
}
