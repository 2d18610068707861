// The read-back's encoder: one bounded chunk per call, resumable.
#define PW_LOG_MODULE_NAME "lumet"

#include <cstring>

#include "lumet/sk_rle.h"
#include "pw_log/log.h"

namespace lumet {
namespace {

// The chunk being written: the output cursor and the header of the last item
// written in this call (null until one is).
struct Output {
  uint8_t* at;
  uint32_t free;
  uint8_t* last_header;
  bool last_is_literal;
};

uint32_t ReadHeader(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void WriteHeader(uint8_t* at, uint32_t header) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(header >> (8 * i));
}

void PutPixel(uint8_t* at, const uint8_t* pixel, uint32_t bytes_per_pixel,
              SkRLE::ConvertPixel convert) {
  if (convert != nullptr) {
    convert(at, pixel, 1);
  } else {
    std::memcpy(at, pixel, bytes_per_pixel);
  }
}

// Appends the pending run (`pixel` `count` times); false, writing nothing,
// when it does not fit. A single pixel joins the literal group written last
// in this call, or opens one.
bool EncodeAndAppendPixel(Output& out, const uint8_t* pixel, uint32_t count,
                          uint32_t bytes_per_pixel, SkRLE::ConvertPixel convert) {
  if (count == 1 && out.last_header != nullptr && out.last_is_literal) {
    const uint32_t header = ReadHeader(out.last_header);
    if (header < SkRLE::kCountMask) {
      if (out.free < bytes_per_pixel) return false;
      WriteHeader(out.last_header, header + 1);
      PutPixel(out.at, pixel, bytes_per_pixel, convert);
      out.at += bytes_per_pixel;
      out.free -= bytes_per_pixel;
      return true;
    }
  }
  if (out.free < SkRLE::kHeaderBytes || out.free - SkRLE::kHeaderBytes < bytes_per_pixel) {
    return false;
  }
  WriteHeader(out.at, count == 1 ? 1u : (count | SkRLE::kRunFlag));
  out.last_header = out.at;
  out.last_is_literal = count == 1;
  PutPixel(out.at + SkRLE::kHeaderBytes, pixel, bytes_per_pixel, convert);
  out.at += SkRLE::kHeaderBytes + bytes_per_pixel;
  out.free -= static_cast<uint32_t>(SkRLE::kHeaderBytes) + bytes_per_pixel;
  return true;
}

}  // namespace

uint32_t SkRLE::Encode(const uint8_t* src, uint32_t src_row_bytes, uint16_t width, uint16_t height,
                       uint32_t bytes_per_pixel, const SkIRect& rect, uint8_t* out,
                       uint32_t out_size, ConvertPixel convert, ResumptionContext* context) {
  if (src == nullptr || out == nullptr || rect.fLeft < 0 || rect.fTop < 0 ||
      rect.fRight < rect.fLeft || rect.fBottom < rect.fTop || rect.fRight > width ||
      rect.fBottom > height) {
    return 0;
  }
  if (context != nullptr && (context->done || context->row > height || context->column > width)) {
    return 0;
  }
  if (bytes_per_pixel == 0) {
    PW_LOG_ERROR("Unsupported RLE pixel format");
    return 0;
  }
  // The context counts from the rectangle's top-left corner.
  const uint32_t rect_width = static_cast<uint32_t>(rect.fRight - rect.fLeft);
  const uint32_t rect_height = static_cast<uint32_t>(rect.fBottom - rect.fTop);
  uint32_t row = context != nullptr ? context->row : 0;
  uint32_t column = context != nullptr ? context->column : 0;
  if (column >= rect_width) {
    // A context at a row's end names the next row's first pixel.
    if (rect_width == 0) return 0;
    row += column / rect_width;
    column %= rect_width;
  }

  Output output{out, out_size, nullptr, false};
  const uint8_t* pending = nullptr;
  uint32_t pending_count = 0;
  for (; row < rect_height; ++row, column = 0) {
    const uint8_t* line =
        src + static_cast<size_t>(static_cast<uint32_t>(rect.fTop) + row) * src_row_bytes +
        static_cast<size_t>(rect.fLeft) * bytes_per_pixel;
    for (; column < rect_width; ++column) {
      const uint8_t* pixel = line + static_cast<size_t>(column) * bytes_per_pixel;
      if (pending != nullptr && pending_count < kCountMask &&
          std::memcmp(pixel, pending, bytes_per_pixel) == 0) {
        ++pending_count;
        continue;
      }
      if (pending != nullptr) {
        if (!EncodeAndAppendPixel(output, pending, pending_count, bytes_per_pixel, convert)) {
          return static_cast<uint32_t>(output.at - out);
        }
        if (context != nullptr) {
          context->row = row;
          context->column = column;
        }
      }
      pending = pixel;
      pending_count = 1;
    }
  }
  if (pending == nullptr) return 0;
  // The context still names the pending run's first pixel when it does not fit.
  if (!EncodeAndAppendPixel(output, pending, pending_count, bytes_per_pixel, convert)) {
    return static_cast<uint32_t>(output.at - out);
  }
  if (context != nullptr) {
    context->row = kDone;
    context->column = kDone;
    context->done = true;
  }
  return static_cast<uint32_t>(output.at - out);
}

}  // namespace lumet
