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
#include "xrb/util/json.h"

namespace vek::hardware::tty {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
// STX before the JSON, CR LF ETX after it.
inline constexpr size_t kFramingBytes = 4;

class JsonLine {
 public:
  // `buffer` holds the whole framed line.
  JsonLine(char* buffer, size_t size);

  JsonLine& Add(const char* key, std::string_view value);
  JsonLine& Add(const char* key, int64_t value);

  pw::Status status() const { return object_.status(); }
  // The JSON between the framing bytes, for members of any kind.
  xrb::util::JsonObject& object() { return object_; }
  // The framed line (STX ... ETX).
  pw::ConstByteSpan Framed();

 private:
  char* buffer_;
  size_t size_;
  // The JSON between STX and CR LF ETX (its NUL is overwritten by CR).
  xrb::util::JsonObject object_;
};

}  // namespace vek::hardware::tty
