// The Skia engine's textures (tinted by the element's brush, optionally
// masked by a surface) and sprite particle systems drawn in one atlas call.
#include <math.h>
#include <string.h>

#include "gl/gfx_engine_skia.h"
#include "include/core/SkColorFilter.h"
#include "log/log.h"

// Draws image textures and particle sprites onto the engine's recording canvas. A texture is
// painted once per brush pass of the current element, and each pass turns the brush into a paint
// through setTextureColor. setMask keeps a snapshot of a surface in mask_, and later texture draws
// take it in through a runtime shader compiled at first use. A particle system owns one block of
// scratch arrays plus a radius table, laid out when it is created; drawing refills the arrays and
// submits them in one call. Both draw calls need the kRendering state.
extern "C" void gfx_engine_skia_textures_function(void) {}

namespace {

// The mask program: the first input's colour with its alpha scaled by the
// mean of the second input's red, green and blue, premultiplied.
constexpr char kMaskProgram[] =
    "uniform shader input_1;uniform shader input_2;half4 main(float2 coord) {  half4 surface = input_1.eval(coord);"
    "  half4 mask    = input_2.eval(coord);  float alpha   = (mask.r + mask.g + mask.b) / 3.0 * surface.a;"
    "  half4 color   = half4(surface.r*alpha, surface.g*alpha, surface.b*alpha, alpha);  return color;}";

// value x 255, clamped to 0..255 and truncated.
U8CPU Byte(float value) {
  float v = value * 255.0f;
  // The negated test also sends NaN to 0. In range, 0.5 gives 127.5, which truncates to 127.
  if (!(v > 0)) return 0;
  return v >= 255.0f ? 255 : static_cast<U8CPU>(v);
}

// One entry takes 16 bytes of transform, 16 of rectangle and 4 of colour, and each unit of
// capacity gets two entries: 2 x 36 = 72. A change to the arrays in ParticleBuffers must change
// this number too.
constexpr size_t kParticleBytesPerCapacity = 72;
constexpr float kPi = 3.14159265358979323846f;

// Views into the slot's single block; they own nothing and are worked out again for each use.
struct ParticleBuffers {
  SkRSXform* xforms;
  SkRect* rects;
  SkColor* colors;
  float* radii;
};

// slot.capacity already counts doubled entries. A system made for 100 particles has 200:
// transforms at byte 0, rectangles at 3200, colours at 6400 and radii at 7200, which is 100 x 72.
ParticleBuffers Buffers(const ParticleSystemSlot& slot) {
  auto* base = static_cast<uint8_t*>(slot.buffer);
  size_t entries = static_cast<size_t>(slot.capacity);
  ParticleBuffers b;
  b.xforms = reinterpret_cast<SkRSXform*>(base);
  b.rects = reinterpret_cast<SkRect*>(base + entries * sizeof(SkRSXform));
  b.colors = reinterpret_cast<SkColor*>(base + entries * (sizeof(SkRSXform) + sizeof(SkRect)));
  // The radii come last because their number follows the sprite count, not the capacity.
  b.radii = reinterpret_cast<float*>(base + entries * (sizeof(SkRSXform) + sizeof(SkRect) + sizeof(SkColor)));
  return b;
}

}  // namespace

// An ordinary image takes just the alpha of the tint, with brightness applied as a colour filter.
// Byte clamps, so a brightness above 1 has the same effect as 1.
int GfxEngineSkia::setTextureColor(const sk_sp<SkImage>& image, float opacity, float brightness, const float tint[4],
                                   SkPaint* paint) {
  if (!image || paint == nullptr) return PRULI_REPORT(kPruliInvalid);
  U8CPU alpha = Byte(opacity * tint[3]);
  if (image->isAlphaOnly()) {
    // An alpha-only image is coloured by the tint, like a glyph.
    paint->setColor(
        SkColorSetARGB(alpha, Byte(brightness * tint[0]), Byte(brightness * tint[1]), Byte(brightness * tint[2])));
  } else {
    paint->setColor(SkColorSetARGB(alpha, 255, 255, 255));
    U8CPU c = Byte(brightness);
    // At 255 the filter would multiply by one, so it is left out.
    if (c != 255) paint->setColorFilter(SkColorFilters::Lighting(SkColorSetRGB(c, c, c), 0));
  }
  // The shader takes over as the colour source. Its children have no local matrix, so image and
  // mask are sampled at the same local coordinate.
  if (mask_ && maskEffect_) {
    sk_sp<SkShader> children[2] = {image->makeShader(SkSamplingOptions()), mask_->makeShader(SkSamplingOptions())};
    paint->setShader(maskEffect_->makeShader(nullptr, children, 2));
  }
  return 0;
}

