// Formats an event on the stack and passes it on in one SendRaw call, whose result is dropped.
#define PW_LOG_MODULE_NAME "TTY"

#include "vek/hardware/tty/send_event.h"

#include "pw_log/log.h"
#include "vek/hardware/tty/json_line.h"

namespace vek::hardware::tty {

void SendEventToAp(xrb::Tty& tty, const char* name) {
  // 60 bytes of JSON between the framing bytes.
  char buffer[60 + kFramingBytes];
  JsonLine line(buffer, sizeof(buffer));
  // The fixed text takes 29 of the 60 bytes, leaving 31 for the escaped name.
  line.Add("type", "event").Add("name", name);
  if (!line.status().ok()) {
    PW_LOG_ERROR("Failed to send event '%s': %s", name, line.status().str());
    return;
  }
  tty.SendRaw(line.Framed()).IgnoreError();
}

}  // namespace vek::hardware::tty
