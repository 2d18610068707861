// Loaders of texts, binaries, fonts, BMP images, Lottie animations and
// stored timed files.
#include "cache/cache_loaders.h"

#include "cache/cache_internal.h"
#include "cache/cache_texture.h"
#include "cache/cache_timed.h"

using namespace cache_detail;

namespace {

// Reads a source into a buffer, reused where it fits, and reports the result through the same
// cache_load, with 0 for success. Fonts and stored timed files go through the binary reader first:
// a font then just changes the format, while a timed file is unpacked from a temporary raw copy.
// BMP rows are read into the tail of their final buffer and expanded in place. Lottie text goes to
// the cache's parser, whose result is copied and handed back. Texts and binaries get a trailing
// NUL that `length` does not count.
constexpr int kBmpHeaderSize = 54;
constexpr int kBmpDataOffsetAt = 10;
constexpr int kBmpWidthAt = 18;
constexpr int kBmpHeightAt = 22;
constexpr int kBmpBitsAt = 28;
constexpr int32_t kMaxDimension = 0x7FFF;  // a record's width and height are 16-bit

gluecontext* Engine(const cache_load* load) { return get_cache_engine(load->cache); }

// Buffer and capacity go by address so that they change together. The old bytes are lost, which is
// why load_cache_binary switches to glueReallocMemory once it has read data.
bool Grow(cache_load* load, int kind, int32_t size) {
  return GrowBuffer(Engine(load), kind, &load->buffer, &load->allocated, size);
}

// Assembles the value low byte first, so the machine's byte order and the alignment of `p` do not
// matter. The shifts are unsigned to keep a high top byte from overflowing: FE FF FF FF gives -2,
// the height of a top-down BMP of two rows.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// Copies a memory source into a buffer of at least `minimum` bytes plus a
// trailing NUL.
int CopyBlock(cache_load* load, int kind, int32_t size) {
  if (size < 0) return PRULI_REPORT(kPruliInvalid);
  if (!Grow(load, kind, size + 1)) return PRULI_REPORT(kPruliNoMemory);
  pruli_memcpy(load->buffer, load->source, size);
  static_cast<uint8_t*>(load->buffer)[size] = 0;
  load->length = size;
  return 0;
}

// A source the decoder refuses, with its reason.
int Refuse(cache_load* load, const char* reason) {
  // Nothing is logged here: the reason travels in the cache_load to the caller, which knows the
  // file's name.
  set_cache_load_reason(load, reason);
  return kPruliInvalid;
}

}  // namespace

