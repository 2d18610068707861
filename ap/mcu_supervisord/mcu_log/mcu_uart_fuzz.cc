// The MCU UART's byte stream: frames cut out, parsed as JSON and handed to
// the "log" and "stream" handlers.
#include <android/log.h>

#include <cstddef>
#include <cstdint>

#include "mcu_supervisord/mcu_log/mcu_uart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    return true;
  }();
  (void)quiet;
  static mcu_supervisord::McuLogDecoderAndLogger decoder("MCU", nullptr);
  static mcu_supervisord::McuUartLogHandler log_handler(&decoder);
  static mcu_supervisord::McuUartLogStreamHandler stream_handler(&decoder, nullptr);
  // One reader per input: every run starts with an empty buffer.
  mcu_supervisord::McuUart uart(nullptr, "", B115200);
  uart.addHandler("log", &log_handler);
  uart.addHandler("stream", &stream_handler);
  uart.HandleBytes(reinterpret_cast<const char*>(data), size);
  return 0;
}
