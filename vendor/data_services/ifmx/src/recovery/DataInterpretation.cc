#include "ifmx/DataInterpretation.h"

#include <cstdio>
#include <cstdlib>

namespace Ifmx {
namespace {

constexpr unsigned kMaxSerializedLength = 1u << 30;

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return 0;
}

}  // namespace

std::string Serializer::convertTo(const char* data, int length) {
  if (length < 0 || static_cast<unsigned>(length) >= kMaxSerializedLength) {
    std::abort();
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

std::string Serializer::convertFrom(const char* data, int length) {
  if (length < 0 || static_cast<unsigned>(length) >= kMaxSerializedLength) {
    std::abort();
  }
  std::string out;
  out.reserve(static_cast<size_t>(length) / 2);
  for (int i = 0; i + 1 < length; i += 2) {
    out.push_back(static_cast<char>(hexValue(data[i]) << 4 | hexValue(data[i + 1])));
  }
  return out;
}

unsigned Serializer::convertToSize(unsigned length) {
  if (length >= kMaxSerializedLength) {
    std::abort();
  }
  return 2 * length;
}

std::string Binarizer::convertTo(const char* data, int length) {
  return std::string(data, length < 0 ? 0 : static_cast<size_t>(length));
}

std::string Binarizer::convertFrom(const char* data, int length) {
  return std::string(data, length < 0 ? 0 : static_cast<size_t>(length));
}

unsigned Binarizer::convertToSize(unsigned length) { return length; }

}  // namespace Ifmx
