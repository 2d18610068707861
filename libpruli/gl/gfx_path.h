#pragma once

// Stored paths: a 48-byte header (GLPathHeader) and a command stream of
// 32-bit little-endian opcodes followed by their 32-bit float coordinates.
// Markup elements keep path attributes in this form, the engines draw from
// it, and the peer engine reads the same bytes.
//
//   opcode  command            words (opcode included)
//   0       end of path        1
//   1       close subpath      1
//   2 / 3   move abs / rel     3
//   4 / 5   line abs / rel     3
//   6 / 7   quad abs / rel     5
//   8 / 9   cubic abs / rel    7
//   10-17   not accepted       6
//
// The stream length field is signed 16-bit: a stream longer than 32767
// bytes cannot be described and is refused when writing.

#include <stddef.h>
#include <stdint.h>

#include "gl/gfx_types.h"
#include "gl/path_sink.h"

enum {
  kGLPathMaxStreamLength = 32767,
};

// Writes the command stream; a sink without a next sink. It takes only
// absolute moves, lines, quadratic and cubic curves, closes and the end.
// The length keeps counting when the buffer is full, so a writer without a
// buffer sizes a stream exactly.
class PathWriterVGLite : public PathSink {
 public:
  PathWriterVGLite(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(buffer != nullptr ? capacity : 0) {}

  int begin() override;
  int end() override;
  int moveTo(float x, float y, bool absolute) override;
  int lineTo(float x, float y, bool absolute) override;
  int verticalLineTo(float y, bool absolute) override;
  int horizontalLineTo(float x, bool absolute) override;
  int quadTo(float x1, float y1, float x, float y, bool absolute) override;
  int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) override;
  int smoothQuadTo(float x, float y, bool absolute) override;
  int smoothCubicTo(float x2, float y2, float x, float y, bool absolute) override;
  int arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute) override;
  int close() override;

  // Bytes produced or needed so far.
  size_t getLength() const { return length_; }
  size_t getSize() const { return capacity_; }

 private:
  int put(uint32_t opcode, const float* values, int count);

  uint8_t* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

// Reads a command stream of the given length in bytes.
class PathIteratorVGLite : public PathIterator {
 public:
  PathIteratorVGLite(const uint8_t* stream, int length);

  void reset() override { pos_ = start_; }
  int next(PathElement& element) override;
  bool atEnd() const override { return pos_ >= end_; }

  // Record size in 32-bit words (opcode included); 0 above 17.
  static int getCommandSize(uint32_t opcode);

 private:
  const uint8_t* start_;
  const uint8_t* pos_;
  const uint8_t* end_;
};

#ifdef __cplusplus
extern "C" {
#endif

// An empty stored path in the first 48 bytes of the buffer.
int gfxResetPath(void* header, size_t capacity);
// Opens `size` bytes as a stored path.
int gfxPathFromData(const void* bytes, size_t size, GLPathData* path);
// Parses SVG path text and gives the byte size its stored form needs.
int gfxGetPathSize(void* math, const char* text, GLPathSize* size);
// Writes the stored form of SVG path text into `buffer`, whose capacity is
// size.total; `written` (optional) receives the bytes used.
int gfxSerializePath(void* math, const char* text, void* buffer, GLPathSize size, uint32_t* written);
// Copies into `buffer` the bytes gfxSerializePath wrote in `serialized`
// (`written` of them, its result): the header's fields and the stream. The
// header's unused bytes in `buffer` are left as they were, as a
// serialization into `buffer` itself leaves them.
int gfxCopySerializedPath(void* buffer, const void* serialized, uint32_t written);
// Bytes gfxDeserializePath needs with this precision, terminators included.
int gfxGetSvgPathSize(const GLPathData* path, int* size, int precision);
// Writes a stored path as SVG path text; 75 when it does not fit.
int gfxDeserializePath(const GLPathData* path, char* text, int size, int precision);

#ifdef __cplusplus
}
#endif
