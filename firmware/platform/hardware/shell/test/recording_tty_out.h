#pragma once

// A TTY output for tests: keeps every byte and splits them into framed lines.

#include <cstddef>
#include <string>
#include <vector>

#include "xrb/tty.h"

namespace xrb::testing {

class RecordingTtyOut : public TtyOut {
 public:
  pw::Status Transmit(const void* bytes, size_t length) override {
    text.append(static_cast<const char*>(bytes), length);
    return pw::OkStatus();
  }
  bool IsReady() override { return true; }

  // The JSON of each line since the last call; a line without its framing
  // is reported as such.
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\x03', at);
      const std::string frame = text.substr(at, end == std::string::npos ? end : end + 1 - at);
      if (frame.size() < 4 || frame.front() != '\x02' ||
          frame.compare(frame.size() - 3, 3, "\r\n\x03") != 0) {
        lines.push_back("bad framing: " + frame);
      } else {
        lines.push_back(frame.substr(1, frame.size() - 4));
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    text.clear();
    return lines;
  }

  std::string text;
};

}  // namespace xrb::testing
