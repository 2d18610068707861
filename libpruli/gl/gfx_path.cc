// Stored paths: stream writer and iterator, and the path API.
#include "gl/gfx_path.h"

#include <string.h>

#include "gl/path_svg.h"
#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void gfx_path_function(void) {}

namespace {

// Header field offsets.
constexpr size_t kVersionAt = 0;
constexpr size_t kOffsetAt = 4;
// Bytes 8 to 15, between the offset and the kind, have no name here: gfxResetPath clears them,
// while gfxSerializePath and gfxCopySerializedPath leave them alone.
constexpr size_t kKindAt = 16;
constexpr size_t kReservedKindAt = 18;
constexpr size_t kLengthAt = 20;
constexpr size_t kCommandsAt = 22;
constexpr size_t kCoordinatesAt = 24;
constexpr size_t kClosesAt = 26;
constexpr size_t kBoundsAt = 28;
constexpr size_t kReservedByteAt = 44;

// Built byte by byte, so the result does not depend on the host's byte order and p needs no
// alignment. The casts come before the shifts to keep the top byte out of a signed int's sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

float ReadF32(const uint8_t* p) {
  uint32_t bits = ReadU32(p);
  float value;
  // The bits are copied rather than read through a cast pointer, which would break the aliasing
  // rules.
  memcpy(&value, &bits, sizeof(value));
  return value;
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteF32(uint8_t* p, float v) {
  uint32_t bits;
  memcpy(&bits, &v, sizeof(bits));
  WriteU32(p, bits);
}

// The stream length of a header; a negative length reads as an empty stream.
int StreamLength(const uint8_t* header) {
  // The two bytes are joined unsigned and then read as signed: FF FF becomes -1 and so an empty
  // stream.
  int16_t length = static_cast<int16_t>(static_cast<uint16_t>(header[kLengthAt] | (header[kLengthAt + 1] << 8)));
  return length < 0 ? 0 : length;
}

int TextLength(const char* text) {
  size_t n = strlen(text);
  // The iterator takes an int length, so longer text is clamped instead of wrapping to a negative
  // value.
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Stream writer

int PathWriterVGLite::put(uint32_t opcode, const float* values, int count) {
  // One opcode word plus one word for each value: a move with two values takes 12 bytes.
  size_t record = 4 + 4 * static_cast<size_t>(count);
  // The length may already be past the capacity, and the unsigned subtraction would then wrap, so
  // that is tested first. A skipped record pushes the length past the capacity, which also keeps
  // later, smaller records from being written after a gap.
  if (buffer_ != nullptr && capacity_ >= length_ && capacity_ - length_ >= record) {
    uint8_t* p = buffer_ + length_;
    WriteU32(p, opcode);
    for (int i = 0; i < count; ++i) WriteF32(p + 4 + 4 * i, values[i]);
  }
  length_ += record;
  return 0;
}

int PathWriterVGLite::begin() { return 0; }

int PathWriterVGLite::end() { return put(0, nullptr, 0); }

int PathWriterVGLite::close() { return put(1, nullptr, 0); }

int PathWriterVGLite::moveTo(float x, float y, bool absolute) {
  // Only the absolute opcodes are written, so coordinates have to be made absolute before they
  // reach this sink.
  if (!absolute) return PRULI_REPORT(kPruliInvalid);
  const float v[] = {x, y};
  return put(2, v, 2);
}

int PathWriterVGLite::lineTo(float x, float y, bool absolute) {
  if (!absolute) return PRULI_REPORT(kPruliInvalid);
  const float v[] = {x, y};
  return put(4, v, 2);
}

int PathWriterVGLite::quadTo(float x1, float y1, float x, float y, bool absolute) {
  if (!absolute) return PRULI_REPORT(kPruliInvalid);
  const float v[] = {x1, y1, x, y};
  return put(6, v, 4);
}

int PathWriterVGLite::cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) {
  if (!absolute) return PRULI_REPORT(kPruliInvalid);
  const float v[] = {x1, y1, x2, y2, x, y};
  return put(8, v, 6);
}

// The stream has no record for these commands. They must be turned into lines or curves by an
// earlier sink, or the write fails.
int PathWriterVGLite::verticalLineTo(float, bool) { return PRULI_REPORT(kPruliNotSupported); }
int PathWriterVGLite::horizontalLineTo(float, bool) { return PRULI_REPORT(kPruliNotSupported); }
int PathWriterVGLite::smoothQuadTo(float, float, bool) { return PRULI_REPORT(kPruliNotSupported); }
int PathWriterVGLite::smoothCubicTo(float, float, float, float, bool) { return PRULI_REPORT(kPruliNotSupported); }
int PathWriterVGLite::arcTo(float, float, float, bool, bool, float, float, bool) {
  return PRULI_REPORT(kPruliNotSupported);
}

// ---------------------------------------------------------------------------
// Stream iterator

PathIteratorVGLite::PathIteratorVGLite(const uint8_t* stream, int length)
    : start_(stream), pos_(stream), end_(stream != nullptr && length > 0 ? stream + length : stream) {}

// Opcodes 10 to 17 have a size although next() refuses them; 0 marks an opcode outside the format.
int PathIteratorVGLite::getCommandSize(uint32_t opcode) {
  static const uint8_t kSizes[] = {1, 1, 3, 3, 3, 3, 5, 5, 7, 7};
  if (opcode < sizeof(kSizes)) return kSizes[opcode];
  if (opcode <= 17) return 6;
  return 0;
}

// Decodes one record and steps past it. On an error the position does not move, so another call
// fails in the same way until reset().
int PathIteratorVGLite::next(PathElement& element) {
  element.count = 0;
  element.command = PathCommandNone;
  // Running out of bytes without an end record is not an error: the result is 0 with
  // PathCommandNone, while an explicit end record gives PathCommandEnd.
  if (pos_ >= end_) return 0;
  size_t remaining = static_cast<size_t>(end_ - pos_);
  // A stream whose length is not a whole number of words ends in a cut
  // record: the opcode itself is not read past the end.
  if (remaining < 4) return PRULI_REPORT(kPruliNoData);
  uint32_t opcode = ReadU32(pos_);
  // Refused before the size lookup, which would give 0 for such an opcode and let the length check
  // below pass.
  if (opcode > 17) return PRULI_REPORT(kPruliInvalid);
  size_t record = 4 * static_cast<size_t>(getCommandSize(opcode));
  // The whole record must be present before its coordinates are read: opcode 8 needs 28 bytes, so
  // with 24 left it ends here.
  if (remaining < record) return PRULI_REPORT(kPruliNoData);
  static const PathCommand kCommands[] = {PathCommandMoveTo,    PathCommandMoveToRel, PathCommandLineTo,
                                          PathCommandLineToRel, PathCommandQuadTo,    PathCommandQuadToRel,
                                          PathCommandCubicTo,   PathCommandCubicToRel};
  switch (opcode) {
    case 0:
      element.command = PathCommandEnd;
      pos_ = end_;  // anything behind the end record is ignored
      return 0;
    case 1:
      element.command = PathCommandClose;
      break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
      // The table starts at opcode 2. Opcode 6 picks entry 4, the absolute quadratic curve; its
      // record of 20 bytes gives 20 / 4 - 1 = 4 coordinates.
      element.command = kCommands[opcode - 2];
      element.count = static_cast<int32_t>(record / 4 - 1);
      for (int i = 0; i < element.count; ++i) element.params[i] = ReadF32(pos_ + 4 + 4 * i);
      break;
    }
    default:
      // Reached by opcodes 10 to 17 when their 24 bytes are present; a shorter remainder has
      // already failed as missing data.
      return PRULI_REPORT(kPruliInvalid);
  }
  pos_ += record;
  return 0;
}

// ---------------------------------------------------------------------------
// The path API

extern "C" {

int gfxResetPath(void* header, size_t capacity) {
  if (header == nullptr || capacity < kGLPathHeaderSize) return PRULI_REPORT(kPruliInvalid);
  auto* h = static_cast<uint8_t*>(header);
  // The clear leaves the stream length, the counts and the bounds at zero, so three fields remain
  // to be set. Bytes after the header are not touched.
  pruli_memset(h, 0, kGLPathHeaderSize);
  WriteU32(h + kVersionAt, kGLPathVersion);
  WriteU32(h + kOffsetAt, kGLPathHeaderSize);
  WriteU16(h + kKindAt, kGLPathKindFloatStream);
  return 0;
}

int gfxPathFromData(const void* bytes, size_t size, GLPathData* path) {
  // Cleared before the checks, so a refused input leaves null pointers that the text functions
  // below reject.
  if (path != nullptr) *path = GLPathData{nullptr, nullptr};
  // At least 8 bytes are needed before the version and offset words can be read.
  if (bytes == nullptr || path == nullptr || size <= 7) return PRULI_REPORT(kPruliInvalid);
  const auto* b = static_cast<const uint8_t*>(bytes);
  uint32_t offset = ReadU32(b + kOffsetAt);
  if (ReadU32(b + kVersionAt) != kGLPathVersion || offset < kGLPathHeaderSize) return PRULI_REPORT(kPruliInvalid);
  // The whole header lies before the stream: checking the size against the
  // offset first keeps the length field inside the bytes given.
  if (size < offset) return PRULI_REPORT(kPruliInvalid);
  int length = StreamLength(b);
  // The sum is made in 64 bits, because a large offset plus the length could wrap where size_t has
  // 32 bits.
  if (size < static_cast<uint64_t>(offset) + static_cast<uint64_t>(length)) return PRULI_REPORT(kPruliInvalid);
  // Readers size their storage from the counts: counts that the stream
  // cannot hold (every record takes at least a word, every coordinate a
  // word, every close is a command) are refused.
  uint16_t commands = static_cast<uint16_t>(b[kCommandsAt] | (b[kCommandsAt + 1] << 8));
  uint16_t coordinates = static_cast<uint16_t>(b[kCoordinatesAt] | (b[kCoordinatesAt + 1] << 8));
  uint16_t closes = static_cast<uint16_t>(b[kClosesAt] | (b[kClosesAt + 1] << 8));
  // A stream of 12 bytes, for example, may claim at most 3 commands and at most 3 coordinates.
  if (closes > commands || commands > length / 4 || coordinates > length / 4) return PRULI_REPORT(kPruliInvalid);
  path->header = static_cast<const GLPathHeader*>(bytes);
  // Both pointers refer to the caller's bytes, which must stay in place and unchanged while the
  // path is used. The stream starts at the stored offset, which may lie beyond the 48-byte header.
  path->stream = b + offset;
  return 0;
}

int gfxGetPathSize(void* math, const char* text, GLPathSize* size) {
  if (text == nullptr || size == nullptr) return PRULI_REPORT(kPruliInvalid);
  *size = GLPathSize{};
  // Without a buffer the writer just counts. The property and bounds stages of gfxSerializePath
  // are left out because only the length is needed.
  PathWriterVGLite writer(nullptr, 0);
  PathProcessor processor(&writer, static_cast<gfxmath*>(math));
  PathReader reader(&processor);
  PathIteratorSVG iterator(text, TextLength(text));
  int result = reader.run(&iterator);
  // On a failure from here on, the caller's size stays at its cleared value.
  if (result != 0) return result;
  if (writer.getLength() > kGLPathMaxStreamLength) return kPruliTooLarge;
  size->total = static_cast<uint32_t>(writer.getLength()) + kGLPathHeaderSize;
  return 0;
}

int gfxSerializePath(void* math, const char* text, void* buffer, GLPathSize size, uint32_t* written) {
  if (text == nullptr || buffer == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Set to zero early, so a failed parse or a buffer that is too small reports no bytes used.
  if (written != nullptr) *written = 0;
  size_t capacity = size.total;
  if (capacity < kGLPathHeaderSize) return kPruliTooLarge;
  auto* header = static_cast<uint8_t*>(buffer);
  // The stream goes straight to its final place behind the room for the header. The header is
  // filled in last, so a failed call leaves the header bytes alone but may have overwritten part
  // of the stream area.
  PathWriterVGLite writer(header + kGLPathHeaderSize, capacity - kGLPathHeaderSize);
  // The sinks are built from the end of the chain backwards: the reader feeds the processor, then
  // the bounds, then the properties, then the writer. Each holds a pointer to the one before it in
  // this list, so this order of declaration is needed.
  PathProperties properties(&writer);
  PathBounds bounds(&properties);
  PathProcessor processor(&bounds, static_cast<gfxmath*>(math));
  PathReader reader(&processor);
  PathIteratorSVG iterator(text, TextLength(text));
  int result = reader.run(&iterator);
  if (result != 0) return result;
  size_t length = writer.getLength();
  // The writer has counted bytes that did not fit, so this is where an overflow shows. The second
  // test applies even to a large buffer, since the length field is a signed 16-bit value.
  if (length > capacity - kGLPathHeaderSize || length > kGLPathMaxStreamLength) return kPruliTooLarge;

  if (written != nullptr) *written = static_cast<uint32_t>(length + kGLPathHeaderSize);
  WriteU32(header + kVersionAt, kGLPathVersion);
  WriteU32(header + kOffsetAt, kGLPathHeaderSize);
  WriteU16(header + kKindAt, kGLPathKindFloatStream);
  WriteU16(header + kReservedKindAt, 0);
  WriteU16(header + kLengthAt, static_cast<uint16_t>(length));
  // A stream of at most 32767 bytes holds at most 8191 whole words, so its record and coordinate
  // counts fit in 16 bits.
  WriteU16(header + kCommandsAt, static_cast<uint16_t>(properties.getCommandCount()));
  WriteU16(header + kCoordinatesAt, static_cast<uint16_t>(properties.getCoordinateCount()));
  WriteU16(header + kClosesAt, static_cast<uint16_t>(properties.getCloseCount()));
  float box[4];
  bounds.getBounds(box);
  for (int i = 0; i < 4; ++i) WriteF32(header + kBoundsAt + 4 * i, box[i]);
  header[kReservedByteAt] = 0;
  return 0;
}

// The buffer must have room for `written` bytes, as no capacity is passed in, and the two areas
// must not overlap because memcpy is used.
int gfxCopySerializedPath(void* buffer, const void* serialized, uint32_t written) {
  if (buffer == nullptr || serialized == nullptr || written < kGLPathHeaderSize) return PRULI_REPORT(kPruliInvalid);
  auto* to = static_cast<uint8_t*>(buffer);
  const auto* from = static_cast<const uint8_t*>(serialized);
  // The fields gfxSerializePath writes: version and offset, then kind to
  // the reserved byte; then the stream.
  memcpy(to + kVersionAt, from + kVersionAt, kOffsetAt + 4 - kVersionAt);
  // Copies 29 bytes, 16 to 44. With the 8 bytes copied before, this leaves bytes 8 to 15 and 45 to
  // 47 of the target unchanged.
  memcpy(to + kKindAt, from + kKindAt, kReservedByteAt + 1 - kKindAt);
  // With `written` equal to 48 the stream is empty and nothing is copied here.
  memcpy(to + kGLPathHeaderSize, from + kGLPathHeaderSize, written - kGLPathHeaderSize);
  return 0;
}

int gfxGetSvgPathSize(const GLPathData* path, int* size, int precision) {
  if (path == nullptr || path->header == nullptr || path->stream == nullptr || size == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *size = 0;
  // The length comes from the header unchecked against any buffer size, so the path should be one
  // that gfxPathFromData accepted.
  PathIteratorVGLite iterator(path->stream, StreamLength(reinterpret_cast<const uint8_t*>(path->header)));
  // A measuring run with no text buffer. The precision must match the later gfxDeserializePath
  // call, or the size may not fit its text.
  PathWriterSVG writer(nullptr, 0, precision);
  PathReader reader(&writer);
  int result = reader.run(&iterator);
  if (result != 0) return PRULI_REPORT(result);
  *size = writer.getLength();
  return 0;
}

int gfxDeserializePath(const GLPathData* path, char* text, int size, int precision) {
  if (path == nullptr || path->header == nullptr || path->stream == nullptr || text == nullptr || size <= 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  PathIteratorVGLite iterator(path->stream, StreamLength(reinterpret_cast<const uint8_t*>(path->header)));
  PathWriterSVG writer(text, size, precision);
  PathReader reader(&writer);
  int result = reader.run(&iterator);
  if (result != 0) return PRULI_REPORT(result);
  // The fit is checked after the whole run, and a length equal to the size is accepted. A result
  // of too large means the text must not be used as a complete path.
  if (writer.getLength() > size) return kPruliTooLarge;
  return 0;
}

}  // extern "C"
