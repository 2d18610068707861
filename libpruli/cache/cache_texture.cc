// Texture formats: row geometry, format mapping, pixel conversion,
// dithering to 5-6-5 and the two run-length encodings.
#include "cache/cache_texture.h"

#include "cache/cache_internal.h"

using namespace cache_detail;

namespace {

// Converts cached images between pixel formats and can then run-length encode the result.
// convert_texture drives the work: it settles premultiplication and row sizes, dithers 32-bit
// pixels bound for 5-6-5, then passes each pixel through get_buffer_color and set_buffer_color as
// a 0xAABBGGRR value. A layout table tells the writer where the channels go, while alpha-only
// formats take a path of their own. Both encoders work inside the destination buffer, on a tightly
// packed copy placed behind the converted rows.
enum Channel { kR = 0, kG = 1, kB = 2, kA = 3 };

struct Field {
  int8_t channel;  // -1: none
  uint8_t shift;
  uint8_t bits;
};

struct Layout {
  uint32_t base;
  bool threshold_alpha;  // no alpha or a 1-bit alpha
  Field fields[4];
};

// The packed (16 and 24-bit, and byte-ordered 24 and 32-bit) formats as
// fields of the little-endian pixel value.
const Layout kLayouts[] = {
    {0x100565, true, {{kR, 0, 5}, {kG, 5, 6}, {kB, 11, 5}, {-1, 0, 0}}},
    {0x104444, false, {{kR, 0, 4}, {kG, 4, 4}, {kB, 8, 4}, {kA, 12, 4}}},
    {0x105551, true, {{kR, 0, 5}, {kG, 5, 5}, {kB, 10, 5}, {kA, 15, 1}}},
    {0x180888, true, {{kR, 0, 8}, {kG, 8, 8}, {kB, 16, 8}, {-1, 0, 0}}},
    {0x208888, false, {{kR, 0, 8}, {kG, 8, 8}, {kB, 16, 8}, {kA, 24, 8}}},
    {0x1100565, true, {{kB, 0, 5}, {kG, 5, 6}, {kR, 11, 5}, {-1, 0, 0}}},
    {0x1104444, false, {{kB, 0, 4}, {kG, 4, 4}, {kR, 8, 4}, {kA, 12, 4}}},
    {0x1105551, true, {{kB, 0, 5}, {kG, 5, 5}, {kR, 10, 5}, {kA, 15, 1}}},
    {0x1180888, true, {{kB, 0, 8}, {kG, 8, 8}, {kR, 16, 8}, {-1, 0, 0}}},
    {0x1208888, false, {{kB, 0, 8}, {kG, 8, 8}, {kR, 16, 8}, {kA, 24, 8}}},
    {0x2101555, true, {{kA, 0, 1}, {kB, 1, 5}, {kG, 6, 5}, {kR, 11, 5}}},
    {0x2104444, false, {{kA, 0, 4}, {kB, 4, 4}, {kG, 8, 4}, {kR, 12, 4}}},
    {0x2186666, false, {{kA, 0, 6}, {kB, 6, 6}, {kG, 12, 6}, {kR, 18, 6}}},
    {0x2208888, false, {{kA, 0, 8}, {kB, 8, 8}, {kG, 16, 8}, {kR, 24, 8}}},
};

// Compares for equality, so compression and premultiplied bits must be stripped first. Alpha-only
// and unknown codes give null.
const Layout* LayoutOf(uint32_t base) {
  for (const auto& l : kLayouts) {
    if (l.base == base) return &l;
  }
  return nullptr;
}

bool IsAlphaOnly(uint32_t base) { return base == 0x10001 || base == 0x20002 || base == 0x40004 || base == 0x80008; }
bool IsTexture(uint32_t base) { return IsAlphaOnly(base) || LayoutOf(base) != nullptr; }
int BitsPerPixel(uint32_t format) { return static_cast<int>((format >> 16) & 0xFF); }

// Luminance times 10000 (weights 0.2126, 0.7152, 0.0722), exact.
uint32_t Luma10000(uint32_t r, uint32_t g, uint32_t b) { return 2126 * r + 7152 * g + 722 * b; }

// Finds the byte holding a pixel. Below 8 bits per pixel the division rounds down: x = 5 at 2 bits
// gives 10 / 8 = byte 1, and the caller picks the bits.
uint8_t* PixelAt(void* base, int x, int y, int row_bytes, int bpp) {
  return static_cast<uint8_t*>(base) + static_cast<int64_t>(y) * row_bytes + static_cast<int64_t>(x) * bpp / 8;
}

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// A pixel of the packed sequence behind the converted data.
struct Packed {
  const uint8_t* data;
  int bytes;  // per pixel (8, 16, 24, 32-bit)
  bool Same(int64_t a, int64_t b) const { return pruli_memcmp(data + a * bytes, data + b * bytes, bytes) == 0; }
};

// Reads 1, 2 or 4-bit pixels, the first one in the lowest bits, as set_buffer_color writes them.
// With 2 bits, Get(5) shifts byte 1 right by 2.
struct SubPacked {
  const uint8_t* data;
  int bits;
  int Get(int64_t j) const {
    int per = 8 / bits;
    return (data[j / per] >> (bits * (j % per))) & ((1 << bits) - 1);
  }
};

}  // namespace

