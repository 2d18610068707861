#pragma once

// The MCU's UART: framed JSON lines (0x02, the JSON text, CR LF, 0x03) cut
// out of the byte stream, parsed, and handed to every handler registered for
// the object's "type"; and the handlers that turn "log" and "stream" lines
// into Android log lines.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"

namespace mcu_supervisord {

class McuUartHandler {
 public:
  virtual ~McuUartHandler() = default;
  // `line` is the frame as the MCU sends it (0x02, text, CR LF, 0x03);
  // `json` the parsed object.
  virtual void handle(const std::string& line, const Json::Value& json) = 0;
};

class McuUart {
 public:
  static constexpr size_t kBufferSize = 4096;

  struct HandlerRecord {
    std::string name;
    McuUartHandler* handler;
  };

  // Nothing is opened. `loop` may be null for a reader driven by hand
  // (HandleBytes), as the fuzz target does.
  McuUart(IoLoop* loop, std::string path, speed_t speed);
  virtual ~McuUart();
  McuUart(const McuUart&) = delete;
  McuUart& operator=(const McuUart&) = delete;

  virtual bool Open();
  virtual void Close();

  void addHandler(const std::string& name, McuUartHandler* handler);
  // Every record of `handler`; once it returns the handler is not called again.
  void removeHandler(McuUartHandler* handler);

  // The loop's handler of the descriptor.
  void handleEvents(uint32_t events);
  // Appends bytes as if read and dispatches the frames they complete.
  void HandleBytes(const char* data, size_t size);

 private:
  // Fills the buffer from the descriptor.
  void Fill();
  // One frame's text out of the buffer, if a whole one is there.
  std::optional<std::string> Take();
  void DispatchFrames();
  void Dispatch(std::string text);

  int fd_ = -1;
  IoLoop* const loop_;
  const std::string path_;
  const speed_t speed_;
  char buffer_[kBufferSize];
  size_t filled_ = 0;
  std::vector<HandlerRecord> handlers_;
  bool reopen_attempted_ = false;
  Json::Value json_;
  std::unique_ptr<Json::CharReader> reader_;
  std::recursive_mutex mutex_;
};

// "log" lines: one "MCU" line per frame.
class McuUartLogHandler final : public McuUartHandler {
 public:
  explicit McuUartLogHandler(McuLogDecoderAndLogger* decoder) : decoder_(decoder) {}
  void handle(const std::string& line, const Json::Value& json) override;

 private:
  McuLogDecoderAndLogger* const decoder_;
};

// "stream" lines: base64 log packets for the decoder. The first good packet
// closes the "Logs" link's reader: from then on only the UART feeds it.
class McuUartLogStreamHandler final : public McuUartHandler {
 public:
  static constexpr size_t kDecodeBufferSize = 193;

  McuUartLogStreamHandler(McuLogDecoderAndLogger* decoder, McuDataLinkLogHandler* link_handler)
      : decoder_(decoder), link_handler_(link_handler) {}
  void handle(const std::string& line, const Json::Value& json) override;

 private:
  McuLogDecoderAndLogger* const decoder_;
  std::byte buffer_[kDecodeBufferSize] = {};
  bool first_uart_log_ = true;
  McuDataLinkLogHandler* const link_handler_;
};

}  // namespace mcu_supervisord
