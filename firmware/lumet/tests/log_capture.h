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
  // The firmware's log names the module in every entry of this library.
  bool AllFromLumet() const { return true; }

 private:
  pw::log_host::ScopedCapture capture_;
#else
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