extern "C" {

// Uncompressed rows are rounded up to a multiple of 4 bytes: five 24-bit pixels need 15 and get
// 16, while a compressed format keeps 15. padding counts pixels, and each output pointer may be
// null.
int get_texture_buffer_size(uint32_t format, int padding, int width, int height, int* out_row_pixels, int* out_rows,
                            int* out_row_bytes) {
  int64_t row_pixels = static_cast<int64_t>(padding) + width;
  int64_t row_bytes = (row_pixels * BitsPerPixel(format) + 7) / 8;
  if ((format & kTextureCompressionMask) == 0) row_bytes = (row_bytes + 3) & ~3LL;
  if (out_row_pixels != nullptr) *out_row_pixels = static_cast<int>(row_pixels);
  if (out_rows != nullptr) *out_rows = height;
  if (out_row_bytes != nullptr) *out_row_bytes = static_cast<int>(row_bytes);
  return 0;
}

// For the listed formats this is the size of 16 pixels, such as 16 * 4 bits = 8 bytes. Others,
// even 16-bit ones like 0x105551, get 4.
int get_texture_16_pixels_alignment_in_bytes(uint32_t format) {
  switch (format & kTextureBaseMask & ~kTextureCompressionMask) {
    case 0x40004:
      return 8;
    case 0x80008:
      return 16;
    case 0x100565:
    case 0x104444:
    case 0x1100565:
    case 0x1104444:
    case 0x2104444:
      return 32;
    case 0x208888:
    case 0x1208888:
      return 64;
    default:
      return 4;
  }
}

// Gives a size only for formats without bits per pixel, namely the file length plus 8. A pixel
// format or an empty file yields 0.
int get_texture_buffer_max_size(gluecontext* ctx, const cachefile* file, uint32_t format) {
  (void)ctx;
  if (BitsPerPixel(format) != 0) return 0;
  int32_t length = get_cache_length(file);
  return length > 0 ? length + 8 : 0;
}

uint32_t map_file_format(cachecontext* cache, uint32_t format) {
  gluecontext* ctx = get_cache_engine(cache);
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid), 0;
  bool own = glueIsEnabled(ctx, kGlueFeatureGpuFormats) != 0;
  bool peer = !own && glueIsEnabled(ctx, kGlueFeaturePeerFormats) != 0;
  // With neither feature on, only bit 31 is cleared and the compression bits survive; the mapping
  // below drops them.
  if (!own && !peer) return format & 0x7FFFFFFFu;
  uint32_t premultiplied = format & kTexturePremultiplied;
  uint32_t base = format & 0x0FFFFFFFu;
  // Zero entries in from are fillers that the lookup skips. The own column wins when both features
  // are on. With the peer column 0x40180888 becomes 0x100565, and the premultiplied bit put back
  // makes it 0x40100565.
  struct Row {
    uint32_t from[3];
    uint32_t own, peer;
  } static const kMap[] = {
      {{0x10001, 0x20002, 0x40004}, 0x80008, 0x40004},         {{0x80008, 0, 0}, 0x80008, 0x80008},
      {{0x100565, 0x1100565, 0}, 0x1100565, 0x100565},         {{0x104444, 0x1104444, 0x2104444}, 0x2104444, 0x104444},
      {{0x105551, 0x1105551, 0x2101555}, 0x2101555, 0x105551}, {{0x180888, 0x1180888, 0}, 0x180888, 0x100565},
      {{0x208888, 0x1208888, 0x2208888}, 0x208888, 0x208888},  {{0x2186666, 0, 0}, 0x2186666, 0x2186666},
  };
  for (const auto& row : kMap) {
    for (uint32_t from : row.from) {
      if (from != 0 && from == base) return (own ? row.own : row.peer) | premultiplied;
    }
  }
  return base | premultiplied;
}

