// Whole lines to standard output. Its own object: an image with a log back
// end of its own prints through it without taking this library's back end.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "pw_log/host_sink.h"

namespace pw::log_host {

void PrintLine(std::string_view level, std::string_view module, std::string_view message) {
  std::string line;
  line.reserve(level.size() + module.size() + message.size() + 5);
  line += level;
  if (!module.empty()) {
    line += " [";
    line += module;
    line += ']';
  }
  line += ' ';
  line += message;
  line += '\n';
  // Holding the stream keeps this process's other stdio writers out between
  // the flush and the write.
  ::flockfile(stdout);
  std::fflush(stdout);
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<size_t>(n);
  }
  ::funlockfile(stdout);
}

}  // namespace pw::log_host
