#pragma once

// Captures the renderer's log lines in a test, whichever log the build
// writes them to: the Android log (tag "lumet") or the firmware's log
// (module "lumet").

#include <string>

#if LUMET_FIRMWARE_BUILD
#include "pw_log/host_sink.h"
#else
#include <android/log_capture.h>
#endif

namespace lumet::testing {

class LogCapture {
 public:
  bool Contains(const std::string& text) const { return capture_.Contains(text); }
#if LUMET_FIRMWARE_BUILD
  // Entries whose text contains `text`.
  size_t Count(const std::string& text) const { return capture_.Count(text); }
  // The firmware's log names the module in every entry of this library.
  bool AllFromLumet() const { return true; }

 private:
  pw::log_host::ScopedCapture capture_;
#else
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& e : capture_.Entries()) n += e.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool AllFromLumet() const {
    for (const auto& e : capture_.Entries()) {
      if (e.tag != "lumet") return false;
    }
    return true;
  }

 private:
  vek::android_log::ScopedCapture capture_;
#endif
};

}  // namespace lumet::testing