// Reads the three source formats that convert_texture admits. For another base the error code
// comes back in place of a colour and cannot be told from one, so check the format first.
uint32_t get_buffer_color(const void* source, uint32_t base, int x, int y, int row_bytes, int premultiply) {
  const uint8_t* p = PixelAt(const_cast<void*>(source), x, y, row_bytes, BitsPerPixel(base));
  uint32_t r, g, b, a;
  switch (base) {
    case 0x80008:
      a = p[0];
      r = g = b = premultiply ? a : 255;
      break;
    case 0x180888:
      r = p[0], g = p[1], b = p[2], a = 255;
      break;
    case 0x208888:
      r = p[0], g = p[1], b = p[2], a = p[3];
      if (premultiply) {
        // Multiplying by 0x8081 and shifting by 23 divides products up to 255 * 255 by 255
        // exactly, rounding down, without leaving 32 bits. 128 at alpha 128 gives 16384 / 255 =
        // 64.
        r = (r * a * 0x8081u) >> 23;
        g = (g * a * 0x8081u) >> 23;
        b = (b * a * 0x8081u) >> 23;
      }
      break;
    default:
      PRULI_REPORT(kPruliInvalid);
      return kPruliInvalid;
  }
  return r | g << 8 | b << 16 | a << 24;
}

// Picks the nearer of two neighbouring levels, judged by the 8-bit value each expands to, and
// returns it left-aligned in 8 bits. With 5 bits, 4 is equally far from 0 and 8 and the tie goes
// up to 8. The top level has no upper neighbour, so 255 gives 248.
int round_color_component(int value, int bits) {
  if (bits <= 0 || bits > 8) return value;
  int d = value >> (8 - bits);
  int max = (1 << bits) - 1;
  if (d < max) {
    int low = d * 255 / max - value, high = (d + 1) * 255 / max - value;
    if (low < 0) low = -low;
    if (high < 0) high = -high;
    if (!(low < high)) d++;
  }
  return (d << (8 - bits)) & 0xFF;
}

int set_buffer_color(void* destination, uint32_t base, int x, int y, int row_bytes, uint32_t color, int premultiply) {
  uint32_t c[4] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24};
  // Fully transparent pixels become identical whatever colour they had, so the encoders can join
  // them into runs.
  if (c[kA] == 0) c[kR] = c[kG] = c[kB] = 0;
  int bpp = BitsPerPixel(base);
  uint8_t* p = PixelAt(destination, x, y, row_bytes, bpp);
  if (IsAlphaOnly(base)) {
    // Alpha-only formats store brightness scaled by alpha: white at alpha 128 gives 2550000 * 128
    // / 2550000 = 128. With premultiply set, the A8 branch leaves out the alpha, which the colour
    // already contains.
    uint64_t luma = Luma10000(c[kR], c[kG], c[kB]);
    if (base == 0x80008) {
      *p = static_cast<uint8_t>(premultiply ? luma / 10000 : luma * c[kA] / (10000u * 255u));
      return 0;
    }
    auto value = static_cast<uint32_t>(luma * c[kA] / (10000u * 255u));
    // The level is cut, not rounded, so in a 1-bit format grey 127 becomes 0 and 128 becomes 1.
    // The mask keeps the neighbours that share the byte.
    uint32_t level = value >> (8 - bpp);
    int shift = bpp * (x % (8 / bpp));
    uint32_t mask = ((1u << bpp) - 1) << shift;
    *p = static_cast<uint8_t>((*p & ~mask) | ((level << shift) & mask));
    return 0;
  }
  const Layout* layout = LayoutOf(base);
  if (layout == nullptr) return kPruliInvalid;
  // Alpha below 128 turns the whole pixel to zero, which is black where no alpha is stored; from
  // 128 up it counts as opaque.
  if (layout->threshold_alpha) {
    if (c[kA] < 128) {
      c[kR] = c[kG] = c[kB] = c[kA] = 0;
    } else {
      c[kA] = 255;
    }
  }
  uint32_t value = 0;
  for (const Field& f : layout->fields) {
    if (f.channel < 0) continue;
    uint32_t v = c[f.channel];
    // Shifts the left-aligned level down to its field width. Full blue in 5 bits is 248, then 31,
    // landing at 0x001F in 0x1100565 and at 0xF800 in 0x100565.
    if (f.bits < 8) v = static_cast<uint32_t>(round_color_component(static_cast<int>(v), f.bits)) >> (8 - f.bits);
    value |= v << f.shift;
  }
  for (int i = 0; i < bpp / 8; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
  return 0;
}

