// Image layouts, pixel conversion, pixmaps and images.
#include "include/core/SkImage.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "include/core/SkImageInfo.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkShader.h"
#include "src/core/SkPixelsPriv.h"

namespace {

// Converts pixels between layouts, and wraps or copies them into images that can hand out cairo
// surfaces. Conversion goes through premultiplied floats one pixel at a time, with a byte path for
// the four-byte layouts and a plain copy when both sides match. The image factories check a pixmap
// before building an image, and they either borrow the caller's memory, share a data block or make
// a packed copy. An image creates its cairo surface on first use under a mutex and keeps it until
// it is destroyed. Image numbers come from this atomic counter, which starts at 1.
std::atomic<uint32_t> gNextImageID{1};

// NaN fails the first comparison and becomes 0, so the integer casts below stay in range.
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
uint8_t To8(float v) { return static_cast<uint8_t>(Clamp01(v) * 255.0f + 0.5f); }
// Rounds to the nearest of max + 1 levels; with max 31, 0.5 gives 15.5 + 0.5 = 16.
uint16_t ToN(float v, int max) { return static_cast<uint16_t>(Clamp01(v) * static_cast<float>(max) + 0.5f); }

}  // namespace

// ---------------------------------------------------------------------------
// Layouts

int SkColorTypeBytesPerPixel(SkColorType ct) {
  switch (ct) {
    case kAlpha_8_SkColorType:
      return 1;
    case kRGB_565_SkColorType:
    case kARGB_4444_SkColorType:
      return 2;
    case kRGBA_8888_SkColorType:
    case kRGB_888x_SkColorType:
    case kBGRA_8888_SkColorType:
      return 4;
    default:
      // Zero doubles as the mark of an unsupported layout; IsSupported and validRowBytes both rely
      // on it.
      return 0;
  }
}

// For these layouts the alpha type is irrelevant, which is why they are accepted below even when
// it is unknown.
bool SkColorTypeIsAlwaysOpaque(SkColorType ct) { return ct == kRGB_565_SkColorType || ct == kRGB_888x_SkColorType; }

size_t SkImageInfo::minRowBytes() const {
  uint64_t rb = minRowBytes64();
  // Zero stands for a row too long for a signed 32-bit stride. A four-byte layout 600,000,000
  // pixels wide needs 2,400,000,000 bytes and so reports 0; callers have to test for it.
  return rb > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<size_t>(rb);
}

size_t SkImageInfo::computeByteSize(size_t rowBytes) const {
  if (fHeight <= 0 || fWidth <= 0) return 0;
  // The last row counts only its pixels, not its padding: 10 by 3 pixels of four bytes with
  // 64-byte rows need 2 * 64 + 40 = 168. The 128-bit arithmetic keeps the product from wrapping.
  unsigned __int128 size =
      static_cast<unsigned __int128>(fHeight - 1) * rowBytes + static_cast<unsigned __int128>(minRowBytes64());
  // The largest size_t marks overflow. It exceeds any real buffer, so a plain size comparison also
  // rejects it.
  if (size > std::numeric_limits<size_t>::max() / 2) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(size);
}

bool SkImageInfo::validRowBytes(size_t rowBytes) const {
  int bpp = bytesPerPixel();
  if (bpp == 0) return false;
  // Rows must hold a whole number of pixels. For 10 four-byte pixels, 44 is accepted, while 42 is
  // long enough but refused.
  return rowBytes >= minRowBytes64() && rowBytes % static_cast<size_t>(bpp) == 0;
}

// ---------------------------------------------------------------------------
// Pixel conversion

