#define PW_LOG_MODULE_NAME "TTY"

#include "vek/hardware/tty/send_event.h"

#include "pw_log/log.h"
#include "pw_tokenizer/base64.h"
#include "vek/hardware/tty/json_line.h"

namespace vek::hardware::tty {

void SendEventToAp(xrb::Tty& tty, const char* name) {
  // 60 bytes of JSON between the framing bytes.
  char buffer[60 + kFramingBytes];
  JsonLine line(buffer, sizeof(buffer));
  line.Add("type", "event").Add("name", name);
  if (!line.status().ok()) {
    PW_LOG_ERROR("Failed to send event '%s': %s", name, line.status().str());
    return;
  }
  tty.SendRaw(line.Framed()).IgnoreError();
}

pw::Status SendBase64(xrb::Tty& tty, std::string_view tag, const void* data, size_t length) {
  const auto* bytes = static_cast<const std::byte*>(data);
  for (size_t at = 0; at < length; at += kBase64ChunkBytes) {
    const size_t n = length - at < kBase64ChunkBytes ? length - at : kBase64ChunkBytes;
    char text[pw::tokenizer::Base64EncodedSize(kBase64ChunkBytes)];
    const size_t chars = pw::tokenizer::Base64Encode(pw::ConstByteSpan(bytes + at, n), text);
    // The Base64 text and a short tag fit a line of 352 bytes.
    char line_buffer[352];
    JsonLine line(line_buffer, sizeof(line_buffer));
    line.Add("type", "stream").Add("name", tag).Add("data", std::string_view(text, chars));
    if (!line.status().ok()) return line.status();
    const pw::Status status = tty.SendRaw(line.Framed());
    if (!status.ok()) return status;
  }
  return pw::OkStatus();
}

}  // namespace vek::hardware::tty