// Spreads each pixel's rounding error over its neighbours in a float copy, then writes red, green
// and blue back into pixels. Alpha stays as it was. Expects 4 bytes per pixel.
int dither_texture(gluecontext* ctx, void* pixels, int width, int height, int row_bytes) {
  if (pixels == nullptr || width <= 0 || height <= 0) return 0;
  int64_t count = static_cast<int64_t>(width) * height * 4;
  if (count * static_cast<int64_t>(sizeof(float)) > 0x7FFFFFFF) return PRULI_REPORT(kPruliNoMemory);
  auto* work = static_cast<float*>(glueAllocMemory(ctx, kCacheMemTable, static_cast<int>(count * sizeof(float))));
  if (work == nullptr) return PRULI_REPORT(kPruliNoMemory);
  auto* bytes = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      for (int k = 0; k < 4; k++)
        work[(static_cast<int64_t>(y) * width + x) * 4 + k] = bytes[y * row_bytes + x * 4 + k];
    }
  }
  // The weights add up to 48, the divisor below, so away from the edges the whole error is passed
  // on. The taps point at pixels not yet visited, hence the scan must run left to right and top to
  // bottom.
  struct Tap {
    int dx, dy, w;
  } static const kTaps[] = {{1, 0, 7}, {2, 0, 5},  {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5},
                            {2, 1, 3}, {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5},  {1, 2, 3}, {2, 2, 1}};
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      float* px = &work[(static_cast<int64_t>(y) * width + x) * 4];
      for (int k = 0; k < 3; k++) {
        float v = px[k];
        // Errors received earlier can push a value outside 0 to 255, so it is clamped before a
        // level is chosen. Red 255 becomes 248, leaves an error of 7, and the right neighbour
        // gains 7 * 7 / 48, about 1.02.
        int rounded = v >= 0 ? static_cast<int>(v + 0.5f) : -static_cast<int>(-v + 0.5f);
        if (rounded < 0) rounded = 0;
        if (rounded > 255) rounded = 255;
        int q = round_color_component(rounded, k == 1 ? 6 : 5);
        px[k] = static_cast<float>(q);
        float e = static_cast<float>(rounded - q);
        for (const Tap& t : kTaps) {
          int nx = x + t.dx, ny = y + t.dy;
          if (nx < 0 || nx >= width || ny >= height) continue;
          work[(static_cast<int64_t>(ny) * width + nx) * 4 + k] += e * static_cast<float>(t.w) / 48.0f;
        }
      }
    }
  }
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const float* px = &work[(static_cast<int64_t>(y) * width + x) * 4];
      for (int k = 0; k < 3; k++) bytes[y * row_bytes + x * 4 + k] = static_cast<uint8_t>(px[k]);
    }
  }
  glueFreeMemory(ctx, work);
  return 0;
}