int GfxEngineSkia::setMask(const Graphics::Asset& asset) {
  // An empty handle removes the mask, and this succeeds even if the program could not be compiled.
  if (asset.kind == 0 || asset.engineId == 0) {
    mask_ = nullptr;
    return 0;
  }
  // The index range is tested before the slot is read, so the order of these conditions matters.
  if (asset.kind != kGfxAssetSurface || asset.index >= kSurfaceSlots || !surfaces_.matches(asset) ||
      !surfaces_.slots[asset.index].object) {
    return PRULI_REPORT(kPruliNotFound);
  }
  if (!maskEffect_) {
    // A kept error text means an earlier compilation failed; the same program is not tried again.
    if (!maskError_.isEmpty()) return PRULI_REPORT(kPruliInvalid);
    SkRuntimeEffect::Result result = SkRuntimeEffect::MakeForShader(SkString(kMaskProgram));
    if (!result.effect) {
      // The text must not be empty, since the test above takes an empty one to mean that nothing
      // has failed yet.
      maskError_ = result.errorText.isEmpty() ? SkString("unknown error") : result.errorText;
      console_printf("Mask shader compilation failed: %s", maskError_.c_str());
      return PRULI_REPORT(kPruliInvalid);
    }
    maskEffect_ = result.effect;
  }
  // The snapshot holds the surface as it is now. Later drawing into the surface shows in the mask
  // after another setMask.
  mask_ = surfaces_.slots[asset.index].object->makeImageSnapshot();
  return 0;
}

int GfxEngineSkia::drawTexture(const Graphics::TextureInfo& texture) {
  if (state_ != kRendering) return PRULI_REPORT(kPruliInvalid);
  Graphics::SkiaRecordingCanvas* canvas = getCanvas();
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  sk_sp<SkImage> image = findTexture(texture.asset);
  if (!image) return kPruliNotFound;  // reported by findTexture
  const GfxRect& d = texture.destination;
  SkRect dst = SkRect::MakeLTRB(d.x0, d.y0, d.x1, d.y1);
  draw_.updateRect(d);
  const Graphics::Brush* brush = nullptr;
  int pass = draw_.first(&brush);
  if (!draw_.inElement()) return kPruliInvalid;  // reported by first
  for (; pass != Graphics::kPassNone; pass = draw_.next(&brush)) {
    // A brush of another type leaves the tint at zero alpha, so its pass adds nothing visible.
    static const float kNone[4] = {0, 0, 0, 0};
    const float* tint = kNone;
    if (brush->type == kGfxBrushSolid) {
      tint = brush->color0;
    } else if (brush->type == kGfxBrushLinearGradient || brush->type == kGfxBrushRadialGradient) {
      tint = brush->color1;
    }
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setBlendMode(SkBlendMode::kSrcOver);
    if (setTextureColor(image, draw_.opacity(), draw_.brightness(), tint, &paint) != 0) return kPruliInvalid;
    SkSamplingOptions linear(SkFilterMode::kLinear, SkMipmapMode::kNone);
    // With a mask the image arrives through the paint's shader, so a plain rectangle is filled and
    // the source rectangle plays no part.
    if (mask_) {
      canvas->drawRect(dst, paint);
    } else if (texture.left < texture.right && texture.top < texture.bottom) {
      SkRect src = SkRect::MakeLTRB(static_cast<float>(texture.left), static_cast<float>(texture.top),
                                    static_cast<float>(texture.right), static_cast<float>(texture.bottom));
      // The strict constraint keeps linear filtering from blending in texels outside src, such as
      // neighbours on a sprite sheet.
      canvas->drawImageRect(image.get(), src, dst, linear, &paint, SkCanvas::kStrict_SrcRectConstraint);
    } else {
      // An empty or inverted source rectangle selects the whole image.
      canvas->drawImageRect(image.get(), dst, linear, &paint);
    }
  }
  return 0;
}

