#pragma once

// Framed JSON lines (STX, a JSON object, CR LF, ETX) with string and integer
// members, written into a fixed buffer. A member that does not fit is left
// out and the line reports RESOURCE_EXHAUSTED; the text is always a whole
// object.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace vek::hardware::tty {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
// STX before the JSON, CR LF ETX after it.
inline constexpr size_t kFramingBytes = 4;

class JsonLine {
 public:
  // `buffer` holds the whole framed line.
  JsonLine(char* buffer, size_t size);

  JsonLine& Add(std::string_view key, std::string_view value);
  JsonLine& Add(std::string_view key, int64_t value);

  pw::Status status() const { return status_; }
  // The framed line (STX ... ETX).
  pw::ConstByteSpan Framed();

 private:
  bool AppendRaw(std::string_view text);
  bool AppendString(std::string_view text);
  bool BeginMember(std::string_view key);
  void EndMember(size_t restore_to, bool ok);

  char* buffer_;
  size_t size_;
  size_t length_ = 0;  // JSON text after STX, without the closing brace
  bool first_ = true;
  pw::Status status_;
};

}  // namespace vek::hardware::tty