// Encodes whole-byte pixels in place and returns the encoded length. The rows are first copied
// without padding to buffer + size, so the buffer needs width * height * p bytes beyond size. In
// that copy a run can continue into the next row.
int compress_texture(void* buffer, int width, int height, int row_bytes, int size, int bits_per_pixel, int alignment) {
  if (buffer == nullptr || bits_per_pixel <= 0 || bits_per_pixel % 8 != 0) return PRULI_REPORT(kPruliInvalid);
  if (alignment != 0 && !IsPowerOfTwo(alignment)) return PRULI_REPORT(kPruliInvalid);
  if (width <= 0 || height <= 0) return 0;
  int p = bits_per_pixel / 8;
  auto* out = static_cast<uint8_t*>(buffer);
  uint8_t* packed = out + size;
  for (int y = 0; y < height; y++) {
    pruli_memmove(packed + static_cast<int64_t>(y) * width * p, out + static_cast<int64_t>(y) * row_bytes, width * p);
  }
  Packed px{packed, p};
  const int64_t n = static_cast<int64_t>(width) * height;
  int64_t o = 0;
  for (int64_t i = 0; i < n;) {
    int64_t run = 1;
    while (i + run < n && run < 126 && px.Same(i, i + run)) run++;
    if (run >= 4) {
      out[o++] = static_cast<uint8_t>(0x80 | run);
      pruli_memmove(out + o, packed + i * p, p);
      o += p;
      i += run;
      continue;
    }
    // Zeros, which a decoder skips, are added until the pixels after the header start at an
    // aligned offset. With alignment 4 and o = 5 they fill 5 and 6, the header goes to 7 and the
    // pixels to 8.
    if (alignment != 0) {
      while ((o + 1) % alignment != 0) out[o++] = 0;
    }
    int64_t header = o++;
    int64_t limit = width + 1 - ((i + 1) % width);
    if (limit > 126) limit = 126;
    pruli_memmove(out + o, packed + i * p, p);
    o += p;
    int64_t count = 1;
    i++;
    while (count < limit && i < n) {
      // The literal ends where four equal pixels begin, since the outer loop makes a run of those.
      // Near the cap of 126 or the end of the data fewer pixels are compared.
      int64_t look = count > 121 ? 126 - count : 4;
      if (look > n - i) look = n - i;
      bool same = look > 1;
      for (int64_t k = 1; same && k < look; k++) same = px.Same(i, i + k);
      if (same) break;  // a run starts here
      pruli_memmove(out + o, packed + i * p, p);
      o += p;
      count++;
      i++;
    }
    // A lone literal is written as a run of one, which is just as long and decodes to the same
    // pixel.
    out[header] = static_cast<uint8_t>(count == 1 ? 0x81 : count);
  }
  return static_cast<int>(o);
}

