/*
 * Packs printf-style arguments into a compact byte sequence, and holds the varint codec used for
 * the integers. EncodeMessage writes the token and passes the rest of the buffer to EncodeArgs,
 * which walks the format with NextConversion, pulls each argument off a copied va_list and hands
 * it to a Writer. The Writer tracks how much of the output is used and reports when something does
 * not fit, which ends the walk. Types come from the format alone, so the arguments must agree with
 * it.
 */
#include "pw_tokenizer/encode_args.h"

#include <cstring>

#include "format.h"

namespace pw::tokenizer {
namespace {

using internal::ArgKind;
using internal::Conversion;
using internal::Length;

// Takes the list by reference so that the caller's position advances. Types shorter than int
// arrive promoted, so they are read as int and then narrowed: 300 under %hhd becomes 44.
int64_t ReadSigned(Length length, va_list& args) {
  switch (length) {
    case Length::kHH:
      return static_cast<signed char>(va_arg(args, int));
    case Length::kH:
      return static_cast<short>(va_arg(args, int));
    case Length::kL:
      return va_arg(args, long);
    case Length::kLL:
      return va_arg(args, long long);
    case Length::kJ:
      return va_arg(args, intmax_t);
    case Length::kZ:
      return static_cast<int64_t>(va_arg(args, size_t));
    case Length::kT:
      return va_arg(args, ptrdiff_t);
    default:
      return va_arg(args, int);
  }
}

// The unsigned return type makes narrow values zero-extend: -1 under %hhu becomes 255, not -1.
uint64_t ReadUnsigned(Length length, va_list& args) {
  switch (length) {
    case Length::kHH:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::kH:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::kL:
      return va_arg(args, unsigned long);
    case Length::kLL:
      return va_arg(args, unsigned long long);
    case Length::kJ:
      return va_arg(args, uintmax_t);
    case Length::kZ:
      return va_arg(args, size_t);
    case Length::kT:
      return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    default:
      return va_arg(args, unsigned);
  }
}

class Writer {
 public:
  explicit Writer(span<std::byte> output) : output_(output) {}

  // On failure `used_` stays put, so bytes of a half-written varint are not counted as output.
  bool Int(int64_t value) {
    const size_t n = EncodeZigZagVarint(value, output_.subspan(used_));
    used_ += n;
    return n > 0;
  }

  bool Float(double value) {
    if (output_.size() - used_ < sizeof(float)) return false;
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    // Shifting fixes the order as little-endian on any host: 1.0f (0x3F800000) is stored as 00 00
    // 80 3F.
    for (int i = 0; i < 4; ++i) output_[used_++] = static_cast<std::byte>(bits >> (8 * i));
    return true;
  }

  bool String(const char* string) {
    if (used_ == output_.size()) return false;
    if (string == nullptr) string = "NULL";
    // The scan goes one character past the limit, to 128, to tell a string of exactly 127
    // characters, which is whole, from a longer one, which is cut and flagged.
    size_t length = 0;
    while (length <= kMaxStringArgumentLength && string[length] != '\0') ++length;
    uint8_t header = 0;
    if (length > kMaxStringArgumentLength) {
      length = kMaxStringArgumentLength;
      header = kStringTruncatedFlag;
    }
    // The check at the top guarantees a byte for the header, so this cannot wrap. With 4 bytes
    // left, "watch" is stored as 0x83 and "wat".
    const size_t room = output_.size() - used_ - 1;
    const bool cut_for_room = length > room;
    if (cut_for_room) {
      length = room;
      header = kStringTruncatedFlag;
    }
    output_[used_++] = static_cast<std::byte>(header | length);
    std::memcpy(output_.data() + used_, string, length);
    used_ += length;
    // A string cut for room ends the message: nothing more fits.
    return !cut_for_room;
  }

  size_t used() const { return used_; }