int GfxEngineSkia::createParticleSystem(int capacity, const GfxRectI* sprites, int spriteCount, uint8_t tag,
                                        Graphics::Asset* asset) {
  // The upper bound comes to 14913080 particles, which keeps the doubled capacity below within an
  // int.
  if (asset == nullptr || capacity < 1 || spriteCount < 0 || (spriteCount > 0 && sprites == nullptr) ||
      capacity > 0x3FFFFFFF / static_cast<int>(kParticleBytesPerCapacity)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  int index = particles_.findFree();
  if (index < 0) return PRULI_REPORT(kPruliNoMemory);
  size_t bytes = static_cast<size_t>(capacity) * kParticleBytesPerCapacity + static_cast<size_t>(spriteCount) * 4;
  void* buffer = allocMemory(6, bytes);
  if (buffer == nullptr) return PRULI_REPORT(kPruliNoMemory);
  memset(buffer, 0, bytes);
  ParticleSystemSlot& slot = particles_.slots[index];
  slot.buffer = buffer;
  // A cross-fading particle can write two entries, one for each frame.
  slot.capacity = 2 * capacity;
  slot.spriteCount = spriteCount;
  slot.asset = {0, tag, getId(), kGfxAssetParticleSystem, static_cast<uint16_t>(index), getWatermark()};
  ParticleBuffers b = Buffers(slot);
  for (int i = 0; i < spriteCount; ++i) {
    float hw = sprites[i].width / 2.0f, hh = sprites[i].height / 2.0f;
    // Half the sprite's diagonal: a 32 x 32 sprite gives sqrt(256 + 256), about 22.63.
    // drawParticleSystem uses it to find the sprite's corner.
    b.radii[i] = sqrtf(hw * hw + hh * hh);
  }
  *asset = slot.asset;
  return 0;
}

int GfxEngineSkia::drawParticleSystem(const GLParticleSystem& system) {
  if (state_ != kRendering) return PRULI_REPORT(kPruliInvalid);
  Graphics::SkiaRecordingCanvas* canvas = getCanvas();
  if (canvas == nullptr || system.texture == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The handle is the upper half of the 64-bit value and the generation the lower. The texture
  // pair below is stored the other way round, lower half first.
  Graphics::Asset self = Graphics::Asset::FromHandle((static_cast<uint64_t>(system.handle) << 32) | system.generation);
  if (self.kind != kGfxAssetParticleSystem || !isAssetValid(self)) return PRULI_REPORT(kPruliInvalid);
  Graphics::Asset tex =
      Graphics::Asset::FromHandle((static_cast<uint64_t>(system.texture[1]) << 32) | system.texture[0]);
  if ((tex.kind != kGfxAssetTexture && tex.kind != kGfxAssetTextureAtIndex) || tex.engineId != getId() ||
      tex.index >= kTextureSlots || !textures_.matches(tex) || !textures_.slots[tex.index].object) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const ParticleSystemSlot& slot = particles_.slots[self.index];
  ParticleBuffers b = Buffers(slot);
  int n = 0;
  // A null particle or sprite array counts as no particles, and the call succeeds without drawing.
  int count = system.particles != nullptr && system.sprites != nullptr ? system.count : 0;
  // A frame outside the sprites the system was made with has no radius and
  // no rectangle: such a particle is left out.
  auto validFrame = [&](uint32_t frame) { return static_cast<int>(frame) < slot.spriteCount; };
  // Appends without a bounds check. The loop condition covers the first entry of a particle, and
  // the test after frame B covers the second.
  auto add = [&](const SkRSXform& xform, uint32_t frame, SkColor color) {
    // Frames are checked against the sprite count given at creation, so system.sprites must hold
    // at least that many rectangles.
    const GfxRectI& r = system.sprites[frame];
    b.xforms[n] = xform;
    b.rects[n] = SkRect::MakeXYWH(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                  static_cast<float>(r.height));
    b.colors[n] = color;
    ++n;
  };
  for (int i = 0; i < count && n < slot.capacity; ++i) {
    const GLParticle& p = system.particles[i];
    if ((p.flags & 1) == 0 || p.a == 0) continue;
    bool crossFade = p.frame >= 0x1000000;
    // A cross-fade packs frame A, frame B, amount and mode into one byte each, lowest first.
    // 0x01800302 is mode 1, amount 128, frame B 3 and frame A 2. A plain frame uses the low 16
    // bits.
    uint32_t frameA = crossFade ? (p.frame & 0xFF) : (p.frame & 0xFFFF);
    uint32_t frameB = (p.frame >> 8) & 0xFF;
    if (!validFrame(frameA) || (crossFade && !validFrame(frameB))) continue;
    // The transform places the sprite's top left corner while p.x and p.y give its centre. For a
    // 32 x 32 sprite at scale 1 without rotation, 22.63 x cos 45 degrees moves the corner 16 to
    // the left, and likewise up.
    float t = p.rotation * kPi / 180.0f, s = p.scale, radius = b.radii[frameA];
    SkRSXform xform = SkRSXform::Make(s * cosf(t), s * sinf(t), p.x - radius * s * cosf(t + kPi / 4),
                                      p.y - radius * s * sinf(t + kPi / 4));
    U8CPU alphaA = p.a;
    if (crossFade) {
      const GfxRectI& ra = system.sprites[frameA];
      const GfxRectI& rb = system.sprites[frameB];
      // Both frames share one transform built from frame A's radius, so they are blended when
      // their sizes agree; otherwise frame A is drawn alone.
      if (ra.width == rb.width && ra.height == rb.height) {
        uint32_t mode = p.frame >> 24, amount = (p.frame >> 16) & 0xFF;
        // With amount 128 and alpha 200 this is 25600 / 255 = 100. Mode 1 then leaves 100 for
        // frame A, while mode 2 keeps frame A at 200 over a black frame B.
        U8CPU faded = amount * p.a / 255;
        SkColor colorB = SK_ColorTRANSPARENT;  // modes other than 1 and 2 show nothing of frame B
        if (mode == 1) {
          colorB = SkColorSetARGB(faded, p.r, p.g, p.b);
          alphaA -= faded;
        } else if (mode == 2) {
          colorB = SkColorSetARGB(faded, 0, 0, 0);
        }
        // Frame B goes in first so that frame A is drawn over it.
        add(xform, frameB, colorB);
        if (n >= slot.capacity) break;
      }
    }
    // A mode 1 fade at amount 255 leaves frame A no alpha, and its entry is dropped.
    if (alphaA > 0) add(xform, frameA, SkColorSetARGB(alphaA, p.r, p.g, p.b));
  }
  if (n == 0) return 0;
  SkPaint paint;
  paint.setAntiAlias(true);
  paint.setBlendMode(SkBlendMode::kSrcOver);
  paint.setColor(SK_ColorWHITE);
  // Modulate multiplies each sprite texel by its entry's colour, which carries the particle's tint
  // and alpha.
  canvas->drawAtlas(textures_.slots[tex.index].object.get(), b.xforms, b.rects, b.colors, n, SkBlendMode::kModulate,
                    SkSamplingOptions(SkFilterMode::kLinear, SkMipmapMode::kNone), nullptr, &paint);
  return 0;
}
