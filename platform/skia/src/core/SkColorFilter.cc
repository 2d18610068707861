// Colour filters and the mask program of runtime effects.
#include "include/core/SkColorFilter.h"

#include <cstring>
#include <vector>

#include "include/core/SkImage.h"
#include "include/effects/SkRuntimeEffect.h"

namespace {

// The comparisons are ordered so that NaN fails the first one and comes out as 0, which keeps
// later conversions to a byte in range.
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Colour channels here are already multiplied by a, so half-transparent pure red is {0.5, 0, 0,
// 0.5}.
struct Premul {
  float r, g, b, a;
};

// The separable and Porter-Duff modes a blend filter may use; others keep
// the destination.
Premul BlendPremul(SkBlendMode mode, Premul s, Premul d) {
  // A Porter-Duff mode is just a weight for the source and one for the destination, applied to all
  // four channels alike, which works only on premultiplied input. With kSrcOver, a source alpha of
  // 0.25 over an opaque destination gives 0.25 * 1 + 1 * 0.75 = 1.
  auto porter = [&](float fs, float fd) {
    return Premul{s.r * fs + d.r * fd, s.g * fs + d.g * fd, s.b * fs + d.b * fd, s.a * fs + d.a * fd};
  };
  switch (mode) {
    case SkBlendMode::kClear:
      return {0, 0, 0, 0};
    case SkBlendMode::kSrc:
      return s;
    case SkBlendMode::kDst:
      return d;
    case SkBlendMode::kSrcOver:
      return porter(1, 1 - s.a);
    case SkBlendMode::kDstOver:
      return porter(1 - d.a, 1);
    case SkBlendMode::kSrcIn:
      return porter(d.a, 0);
    case SkBlendMode::kDstIn:
      return porter(0, s.a);
    case SkBlendMode::kSrcOut:
      return porter(1 - d.a, 0);
    case SkBlendMode::kDstOut:
      return porter(0, 1 - s.a);
    case SkBlendMode::kSrcATop:
      return porter(d.a, 1 - s.a);
    case SkBlendMode::kDstATop:
      return porter(1 - d.a, s.a);
    case SkBlendMode::kXor:
      return porter(1 - d.a, 1 - s.a);
    case SkBlendMode::kModulate:
      return {s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a};
    case SkBlendMode::kScreen:
      return {s.r + d.r - s.r * d.r, s.g + d.g - s.g * d.g, s.b + d.b - s.b * d.b, s.a + d.a - s.a * d.a};
    case SkBlendMode::kMultiply: {
      // The first two terms keep each colour where the other layer does not cover it, and the last
      // multiplies them where both do. With both alphas at 1 only S * D is left.
      auto m = [&](float S, float D) { return S * (1 - d.a) + D * (1 - s.a) + S * D; };
      return {m(s.r, d.r), m(s.g, d.g), m(s.b, d.b), s.a + d.a - s.a * d.a};
    }
    default:
      return d;
  }
}

// The one program the stand-in runs, byte for byte.
constexpr const char kMaskProgram[] =
    "uniform shader input_1;uniform shader input_2;half4 main(float2 coord) {  half4 surface = input_1.eval(coord);"
    "  half4 mask    = input_2.eval(coord);  float alpha   = (mask.r + mask.g + mask.b) / 3.0 * surface.a;"
    "  half4 color   = half4(surface.r*alpha, surface.g*alpha, surface.b*alpha, alpha);  return color;}";

// A child shader evaluated at pixel centres of local space: premultiplied
// RGBA floats, clamped to the image edge (images) or constant (colours).
class Child {
 public:
  // Expects a fresh Child, because nothing here sets fImage back to false. A false return makes
  // makeShader give up and return null.
  bool load(const SkShader* shader) {
    if (shader == nullptr) return false;
    if (shader->kind() == SkShader::Kind::kColor) {
      const SkColor4f& c = shader->color();
      // The shader's colour is not premultiplied, while image pixels are read as premultiplied, so
      // it is converted here to let at() return one form.
      fColor = {c.fR * c.fA, c.fG * c.fA, c.fB * c.fA, c.fA};
      return true;
    }
    // at() indexes pixels directly and has no transform step, so an image with a local matrix of
    // its own can't be represented.
    if (shader->kind() != SkShader::Kind::kImage || !shader->image() || !shader->localMatrix().isIdentity()) {
      return false;
    }
    const SkImage* image = shader->image().get();
    fWidth = image->width();
    fHeight = image->height();
    if (fWidth <= 0 || fHeight <= 0) return false;
    // The cast comes first so the product is computed in size_t: 40000 x 20000 x 4 would not fit
    // an int.
    fPixels.resize(static_cast<size_t>(fWidth) * fHeight * 4);
    SkImageInfo info = SkImageInfo::Make(fWidth, fHeight, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
    if (!image->readPixels(info, fPixels.data(), static_cast<size_t>(fWidth) * 4, 0, 0)) return false;
    fImage = true;
    return true;
  }
  // A colour reports size 0 so that only image children decide the output size in makeShader.
  int width() const { return fImage ? fWidth : 0; }
  int height() const { return fImage ? fHeight : 0; }
  Premul at(int x, int y) const {
    if (!fImage) return fColor;
    // Coordinates beyond the edge repeat the last pixel, which happens when the other child is
    // larger: with a width of 4, x = 6 reads column 3.
    x = x < 0 ? 0 : (x >= fWidth ? fWidth - 1 : x);
    y = y < 0 ? 0 : (y >= fHeight ? fHeight - 1 : y);
    const uint8_t* p = &fPixels[(static_cast<size_t>(y) * fWidth + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  }

 private:
  bool fImage = false;
  int fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fPixels;
  Premul fColor{0, 0, 0, 0};
};

}  // namespace

// Takes and returns colours that are not premultiplied. Lighting works on them directly, while
// blending premultiplies both sides and divides the alpha out again at the end.
SkColor4f SkColorFilter::filterColor4f(const SkColor4f& color) const {
  if (fKind == Kind::kLighting) {
    // A channel of 0.5 with mul 255 and add 51 becomes 0.5 * 1 + 0.2 = 0.7. The alpha bytes of fA
    // and fB play no part, and the input alpha passes through.
    auto ch = [](float v, U8CPU mul, U8CPU add) { return Clamp01(v * (mul / 255.0f) + add / 255.0f); };
    return {ch(color.fR, SkColorGetR(fA), SkColorGetR(fB)), ch(color.fG, SkColorGetG(fA), SkColorGetG(fB)),
            ch(color.fB, SkColorGetB(fA), SkColorGetB(fB)), color.fA};
  }
  SkColor4f s4 = SkColor4f::FromColor(fA);
  Premul s{s4.fR * s4.fA, s4.fG * s4.fA, s4.fB * s4.fA, s4.fA};
  Premul d{color.fR * color.fA, color.fG * color.fA, color.fB * color.fA, color.fA};
  Premul r = BlendPremul(fMode, s, d);
  float a = Clamp01(r.a);
  // Without this, a result such as kClear's would be divided by a zero alpha below.
  if (a <= 0) return {0, 0, 0, 0};
  return {Clamp01(r.r / a), Clamp01(r.g / a), Clamp01(r.b / a), a};
}

sk_sp<SkColorFilter> SkColorFilters::Lighting(SkColor mul, SkColor add) {
  sk_sp<SkColorFilter> f(new SkColorFilter());
  f->fKind = SkColorFilter::Kind::kLighting;
  f->fA = mul;
  f->fB = add;
  return f;
}

sk_sp<SkColorFilter> SkColorFilters::Blend(SkColor color, SkBlendMode mode) {
  sk_sp<SkColorFilter> f(new SkColorFilter());
  f->fKind = SkColorFilter::Kind::kBlend;
  // The filter's colour is the source of the blend, and the colour being filtered is the
  // destination.
  f->fA = color;
  f->fMode = mode;
  return f;
}

// makeShader hard-codes the arithmetic of kMaskProgram, so the text and that loop must change
// together. On a mismatch the effect stays unset and errorText is filled.
SkRuntimeEffect::Result SkRuntimeEffect::MakeForShader(SkString sksl) {
  Result result;
  if (std::strcmp(sksl.c_str(), kMaskProgram) != 0) {
    result.errorText = SkString("error: this shading-language compiler only knows the mask program");
    return result;
  }
  result.effect = sk_sp<SkRuntimeEffect>(new SkRuntimeEffect());
  return result;
}

sk_sp<SkShader> SkRuntimeEffect::makeShader(sk_sp<const SkData>, sk_sp<SkShader> children[], size_t childCount,
                                            const SkMatrix* localMatrix) const {
  // The order is fixed: child 0 is input_1, the surface, and child 1 is input_2, the mask.
  if (children == nullptr || childCount != 2) return nullptr;
  Child surface, mask;
  if (!surface.load(children[0].get()) || !mask.load(children[1].get())) return nullptr;
  // Each dimension takes the larger child separately, so 100 x 20 with 50 x 40 gives 100 x 40.
  int width = surface.width() > mask.width() ? surface.width() : mask.width();
  int height = surface.height() > mask.height() ? surface.height() : mask.height();
  if (width == 0 || height == 0) width = height = 1;  // two colours: one constant pixel
  size_t rowBytes = static_cast<size_t>(width) * 4;
  sk_sp<SkData> pixels = SkData::MakeUninitialized(rowBytes * height);
  auto* out = static_cast<uint8_t*>(pixels->writable_data());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Premul s = surface.at(x, y);
      Premul m = mask.at(x, y);
      float alpha = Clamp01((m.r + m.g + m.b) / 3.0f * s.a);
      // The program's colour: surface channels (premultiplied as read) times
      // alpha, alpha; stored premultiplied, so channels stay <= alpha.
      float c[4] = {s.r * alpha, s.g * alpha, s.b * alpha, alpha};
      uint8_t* p = out + y * rowBytes + x * 4;
      // Adding 0.5 before truncating rounds to nearest: 0.25 * 255 + 0.5 = 64.25 is stored as 64.
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(Clamp01(c[i] < alpha ? c[i] : alpha) * 255.0f + 0.5f);
    }
  }
  SkImageInfo info = SkImageInfo::Make(width, height, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  sk_sp<SkImage> image = SkImages::RasterFromData(info, std::move(pixels), rowBytes);
  if (!image) return nullptr;
  // Clamp tiling repeats the edge pixels outside the result, as at() does for the children. The
  // local matrix applies only to this finished image.
  return image->makeShader(SkTileMode::kClamp, SkTileMode::kClamp, SkSamplingOptions(), localMatrix);
}