 private:
  span<std::byte> output_;
  size_t used_ = 0;
};

}  // namespace

size_t EncodeZigZagVarint(int64_t value, span<std::byte> output) {
  // Moves the sign to bit 0 so that small negative values stay short: 3 becomes 6 and -3 becomes
  // 5. The shift left is done unsigned to avoid signed overflow.
  uint64_t zigzag = (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
  size_t i = 0;
  // Low 7 bits go first, with bit 7 set while more follow: 300 is 600 in ZigZag form and gives D8
  // 04. Testing at the end makes 0 take one byte.
  do {
    if (i == output.size()) return 0;
    uint8_t byte = zigzag & 0x7F;
    zigzag >>= 7;
    if (zigzag != 0) byte |= 0x80;
    output[i++] = static_cast<std::byte>(byte);
  } while (zigzag != 0);
  return i;
}

size_t DecodeZigZagVarint(span<const std::byte> input, int64_t* value) {
  uint64_t zigzag = 0;
  // Ten groups of 7 bits cover 64 bits, and the limit keeps the shift at 63 or less. An unfinished
  // or longer varint returns 0 and leaves `*value` untouched.
  for (size_t i = 0; i < input.size() && i < 10; ++i) {
    const uint8_t byte = static_cast<uint8_t>(input[i]);
    zigzag |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
      return i + 1;
    }
  }
  return 0;
}

size_t EncodeArgs(const char* format, va_list args, span<std::byte> output) {
  va_list list;
  // Reading from a copy leaves the caller's list where it was. A va_list parameter may also have
  // decayed to a pointer, which could not bind to the readers' reference parameters; this local
  // can.
  va_copy(list, args);
  Writer writer(output);
  Conversion c;
  bool room = true;
  // Stops at the first argument that does not fit. Skipping it and writing a later, smaller one
  // would make the decoder take that one for the missing value.
  for (const char* p = format; room && internal::NextConversion(p, &c); p = c.start + c.size) {
    // The type of the argument is unknown here, so the list cannot be stepped past it.
    if (c.kind == ArgKind::kInvalid) break;
    if (c.width_star) room = writer.Int(va_arg(list, int));
    if (room && c.precision_star) room = writer.Int(va_arg(list, int));
    if (!room) break;
    switch (c.kind) {
      case ArgKind::kSigned:
        room = writer.Int(ReadSigned(c.length, list));
        break;
      case ArgKind::kUnsigned:
        // Values above INT64_MAX turn negative, but the 64 bits are kept.
        room = writer.Int(static_cast<int64_t>(ReadUnsigned(c.length, list)));
        break;
      case ArgKind::kChar:
        room = writer.Int(va_arg(list, int));
        break;
      case ArgKind::kPointer:
        room = writer.Int(static_cast<int64_t>(reinterpret_cast<uintptr_t>(va_arg(list, void*))));
        break;
      case ArgKind::kFloat:
        // A long double must be fetched as its own type, or the arguments after it would be
        // misread.
        room = writer.Float(c.length == Length::kLongDouble
                                ? static_cast<double>(va_arg(list, long double))
                                : va_arg(list, double));
        break;
      case ArgKind::kString:
        room = writer.String(va_arg(list, const char*));
        break;
      case ArgKind::kNone:
        // %n encodes nothing, yet its pointer is taken off the list so that later arguments line
        // up.
        if (c.type == 'n') (void)va_arg(list, void*);
        break;
      case ArgKind::kInvalid:
        break;
    }
  }
  va_end(list);
  return writer.used();
}

size_t EncodeMessage(uint32_t token, const char* format, va_list args, span<std::byte> output) {
  if (output.size() < kTokenSize) return 0;
  for (size_t i = 0; i < kTokenSize; ++i) output[i] = static_cast<std::byte>(token >> (8 * i));
  return kTokenSize + EncodeArgs(format, args, output.subspan(kTokenSize));
}

}  // namespace pw::tokenizer