extern "C" {

int load_cache_text(cache_load* load) {
  if (load == nullptr) return PRULI_REPORT(kPruliInvalid);
  load->format = kCacheTypeText;
  load->width = load->height = 0;
  if (load->kind == kCacheSourceMemory) {
    // The host's text ends at its NUL, and never past the block.
    const char* text = static_cast<const char*>(load->source);
    // A positive length bounds the search: the five bytes "ab", NUL, "cd" give a text of length 2,
    // and a block without a NUL gives its whole length. With a length of 0 the block must end in a
    // NUL.
    return CopyBlock(load, kCacheMemText, load->length > 0 ? pruli_strnlen(text, load->length) : pruli_strlen(text));
  }
  if (load->kind != kCacheSourceFile) return PRULI_REPORT(kPruliInvalid);
  auto* file = static_cast<vfs_file*>(load->source);
  long size = vfs_file_size(file);
  // The largest 32-bit size is refused too, because size + 1 must still fit an int32_t.
  if (size < 0 || size >= 0x7FFFFFFF) return PRULI_REPORT(kPruliInvalid);
  // Equality is too small because of the NUL: a 100-byte file needs a buffer of 101 bytes.
  if (load->buffer == nullptr || load->allocated <= size) {
    if (!Grow(load, kCacheMemText, static_cast<int32_t>(size) + 1)) return PRULI_REPORT(kPruliNoMemory);
  }
  int read = size > 0 ? read_vfs_file(load->buffer, 1, static_cast<int>(size), file) : 0;
  load->reads++;
  // The size was taken beforehand, so after a short read the rest of the buffer would be stale
  // bytes counted as text.
  if (read != size) return PRULI_REPORT(kPruliInvalid);
  static_cast<uint8_t*>(load->buffer)[size] = 0;
  load->length = static_cast<int32_t>(size);
  return 0;
}

// A memory block is copied whole; a file is read in requests until one comes back short, so its
// size is never asked for.
int load_cache_binary(cache_load* load) {
  if (load == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Room for one whole step and the NUL: a file of fewer than 8000 bytes is
  // read with one request.
  if (load->buffer == nullptr || load->allocated < kCacheBinaryStep + 1) {
    if (!Grow(load, kCacheMemBinary, kCacheBinaryStep + 1)) return PRULI_REPORT(kPruliNoMemory);
  }
  load->format = kCacheTypeBinary;
  load->width = load->height = 0;
  if (load->kind == kCacheSourceMemory) {
    if (load->length < 0) return PRULI_REPORT(kPruliInvalid);
    if (load->allocated <= load->length && !Grow(load, kCacheMemBinary, load->length + 1)) {
      return PRULI_REPORT(kPruliNoMemory);
    }
    pruli_memcpy(load->buffer, load->source, load->length);
    static_cast<uint8_t*>(load->buffer)[load->length] = 0;
    return 0;
  }
  if (load->kind != kCacheSourceFile) return PRULI_REPORT(kPruliInvalid);
  auto* file = static_cast<vfs_file*>(load->source);
  int32_t length = 0;
  // With a fresh buffer of 8001 bytes, a 7999-byte file ends at the first request. A file of
  // exactly 8000 bytes fills it, so the buffer grows to 16001 and a second request, returning 0,
  // finds the end.
  for (;;) {
    // One byte of the buffer is held back for the NUL.
    int32_t request = load->allocated - 1 - length;
    int read = request > 0 ? read_vfs_file(static_cast<uint8_t*>(load->buffer) + length, 1, request, file) : 0;
    load->reads++;
    if (read < 0) read = 0;
    length += read;
    if (read < request) break;
    // The request was filled: there may be more. Grow by one step, keeping
    // what was read.
    if (load->allocated > 0x7FFFFFFF - kCacheBinaryStep) return PRULI_REPORT(kPruliTooLarge);
    int32_t size = load->allocated + kCacheBinaryStep;
    // The result is checked before `load->buffer` is replaced, so on failure the caller still has
    // the old pointer to free.
    void* grown = glueReallocMemory(Engine(load), kCacheMemBinary, load->buffer, size);
    if (grown == nullptr) return PRULI_REPORT(kPruliNoMemory);
    load->buffer = grown;
    load->allocated = size;
  }
  static_cast<uint8_t*>(load->buffer)[length] = 0;
  load->length = length;
  return 0;
}

int load_cache_font(cache_load* load) {
  if (load == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = load_cache_binary(load);
  // Set after the read, since load_cache_binary writes its own format.
  if (result == 0) load->format = kCacheTypeFont;
  return result;
}

// Checks the header, reads the rows behind the place where they will end up, expands them to RGBA
// and finally turns bottom-up images over.
int load_cache_bmp(cache_load* load) {
  if (load == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (load->kind != kCacheSourceFile && load->kind != kCacheSourceMemory) return PRULI_REPORT(kPruliInvalid);
  uint8_t header[kBmpHeaderSize];
  const uint8_t* block = static_cast<const uint8_t*>(load->source);
  auto* file = static_cast<vfs_file*>(load->source);
  if (load->kind == kCacheSourceFile) {
    if (read_vfs_file(header, 1, kBmpHeaderSize, file) != kBmpHeaderSize) return Refuse(load, "short BMP header");
  } else {
    if (load->length < kBmpHeaderSize) return Refuse(load, "short BMP header");
    pruli_memcpy(header, block, kBmpHeaderSize);
  }
  int bits = Le16(header + kBmpBitsAt);
  // Pixels must start right behind the 54-byte header, because they are read from there without a
  // seek; files with a palette or longer header are refused.
  if (header[0] != 'B' || header[1] != 'M' || Le32(header + kBmpDataOffsetAt) != kBmpHeaderSize ||
      (bits != 24 && bits != 32)) {
    return Refuse(load, "not a 24- or 32-bit BMP file");
  }
  int32_t width = Le32(header + kBmpWidthAt);
  int32_t signed_height = Le32(header + kBmpHeightAt);
  // Sizes come from the file: INT_MIN has no magnitude, and rows times row
  // bytes must fit the buffer's 32-bit size.
  if (width <= 0 || width > kMaxDimension || signed_height == INT32_MIN || signed_height == 0) {
    return Refuse(load, "BMP size out of range");
  }
  // A negative height marks rows stored top-down; the sign is looked at again before the flip.
  int32_t height = signed_height < 0 ? -signed_height : signed_height;
  if (height > kMaxDimension) return Refuse(load, "BMP size out of range");
  int row_bytes = 0;
  get_texture_buffer_size(kTextureRGBA8888, 0, width, height, nullptr, nullptr, &row_bytes);
  // Widened before multiplying: 32767 rows of 131068 bytes pass both dimension checks but exceed
  // 32 bits.
  int64_t length = static_cast<int64_t>(height) * row_bytes;
  int bytes_per_pixel = bits / 8;
  // BMP rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes and occupy
  // 16.
  int64_t source_row = (static_cast<int64_t>(width) * bytes_per_pixel + 3) & ~3LL;
  int64_t source_size = source_row * height;
  // One source row of slack behind the pixels keeps the in-place expansion
  // from writing over source bytes it has not read yet.
  int64_t needed = length + source_row + 4;
  // Source rows larger than the output rows would break the in-place expansion, so they are
  // refused along with oversized buffers.
  if (needed > 0x7FFFFFFF || source_size > length) return Refuse(load, "BMP size out of range");
  load->format = kTextureRGBA8888;
  load->width = width;
  load->height = height;
  if (load->buffer == nullptr || load->allocated < needed) {
    if (!Grow(load, kCacheMemPixels, static_cast<int32_t>(needed))) return PRULI_REPORT(kPruliNoMemory);
  }
  auto* pixels = static_cast<uint8_t*>(load->buffer);
  if ((reinterpret_cast<uintptr_t>(pixels) & 3u) != 0) return kPruliInvalid;
  // Clears old content of a reused buffer, so rows that a truncated source does not supply read as
  // zero bytes.
  pruli_memset(pixels, 0, load->allocated);
  // The source rows go to the end of the buffer and are expanded forwards.
  uint8_t* source = pixels + (needed - 4 - source_size);
  if (load->kind == kCacheSourceFile) {
    int read = read_vfs_file(source, 1, static_cast<int>(source_size), file);
    // A short read fails the load when the file system reports an error; otherwise the missing
    // part stays zero.
    if (read != source_size) {
      int error = get_vfs_errno(Engine(load));
      if (error != 0) return error;
    }
  } else {
    int64_t available = load->length - kBmpHeaderSize;
    pruli_memcpy(source, block + kBmpHeaderSize, static_cast<int>(available < source_size ? available : source_size));
  }
  // Rows must be expanded in rising order. For height 2, source_row 16 and row_bytes 20, needed is
  // 60 and the source starts at 60 - 4 - 32 = 24. Output row 0 fills bytes 0 to 19, below its
  // source at 24; row 1 fills 20 to 39, below its source at 40.
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* in = source + source_row * y;
    uint8_t* out = pixels + static_cast<int64_t>(row_bytes) * y;
    uint8_t row[4];
    for (int32_t x = 0; x < width; x++) {
      const uint8_t* p = in + x * bytes_per_pixel;
      // BMP stores blue, green, red; the first and third bytes trade places, and 24-bit pixels
      // become opaque.
      row[0] = p[2];
      row[1] = p[1];
      row[2] = p[0];
      row[3] = bytes_per_pixel == 4 ? p[3] : 0xFF;
      pruli_memcpy(out + x * 4, row, 4);
    }
  }
  // Swaps rows from the outside in. With five rows, 0 trades with 4 and 1 with 3, while the middle
  // row stays.
  if (signed_height > 0) {
    for (int32_t i = 0; i < height / 2; i++) {
      uint8_t* a = pixels + static_cast<int64_t>(row_bytes) * i;
      uint8_t* b = pixels + static_cast<int64_t>(row_bytes) * (height - 1 - i);
      for (int k = 0; k < row_bytes; k++) {
        uint8_t t = a[k];
        a[k] = b[k];
        b[k] = t;
      }
    }
  }
  load->length = static_cast<int32_t>(length);
  return 0;
}

// Parses the text through the host's parser and keeps a copy of the resulting block, so that
// nothing in the record belongs to the parser.
int load_cache_lottie(cache_load* load) {
  if (load == nullptr) return PRULI_REPORT(kPruliInvalid);
  load->format = kCacheTypeLottie;
  load->width = load->height = 0;
  load->length = load->kind == kCacheSourceMemory ? load->length : 0;
  // Unlike the other loaders this one takes no buffer for reuse: the caller must pass a null
  // buffer and zero capacity.
  if (load->buffer != nullptr || load->allocated != 0 || load->cache == nullptr || Engine(load) == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = Engine(load);
  const cache_lottie_parser* parser = get_cache_lottie_parser(load->cache);
  void* animation = nullptr;
  int size = 0;
  if (load->kind == kCacheSourceFile) {
    auto* file = static_cast<vfs_file*>(load->source);
    long file_size = vfs_file_size(file);
    if (file_size > 0 && file_size < 0x7FFFFFFF && parser != nullptr) {
      auto* text = static_cast<char*>(glueAllocMemory(ctx, kCacheMemLottie, static_cast<int>(file_size) + 1));
      if (text != nullptr) {
        // The extra zeroed byte ends the text for the parser.
        pruli_memset(text, 0, static_cast<int>(file_size) + 1);
        if (read_vfs_file(text, 1, static_cast<int>(file_size), file) == file_size) {
          animation = parser->parse(parser->user, text, static_cast<int>(file_size), &size);
        }
        glueFreeMemory(ctx, text);
      }
    }
  } else if (load->kind == kCacheSourceMemory) {
    if (parser != nullptr) {
      const char* text = static_cast<const char*>(load->source);
      int length = load->length > 0 ? pruli_strnlen(text, load->length) : pruli_strlen(text);
      animation = parser->parse(parser->user, text, length, &size);
    }
  } else {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid,
                      "PRULI: Cannot read Lottie cache file (unknown type specifier)", nullptr, nullptr);
  }
  load->length = 0;
  int result = 0;
  if (animation != nullptr && size > 0) {
    void* copy = glueAllocMemory(ctx, kCacheMemLottie, size);
    if (copy == nullptr) {
      glueWriteLogEntry(__FILE__, __LINE__, kPruliNoMemory, "PRULI: Cannot read Lottie cache file (out of memory)",
                        nullptr, nullptr);
      result = kPruliNoMemory;
    } else {
      pruli_memcpy(copy, animation, size);
      load->buffer = copy;
      load->length = load->allocated = size;
    }
  } else {
    // Logged by the caller, which names the file.
    load->failure_message = "PRULI: Failed to read Lottie cache file (empty animation)";
    result = kPruliInvalid;
  }
  // Runs whether or not the copy succeeded, since the parser's block has been copied or given up
  // by now.
  if (animation != nullptr && parser != nullptr && parser->release != nullptr) parser->release(parser->user, animation);
  return result;
}

int load_cache_timed_asset(cache_load* load) {
  if (load == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The stored file, whole; then its items are copied out into blocks of
  // their own, the file's offsets checked on the way.
  cache_load raw = *load;
  // The raw file gets a buffer of its own, because `load->buffer` is to receive the unpacked items
  // while the raw bytes are still being read.
  raw.buffer = nullptr;
  raw.allocated = 0;
  int result = load_cache_binary(&raw);
  load->reads = raw.reads;
  if (result == 0) {
    if (raw.buffer == nullptr || (reinterpret_cast<uintptr_t>(raw.buffer) & 3u) != 0 ||
        raw.allocated < kTimedMinimumBlock) {
      result = kPruliInvalid;
    } else {
      result = read_timed_cache_file(Engine(load), static_cast<const uint8_t*>(raw.buffer), raw.length, &load->buffer,
                                     &load->allocated, &load->length);
    }
  }
  // The items were copied out, so the raw file is freed on success and failure alike.
  if (raw.buffer != nullptr) glueFreeMemory(Engine(load), raw.buffer);
  if (result != 0) return result;
  cachefile view;
  if (init_timed_cache_file(&view, load->buffer, load->allocated) != 0) return kPruliInvalid;  // no items
  load->begin = get_cache_begin(&view);
  load->end = get_cache_end(&view);
  // The view served to read the two times; the reference in its buffer field is dropped with it,
  // while the block stays with `load`.
  cache_ref_drop(cache_get32(&view, kCacheBufferAt));
  // An asset already past its end gives up its items but leaves the block itself in `load->buffer`
  // for the caller to free.
  if (load->end < NowSeconds(Engine(load))) {
    free_timed_cache_items(Engine(load), load->buffer);
    return kPruliNotFound;
  }
  load->format = kCacheTypeTimed;
  load->width = load->height = 0;
  return 0;
}

}  // extern "C"