namespace skstub {

bool IsSupported(SkColorType ct) { return SkColorTypeBytesPerPixel(ct) != 0; }

// Reads one pixel as premultiplied floats from 0 to 1, whatever the layout. An unknown alpha type
// is treated as premultiplied.
PremulColor LoadPixel(SkColorType ct, SkAlphaType at, const uint8_t* p) {
  PremulColor c{0, 0, 0, 1};
  switch (ct) {
    case kAlpha_8_SkColorType:
      // Returns early since there is no colour to scale; the alpha type plays no part.
      return {0, 0, 0, p[0] / 255.0f};
    case kRGB_565_SkColorType: {
      uint16_t v;
      // Copied rather than read through a uint16_t pointer, because p need not be aligned for one.
      std::memcpy(&v, p, 2);
      return {((v >> 11) & 31) / 31.0f, ((v >> 5) & 63) / 63.0f, (v & 31) / 31.0f, 1};
    }
    case kARGB_4444_SkColorType: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      c = {((v >> 12) & 15) / 15.0f, ((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f};
      break;
    }
    case kRGBA_8888_SkColorType:
      c = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
      break;
    case kRGB_888x_SkColorType:
      // The fourth byte is ignored, as it carries no meaning in this layout.
      return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    case kBGRA_8888_SkColorType:
      c = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
      break;
    default:
      return {0, 0, 0, 0};
  }
  if (at == kOpaque_SkAlphaType) {
    // Stored alpha is overridden but the colour is left as it is, so an opaque pixel with a stray
    // alpha byte is not darkened.
    c.a = 1;
  } else if (at == kUnpremul_SkAlphaType) {
    c.r *= c.a;
    c.g *= c.a;
    c.b *= c.a;
  }
  return c;
}

// The reverse of LoadPixel: takes premultiplied floats and writes one pixel, clamping each channel
// as it is packed.
void StorePixel(SkColorType ct, SkAlphaType at, uint8_t* p, PremulColor c) {
  if (ct == kAlpha_8_SkColorType) {
    p[0] = To8(c.a);
    return;
  }
  // Alpha 0 cannot be divided by and alpha 1 needs no division, so in both cases the colour is
  // stored as it came.
  if (at == kUnpremul_SkAlphaType && c.a > 0 && c.a < 1) {
    c.r /= c.a;
    c.g /= c.a;
    c.b /= c.a;
  }
  // Must follow the division, which needs the real alpha. For an opaque destination nothing was
  // divided, so a translucent colour is stored as if drawn over black.
  if (at == kOpaque_SkAlphaType || SkColorTypeIsAlwaysOpaque(ct)) c.a = 1;
  switch (ct) {
    case kRGB_565_SkColorType: {
      // Red sits in the top five bits, so pure red packs to 31 << 11, or 0xF800.
      uint16_t v = static_cast<uint16_t>((ToN(c.r, 31) << 11) | (ToN(c.g, 63) << 5) | ToN(c.b, 31));
      std::memcpy(p, &v, 2);
      break;
    }
    case kARGB_4444_SkColorType: {
      uint16_t v =
          static_cast<uint16_t>((ToN(c.r, 15) << 12) | (ToN(c.g, 15) << 8) | (ToN(c.b, 15) << 4) | ToN(c.a, 15));
      std::memcpy(p, &v, 2);
      break;
    }
    case kRGBA_8888_SkColorType:
    case kRGB_888x_SkColorType:
      p[0] = To8(c.r);
      p[1] = To8(c.g);
      p[2] = To8(c.b);
      p[3] = ct == kRGB_888x_SkColorType ? 0xFF : To8(c.a);
      break;
    case kBGRA_8888_SkColorType:
      p[0] = To8(c.b);
      p[1] = To8(c.g);
      p[2] = To8(c.r);
      p[3] = To8(c.a);
      break;
    default:
      break;
  }
}

// Describes a cairo image surface's own memory without copying or taking a reference, so the
// surface must outlive the pixmap. Other surface kinds and formats give an empty pixmap, which
// readPixels refuses.
SkPixmap CairoPixmap(cairo_surface_t* surface) {
  if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return SkPixmap();
  cairo_format_t format = cairo_image_surface_get_format(surface);
  SkColorType ct;
  if (format == CAIRO_FORMAT_ARGB32) {
    // Cairo's ARGB32 is a native-endian 32-bit word, which puts blue first in memory on
    // little-endian machines. Its colours are premultiplied, hence the alpha type below.
    ct = kBGRA_8888_SkColorType;
  } else if (format == CAIRO_FORMAT_A8) {
    ct = kAlpha_8_SkColorType;
  } else {
    return SkPixmap();
  }
  return SkPixmap(SkImageInfo::Make(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), ct,
                                    kPremul_SkAlphaType),
                  cairo_image_surface_get_data(surface), static_cast<size_t>(cairo_image_surface_get_stride(surface)));
}

// Returns a new surface that the caller must destroy, or null. Alpha-only pixels stay A8; all else
// is converted to ARGB32.
cairo_surface_t* MakeCairoCopy(const SkPixmap& src) {
  if (!IsSupported(src.colorType()) || src.width() <= 0 || src.height() <= 0) return nullptr;
  cairo_format_t format = src.colorType() == kAlpha_8_SkColorType ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
  cairo_surface_t* surface = cairo_image_surface_create(format, src.width(), src.height());
  // Cairo reports failure through an error surface rather than a null pointer, so the status has
  // to be asked for.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may go on using stale contents.
  cairo_surface_flush(surface);
  if (!src.readPixels(CairoPixmap(surface), 0, 0)) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace skstub

// ---------------------------------------------------------------------------
// Rows between the 8888 layouts, on bytes

namespace {

bool Is8888(SkColorType ct) {
  return ct == kRGBA_8888_SkColorType || ct == kBGRA_8888_SkColorType || ct == kRGB_888x_SkColorType;
}

// What the conversion through premultiplied floats makes of one colour
// channel `v` with alpha `a`, tabulated from LoadPixel and StorePixel
// themselves so that the byte path gives the same bytes.
struct ChannelTables {
  // All three are indexed by alpha first, then channel value, and hold 65,536 bytes each.
  uint8_t premul[256][256];        // unpremultiplied in, premultiplied out
  uint8_t unpremul[256][256];      // premultiplied in, unpremultiplied out
  uint8_t unpremulBoth[256][256];  // unpremultiplied in and out
};

uint8_t Through(SkAlphaType from, SkAlphaType to, int v, int a) {
  // Red alone is enough to probe, because the three colour channels go through the same
  // arithmetic.
  const uint8_t in[4] = {static_cast<uint8_t>(v), 0, 0, static_cast<uint8_t>(a)};
  uint8_t out[4];
  skstub::StorePixel(kRGBA_8888_SkColorType, to, out, skstub::LoadPixel(kRGBA_8888_SkColorType, from, in));
  return out[0];
}

const ChannelTables& Tables() {
  // Built on the first call; C++ makes other threads wait for a static's initialisation. The
  // tables are never deleted, so they stay usable while the program shuts down.
  static const ChannelTables* tables = [] {
    auto* t = new ChannelTables;
    for (int a = 0; a < 256; ++a) {
      for (int v = 0; v < 256; ++v) {
        // For value 200 and alpha 128 this gives 100, while the table below turns 100 back into
        // 199: a round trip can lose a step.
        t->premul[a][v] = Through(kUnpremul_SkAlphaType, kPremul_SkAlphaType, v, a);
        t->unpremul[a][v] = Through(kPremul_SkAlphaType, kUnpremul_SkAlphaType, v, a);
        // Not simply the identity: at alpha 0 the colour is multiplied away, so each entry there
        // is 0.
        t->unpremulBoth[a][v] = Through(kUnpremul_SkAlphaType, kUnpremul_SkAlphaType, v, a);
      }
    }
    return t;
  }();
  return *tables;
}

// Converts `n` pixels between two 8888 layouts exactly as LoadPixel and
// StorePixel would, a byte at a time.
void ConvertRow8888(SkColorType sct, SkAlphaType sat, const uint8_t* s, SkColorType dct, SkAlphaType dat, uint8_t* d,
                    int n) {
  // Red and blue occupy bytes 0 and 2 in either order and green is always byte 1, so blue's place
  // is 2 minus red's.
  const int sr = sct == kBGRA_8888_SkColorType ? 2 : 0, sb = 2 - sr;
  const int dr = dct == kBGRA_8888_SkColorType ? 2 : 0, db = 2 - dr;
  // The source's alpha is 1 for opaque layouts; its colour is taken as
  // premultiplied unless the layout has alpha and says it is not.
  const bool sourceOpaque = sct == kRGB_888x_SkColorType || sat == kOpaque_SkAlphaType;
  const bool sourceUnpremul = !sourceOpaque && sat == kUnpremul_SkAlphaType;
  const bool destUnpremul = dat == kUnpremul_SkAlphaType;
  const bool destOpaque = dct == kRGB_888x_SkColorType || dat == kOpaque_SkAlphaType;
  // Left null when neither side is unpremultiplied; the colour bytes then need reordering at most.
  const uint8_t(*table)[256] = nullptr;
  if (sourceUnpremul && destUnpremul) {
    table = Tables().unpremulBoth;
  } else if (sourceUnpremul) {
    table = Tables().premul;
  } else if (destUnpremul) {
    table = Tables().unpremul;
  }
  for (int x = 0; x < n; ++x, s += 4, d += 4) {
    const uint8_t a = sourceOpaque ? 0xFF : s[3];
    uint8_t r = s[sr], g = s[1], b = s[sb];
    // StorePixel does not divide at alpha 0 or 1, so for a source that is not unpremultiplied
    // those bytes pass through and the lookup can be skipped.
    if (table != nullptr && !(destUnpremul && !sourceUnpremul && (a == 0 || a == 0xFF))) {
      r = table[a][r];
      g = table[a][g];
      b = table[a][b];
    }
    d[dr] = r;
    d[1] = g;
    d[db] = b;
    // Alpha is replaced only here, after the real value has chosen the table row.
    d[3] = destOpaque ? 0xFF : a;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// SkPixmap

bool SkPixmap::readPixels(const SkPixmap& dst, int srcX, int srcY) const {
  using skstub::IsSupported;
  // The copy succeeds if any part of the request overlaps these pixels. Destination pixels outside
  // the overlap are left untouched, so a caller wanting defined contents must clear them first.
  if (!IsSupported(colorType()) || !IsSupported(dst.colorType())) return false;
  if (fPixels == nullptr || dst.addr() == nullptr) return false;
  if (!fInfo.validRowBytes(fRowBytes) || !dst.info().validRowBytes(dst.rowBytes())) return false;
  // Without a known alpha type the colours cannot be interpreted, unless the layout has no alpha
  // at all.
  auto known = [](const SkImageInfo& info) {
    return info.alphaType() != kUnknown_SkAlphaType || SkColorTypeIsAlwaysOpaque(info.colorType());
  };
  if (!known(fInfo) || !known(dst.info())) return false;
  // The part of the requested rectangle that lies on these pixels.
  SkIRect area = SkIRect::MakeXYWH(srcX, srcY, dst.width(), dst.height());
  if (dst.width() <= 0 || dst.height() <= 0 || !area.intersect(bounds())) return false;
  // How far the clipped area lies inside the destination. With srcX = -3 the area starts at source
  // column 0 and dx is 3, so the first three destination columns are skipped.
  int dx = area.fLeft - srcX, dy = area.fTop - srcY;
  int sbpp = fInfo.bytesPerPixel(), dbpp = dst.info().bytesPerPixel();
  for (int y = area.fTop; y < area.fBottom; ++y) {
    const auto* s = static_cast<const uint8_t*>(addr(area.fLeft, y));
    // A const pixmap only fixes the description; the pixels it points at are still written.
    auto* d = static_cast<uint8_t*>(const_cast<void*>(dst.addr(dx, dy + (y - area.fTop))));
    if (colorType() == dst.colorType() && alphaType() == dst.alphaType()) {
      // Matching layouts keep their exact bytes, with no rounding. Only the pixels are copied, not
      // the row padding.
      std::memcpy(d, s, static_cast<size_t>(area.width()) * sbpp);
      continue;
    }
    if (Is8888(colorType()) && Is8888(dst.colorType())) {
      ConvertRow8888(colorType(), alphaType(), s, dst.colorType(), dst.alphaType(), d, area.width());
      continue;
    }
    // The slow path, reached when either side is not a four-byte layout.
    for (int x = 0; x < area.width(); ++x) {
      skstub::StorePixel(dst.colorType(), dst.alphaType(), d + x * dbpp,
                         skstub::LoadPixel(colorType(), alphaType(), s + x * sbpp));
    }
  }
  return true;
}

SkColor4f SkPixmap::getColor4f(int x, int y) const {
  if (fPixels == nullptr || !skstub::IsSupported(colorType()) || !bounds().contains(x, y)) return {0, 0, 0, 0};
  skstub::PremulColor c = skstub::LoadPixel(colorType(), alphaType(), static_cast<const uint8_t*>(addr(x, y)));
  // The result is unpremultiplied, under the same alpha limits as StorePixel. A position outside
  // the pixmap gives transparent black.
  if (c.a > 0 && c.a < 1) return {c.r / c.a, c.g / c.a, c.b / c.a, c.a};
  return {c.r, c.g, c.b, c.a};
}

bool SkPixmap::erase(const SkColor4f& color) const {
  if (fPixels == nullptr || !skstub::IsSupported(colorType()) || !fInfo.validRowBytes(fRowBytes)) return false;
  // The given colour is unpremultiplied, while StorePixel expects it multiplied by alpha.
  skstub::PremulColor c{color.fR * color.fA, color.fG * color.fA, color.fB * color.fA, color.fA};
  int bpp = fInfo.bytesPerPixel();
  for (int y = 0; y < height(); ++y) {
    auto* row = static_cast<uint8_t*>(const_cast<void*>(addr(0, y)));
    for (int x = 0; x < width(); ++x) skstub::StorePixel(colorType(), alphaType(), row + x * bpp, c);
  }
  return true;
}

// ---------------------------------------------------------------------------
// SkImage

class SkImagePriv {
 public:
  // The single place where images are constructed. It checks nothing, so each factory must have
  // validated the pixmap first.
  static sk_sp<SkImage> Make(const SkPixmap& pixmap, sk_sp<SkData> data, SkImage::ReleaseProc release, void* context) {
    return sk_sp<SkImage>(new SkImage(pixmap, std::move(data), release, context));
  }
};

// The pixmap only points at the pixels. Either data keeps them alive, or the caller does until
// release is called; both may be null for memory that simply outlives the image.
SkImage::SkImage(const SkPixmap& pixmap, sk_sp<SkData> data, ReleaseProc release, void* releaseContext)
    : fPixmap(pixmap),
      fData(std::move(data)),
      fRelease(release),
      fReleaseContext(releaseContext),
      fUniqueID(gNextImageID.fetch_add(1)) {}

SkImage::~SkImage() {
  // The surface goes first because it may point straight at the pixels that the release callback
  // is about to give back. fData is dropped after this body, when the members are destroyed.
  if (fCairo != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t*>(fCairo));
  if (fRelease != nullptr) fRelease(fPixmap.addr(), fReleaseContext);
}

void* SkImage::cairoSurface() const {
  // The lock covers the test and the creation, so two threads cannot each build a surface. The
  // image keeps ownership of what it returns; a caller needing it for longer has to take its own
  // cairo reference.
  std::lock_guard<std::mutex> lock(fCacheMutex);
  if (fCairo == nullptr) {
    bool direct = (colorType() == kBGRA_8888_SkColorType && alphaType() == kPremul_SkAlphaType) ||
                  colorType() == kAlpha_8_SkColorType;
    // Cairo wants strides that are multiples of 4 and passes them as int. An alpha-only image 10
    // pixels wide with packed rows has a stride of 10 and so takes the copying route.
    if (direct && fPixmap.rowBytes() % 4 == 0 && fPixmap.rowBytes() <= static_cast<size_t>(INT32_MAX)) {
      cairo_surface_t* s = cairo_image_surface_create_for_data(
          static_cast<unsigned char*>(fPixmap.writable_addr()),
          colorType() == kAlpha_8_SkColorType ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width(), height(),
          static_cast<int>(fPixmap.rowBytes()));
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        fCairo = s;
      } else {
        // Even an error surface is released; fCairo stays null, which leads on to the copy.
        cairo_surface_destroy(s);
      }
    }
    // If the copy fails too, null is returned and not remembered as a failure, so the next call
    // tries again.
    if (fCairo == nullptr) fCairo = skstub::MakeCairoCopy(fPixmap);
  }
  return fCairo;
}

bool SkImage::peekPixels(SkPixmap* pixmap) const {
  // Hands out a view, not a copy: it is valid only while the image and its pixels live.
  if (pixmap != nullptr) *pixmap = fPixmap;
  return true;
}

bool SkImage::readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY) const {
  // Arguments are not checked here; bad pointers, strides and layouts are refused by the pixmap's
  // own readPixels.
  return fPixmap.readPixels(SkPixmap(dstInfo, dstPixels, dstRowBytes), srcX, srcY);
}

bool SkImage::readPixels(const SkPixmap& dst, int srcX, int srcY) const { return fPixmap.readPixels(dst, srcX, srcY); }

sk_sp<SkShader> SkImage::makeShader(SkTileMode tmx, SkTileMode tmy, const SkSamplingOptions& sampling,
                                    const SkMatrix* localMatrix) const {
  // The shader receives its own reference, so it may outlive the caller's. A null matrix means the
  // identity.
  return SkShader::MakeImage(sk_ref_sp(this), tmx, tmy, sampling, localMatrix ? *localMatrix : SkMatrix());
}

// The context is ignored, and the pixels are copied even though they are already in memory.
sk_sp<SkImage> SkImage::makeRasterImage(GrDirectContext*) const { return SkImages::RasterFromPixmapCopy(fPixmap); }

sk_sp<SkImage> SkImage::makeSubset(GrDirectContext*, const SkIRect& subset) const {
  SkIRect area = subset;
  // Intersecting shrinks a rectangle that sticks out, so the comparison rejects a partial overlap
  // instead of quietly returning a smaller image.
  if (subset.isEmpty() || !area.intersect(bounds()) || area != subset) return nullptr;
  // Points into the parent's pixels and so must keep the parent's row length. The copy that
  // follows frees the result from the parent.
  SkPixmap part(fPixmap.info().makeWH(subset.width(), subset.height()), fPixmap.addr(subset.fLeft, subset.fTop),
                fPixmap.rowBytes());
  return SkImages::RasterFromPixmapCopy(part);
}

namespace SkImages {

// Borrows the caller's pixels. If null is returned, the release callback has not been and will not
// be called, so the memory is still the caller's to free; otherwise it runs when the image is
// destroyed.
sk_sp<SkImage> RasterFromPixmap(const SkPixmap& pixmap, RasterReleaseProc release, void* releaseContext) {
  const SkImageInfo& info = pixmap.info();
  if (pixmap.addr() == nullptr || info.isEmpty() || !skstub::IsSupported(info.colorType()) ||
      !info.validRowBytes(pixmap.rowBytes()) ||
      (info.alphaType() == kUnknown_SkAlphaType && !SkColorTypeIsAlwaysOpaque(info.colorType()))) {
    return nullptr;
  }
  return SkImagePriv::Make(pixmap, nullptr, release, releaseContext);
}

sk_sp<SkImage> RasterFromPixmapCopy(const SkPixmap& pixmap) {
  const SkImageInfo& info = pixmap.info();
  if (pixmap.addr() == nullptr || info.isEmpty() || !skstub::IsSupported(info.colorType())) return nullptr;
  // The copy is packed, dropping any padding in the source; 0 here means the row is too long.
  size_t rowBytes = info.minRowBytes();
  size_t size = info.computeByteSize(rowBytes);
  if (rowBytes == 0 || size == std::numeric_limits<size_t>::max()) return nullptr;
  sk_sp<SkData> data = SkData::MakeUninitialized(size);
  if (!data) return nullptr;
  SkPixmap copy(info, data->writable_data(), rowBytes);
  // Also performs the checks left out above, refusing a bad source stride or an unknown alpha
  // type.
  if (!pixmap.readPixels(copy, 0, 0)) return nullptr;
  // Moving the data hands over the reference, not the bytes, so the address held by copy remains
  // valid.
  return SkImagePriv::Make(copy, std::move(data), nullptr, nullptr);
}

// Shares the block without copying, so its contents must not change while the image is in use. The
// block may end right after the last pixel, without that row's padding.
sk_sp<SkImage> RasterFromData(const SkImageInfo& info, sk_sp<SkData> pixels, size_t rowBytes) {
  if (!pixels || info.isEmpty() || !skstub::IsSupported(info.colorType()) || !info.validRowBytes(rowBytes) ||
      info.computeByteSize(rowBytes) > pixels->size()) {
    return nullptr;
  }
  // The address has to be taken before the move below empties the pointer.
  SkPixmap pixmap(info, pixels->data(), rowBytes);
  return SkImagePriv::Make(pixmap, std::move(pixels), nullptr, nullptr);
}

// Decodes a PNG in full right here, so the encoded data is no longer needed afterwards. Any
// failure gives null.
sk_sp<SkImage> DeferredFromEncodedData(sk_sp<SkData> encoded) {
  // A PNG signature alone takes 8 bytes.
  if (!encoded || encoded->size() < 8) return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  // Libpng's simplified interface requires a zeroed structure with the version filled in before
  // reading begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, encoded->data(), encoded->size())) {
    png_image_free(&image);
    return nullptr;
  }
  // Images larger than 16384 pixels on a side are refused before anything
  // is allocated for them.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return nullptr;
  }
  // Must come after the header is read, which sets the file's own format. Overwriting it makes
  // libpng convert palettes, greyscale and 16-bit samples to four bytes per pixel, with
  // unpremultiplied alpha.
  image.format = PNG_FORMAT_RGBA;
  SkImageInfo info = SkImageInfo::Make(static_cast<int>(image.width), static_cast<int>(image.height),
                                       kRGBA_8888_SkColorType, kUnpremul_SkAlphaType);
  size_t rowBytes = info.minRowBytes();
  // With sides of at most 16384, a row takes up to 65,536 bytes and the image up to 1 GiB, so
  // neither size can hit its overflow mark.
  sk_sp<SkData> pixels = SkData::MakeUninitialized(info.computeByteSize(rowBytes));
  if (!pixels ||
      !png_image_finish_read(&image, nullptr, pixels->writable_data(), static_cast<png_int_32>(rowBytes), nullptr)) {
    // Needed above all when the allocation failed, since finish_read, which releases the decoder's
    // state itself, was then never reached.
    png_image_free(&image);
    return nullptr;
  }
  return RasterFromData(info, std::move(pixels), rowBytes);
}

}  // namespace SkImages
