/*
 * Turns one power-event message, a run of NUL-separated texts, into the numbers of its
 * TOLVEK_EVENT= entries in message order; a null, empty or unrelated message gives an empty list.
 */
#include "copro_fw_update/tolvek_power_events.h"

#include <cstdlib>
#include <cstring>
#include <string>

std::vector<int32_t> parse_tolvek_power_event(const uint8_t* message, size_t length) {
  std::vector<int32_t> events;
  if (message == nullptr || length == 0) return events;
  const char* text = reinterpret_cast<const char*>(message);
  // Each text ends at its NUL or at the end of the message.
  auto text_at = [&](size_t at) {
    const void* nul = std::memchr(text + at, '\0', length - at);
    const size_t end =
        nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
    return std::string(text + at, end - at);
  };
  const std::string first = text_at(0);
  if (first.empty() || first.find("tolvek_com_dev") == std::string::npos) return events;
  static constexpr char kPrefix[] = "TOLVEK_EVENT=";
  for (size_t at = 0; at < length;) {
    const std::string entry = text_at(at);
    if (entry.rfind(kPrefix, 0) == 0) {
      // strtol stops at the first non-digit, and an entry without digits gives 0.
      events.push_back(
          static_cast<int32_t>(std::strtol(entry.c_str() + sizeof(kPrefix) - 1, nullptr, 10)));
    }
    // The added 1 skips the NUL, so even an empty text moves on.
    at += entry.size() + 1;
  }
  return events;
}