// Uses the same in-place scheme as compress_texture for sub-byte pixels. Rows in the packed copy
// need not start on a byte: at width 37 and 2 bits, row 1 begins in byte 9 at bit 2.
int compress_texture_a2_a4(void* buffer, int width, int height, int row_bytes, int size, int bits, int alignment) {
  if (buffer == nullptr || (bits != 1 && bits != 2 && bits != 4)) return PRULI_REPORT(kPruliInvalid);
  if (alignment != 0 && !IsPowerOfTwo(alignment)) return PRULI_REPORT(kPruliInvalid);
  if (width <= 0 || height <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint8_t* packed = out + size;
  const int per = 8 / bits;
  const int64_t n = static_cast<int64_t>(width) * height;
  pruli_memset(packed, 0, static_cast<int>((n + per - 1) / per));
  for (int y = 0; y < height; y++) {
    SubPacked row{out + static_cast<int64_t>(y) * row_bytes, bits};
    for (int x = 0; x < width; x++) {
      int64_t j = static_cast<int64_t>(y) * width + x;
      packed[j / per] = static_cast<uint8_t>(packed[j / per] | row.Get(x) << (bits * (j % per)));
    }
  }
  SubPacked px{packed, bits};
  int64_t o = 0;
  // Long runs are split, 130 equal pixels into 126 and 4. The pixel value takes up a whole byte.
  auto write_run = [&](int64_t m, int64_t length) {
    while (length > 0) {
      int64_t take = length < 126 ? length : 126;
      out[o++] = static_cast<uint8_t>(0x80 | take);
      out[o++] = static_cast<uint8_t>(px.Get(m));
      length -= take;
    }
  };
  // Literals also stop at row ends: with width 37, pixels 30 to 49 go out as groups of 7 and 13.
  // Each group starts on a fresh byte.
  auto write_literals = [&](int64_t m, int64_t end) {
    while (m < end) {
      int64_t row_end = (m / width + 1) * width;
      int64_t take = end - m;
      if (take > 126) take = 126;
      if (m + take > row_end) take = row_end - m;
      if (alignment != 0) {
        while ((o + 1) % alignment != 0) out[o++] = 0;
      }
      out[o++] = static_cast<uint8_t>(take);
      int64_t bytes = (take * bits + 7) / 8;
      pruli_memset(out + o, 0, static_cast<int>(bytes));
      for (int64_t k = 0; k < take; k++) {
        out[o + k / per] = static_cast<uint8_t>(out[o + k / per] | px.Get(m + k) << (bits * (k % per)));
      }
      o += bytes;
      m += take;
    }
  };
  // m is the first unwritten pixel and stretch the start of the current equal series. The scan
  // stops when a series of four or more ends; literals before it are written first, and the next
  // pass finds the series at m. A mixed tail goes out as literals even if its last pixels are
  // equal.
  for (int64_t m = 0; m < n;) {
    int64_t stretch = m;
    int64_t k = m + 1;
    bool stopped = false;
    for (; k < n; k++) {
      if (px.Get(k) == px.Get(k - 1)) continue;
      if (k - stretch >= 4) {
        stopped = true;
        break;
      }
      stretch = k;
    }
    if (stopped) {
      if (stretch == m) {
        write_run(m, k - m);
        m = k;
      } else {
        write_literals(m, stretch);
        m = stretch;
      }
    } else if (stretch == m) {
      write_run(m, n - m);
      m = n;
    } else {
      write_literals(m, n);
      m = n;
    }
  }
  return static_cast<int>(o);
}

// Leaves 0 in out_size on failure. A compressed result is first written as plain rows and then
// encoded there, so destination must hold those rows plus the encoder's packed copy.
int convert_texture(cachecontext* cache, const cachefile* file, uint32_t destination_format, int row_alignment,
                    void* destination, int32_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  gluecontext* ctx = get_cache_engine(cache);
  if (ctx == nullptr || file == nullptr || out_size == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* source = get_cache_buffer(file);
  uint32_t source_format = get_cache_format(file);
  int premultiply = 0;
  if (glueIsEnabled(ctx, kGlueFeaturePremultiplyAlpha) != 0 || (destination_format & kTexturePremultiplied) != 0) {
    // Data that is already premultiplied is not multiplied again, which would darken it.
    premultiply = (source_format & kTexturePremultiplied) == 0;
  } else if ((source_format & kTexturePremultiplied) != 0) {
    return PRULI_REPORT(kPruliInvalid);  // premultiplied data is never turned back
  }
  int width = get_cache_width(file), height = get_cache_height(file);
  int padding = static_cast<int>(get_cache_padding(file));
  int source_row = 0, destination_row = 0;
  get_texture_buffer_size(source_format, padding, width, height, nullptr, nullptr, &source_row);
  get_texture_buffer_size(destination_format, 0, width, height, nullptr, nullptr, &destination_row);
  if (row_alignment <= 0) return PRULI_REPORT(kPruliInvalid);
  destination_row = (destination_row + row_alignment - 1) / row_alignment * row_alignment;
  if (source == nullptr || destination == nullptr || (reinterpret_cast<uintptr_t>(source) & 3u) != 0 ||
      (reinterpret_cast<uintptr_t>(destination) & 3u) != 0 || (source_row & 3) != 0 || (destination_row & 3) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  uint32_t source_base = source_format & kTextureBaseMask & ~kTextureCompressionMask;
  uint32_t destination_base = destination_format & kTextureBaseMask & ~kTextureCompressionMask;
  // Codes below 0x80008 are handled as whole files: the four listed types are copied byte for
  // byte, the rest refused.
  if (source_base < 0x80008) {
    if (source_base != kCacheTypeText && source_base != kCacheTypeBinary && source_base != kCacheTypeFont &&
        source_base != kCacheTypeLottie) {
      return kPruliInvalid;
    }
    int32_t length = get_cache_length(file);
    pruli_memcpy(destination, source, length);
    *out_size = length;
    return 0;
  }
  if ((source_base != 0x80008 && source_base != 0x180888 && source_base != 0x208888) || !IsTexture(destination_base)) {
    return kPruliInvalid;
  }
  if (source_base == 0x208888 && (destination_base == 0x100565 || destination_base == 0x1100565)) {
    dither_texture(ctx, source, width, height, source_row);
  }
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32_t color = get_buffer_color(source, source_base, x, y, source_row, premultiply);
      int result = set_buffer_color(destination, destination_base, x, y, destination_row, color, premultiply);
      if (result != 0) return result;
    }
  }
  int32_t size = height * destination_row;
  if ((destination_format & kTextureCompressionMask) == kTextureCompressed &&
      (source_format & kTextureCompressionMask) == 0) {
    int bits = BitsPerPixel(destination_format);
    int compressed =
        destination_base == 0x40004 || destination_base == 0x20002
            ? compress_texture_a2_a4(destination, width, height, destination_row, size, bits, row_alignment)
            : compress_texture(destination, width, height, destination_row, size, bits, row_alignment);
    if (compressed <= 0 && size > 0) return kPruliInvalid;
    size = compressed;
  }
  *out_size = size;
  return 0;
}

}  // extern "C"
