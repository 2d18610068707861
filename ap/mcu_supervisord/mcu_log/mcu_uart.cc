/*
 * Cuts frames marked by 0x02 and 0x03 out of the MCU's serial byte stream, parses each as a JSON
 * object and hands it to the handlers registered for its "type". Bytes come in through Fill(),
 * when the loop reports the tty readable, or through HandleBytes() with no tty at all; both append
 * to one buffer that DispatchFrames() then empties of whole frames. Damaged input is logged and
 * dropped, so reading goes on with the next frame. The two handlers at the end print ready-made
 * text lines, or decode base64 packets and submit them to the log decoder.
 */
#include "mcu_supervisord/mcu_log/mcu_uart.h"

#include <android/log.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "pathroot/pathroot.h"
#include "pw_tokenizer/base64.h"

namespace mcu_supervisord {
namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kMcuTag[] = "MCU";

// Levels match exactly, not by range: 20 and 35 both fall to the default and print as INFO, as
// does a level that is missing or not an integer.
int PriorityOfUartLevel(const Json::Value& level) {
  if (!level.isInt()) return ANDROID_LOG_INFO;
  switch (level.asInt()) {
    case 10:
      return ANDROID_LOG_DEBUG;
    case 30:
      return ANDROID_LOG_WARN;
    case 40:
      return ANDROID_LOG_ERROR;
    case 50:
      return ANDROID_LOG_FATAL;
    default:
      return ANDROID_LOG_INFO;
  }
}

std::string StringMember(const Json::Value& json, const char* name) {
  const Json::Value& value = json[name];
  return value.isString() ? value.asString() : "(null)";
}

// A missing member, or a number that does not fit an int, reads as 0.
int64_t IntMember(const Json::Value& json, const char* name) {
  const Json::Value& value = json[name];
  return value.isInt() ? value.asInt() : 0;
}

}  // namespace

// Opens nothing yet. A null loop is enough for HandleBytes(), but makes Open() fail at its
// registration step.
McuUart::McuUart(IoLoop* loop, std::string path, speed_t speed)
    : loop_(loop), path_(std::move(path)), speed_(speed) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  reader_.reset(builder.newCharReader());
}

McuUart::~McuUart() {
  if (fd_ >= 0) Close();
}

bool McuUart::Open() {
  if (fd_ >= 0) {
    SUP_LOG(ERROR, "Rejecting attempt to open MCU tty with an existing opened tty.");
    return false;
  }
  int fd;
  do {
    fd = vek::pathroot::Open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open MCU tty '%s': %s", path_.c_str(), strerror(errno));
    return false;
  }
  termios attributes;
  if (tcgetattr(fd, &attributes) != 0) {
    // Kept before close() and the logging, either of which may change errno.
    const int error = errno;
    close(fd);
    SUP_LOG(ERROR, "Failed tcgetattr: %s", strerror(error));
    return false;
  }
  cfsetispeed(&attributes, speed_);
  cfsetospeed(&attributes, speed_);
  // Raw mode is what lets the framing through: under usual tty defaults 0x03 is the interrupt
  // character and would be consumed instead of read, and a CR would arrive as NL.
  cfmakeraw(&attributes);
  if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
    const int error = errno;
    close(fd);
    SUP_LOG(ERROR, "Failed tcsetattr: %s", strerror(error));
    return false;
  }
  // Set before registration because the callback reads through fd_. On failure it goes back to -1,
  // otherwise the next Open() would be rejected as already open.
  fd_ = fd;
  if (loop_ == nullptr || !loop_->addHandler(
                              fd_, [this](uint32_t events) { handleEvents(events); }, EPOLLIN)) {
    close(fd_);
    fd_ = -1;
    SUP_LOG(ERROR, "Failed to register epoll handler");
    return false;
  }
  return true;
}

void McuUart::Close() {
  const int saved_errno = errno;
  if (fd_ >= 0) {
    // Unregistered while the descriptor is still open; once closed, its number may be given to
    // another file.
    if (loop_ != nullptr) loop_->removeHandler(fd_);
    close(fd_);
    fd_ = -1;
  }
  errno = saved_errno;
}

// The pointer is not owned, so a handler must be removed before it is destroyed or outlive this
// object. Adding the same pair twice means two calls per frame.
void McuUart::addHandler(const std::string& name, McuUartHandler* handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back({name, handler});
}

// Drops every record of this handler, whatever types it was added for.
void McuUart::removeHandler(McuUartHandler* handler) {
  std::lock_guard lock(mutex_);
  std::erase_if(handlers_, [handler](const HandlerRecord& r) { return r.handler == handler; });
}

void McuUart::handleEvents(uint32_t events) {
  // An exact comparison: EPOLLIN together with EPOLLHUP (0x11) also takes this branch, and nothing
  // is read in that round. Only a plain EPOLLIN clears reopen_attempted_, so two unexpected events
  // in a row end the process.
  if (events != EPOLLIN) {
    if (reopen_attempted_) {
      SUP_LOG(ERROR, "McuUart: Unexpected events 0x%x, restarting.", static_cast<unsigned>(events));
      ExitProcess(1);
    }
    SUP_LOG(WARN, "McuUart: Unexpected events 0x%x, reopening tty.", static_cast<unsigned>(events));
    reopen_attempted_ = true;
    Close();
    if (!Open()) {
      SUP_LOG(ERROR, "McuUart: Failed to reopen tty.");
      ExitProcess(1);
    }
    return;
  }
  reopen_attempted_ = false;
  Fill();
  DispatchFrames();
}

// Takes input larger than the buffer in pieces. Each pass makes progress because DispatchFrames()
// never leaves the buffer full: Take() either removes frames or empties a full buffer that has no
// 0x03.
void McuUart::HandleBytes(const char* data, size_t size) {
  do {
    const size_t n = std::min(size, kBufferSize - filled_);
    if (n > 0) memcpy(buffer_ + filled_, data, n);
    filled_ += n;
    data += n;
    size -= n;
    DispatchFrames();
  } while (size > 0);
}

void McuUart::Fill() {
  // With no room left, read() would be asked for 0 bytes, so the rest stays in the tty for a later
  // call.
  while (filled_ < kBufferSize) {
    const ssize_t n = read(fd_, buffer_ + filled_, kBufferSize - filled_);
    if (n > 0) {
      filled_ += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return;
    if (errno == EINTR) continue;
    // EAGAIN is the normal end here: the descriptor is non-blocking and has been drained.
    if (errno != EAGAIN) SUP_LOG(ERROR, "Error reading: %s", strerror(errno));
    return;
  }
}

void McuUart::DispatchFrames() {
  while (std::optional<std::string> text = Take()) Dispatch(std::move(*text));
}

std::optional<std::string> McuUart::Take() {
  while (true) {
    char* const end = buffer_ + filled_;
    // The end marker is sought first, then the nearest 0x02 before it, so a frame cut short does
    // not spoil the next one: 0x02 "ab" 0x02 "cd" 0x03 gives "cd" and reports 3 dropped bytes.
    char* const etx = std::find(buffer_, end, kEtx);
    if (etx == end) {
      if (filled_ == kBufferSize) {
        SUP_LOG(ERROR, "UART buffer overflowed. Dropping.");
        filled_ = 0;
      }
      return std::nullopt;
    }
    const size_t consumed = static_cast<size_t>(etx - buffer_) + 1;
    char* stx = etx;
    while (stx != buffer_ && *(stx - 1) != kStx) --stx;
    if (stx == buffer_) {
      SUP_LOG(WARN, "Dropping incomplete frame(s) of %zu bytes", consumed);
      memmove(buffer_, buffer_ + consumed, filled_ - consumed);
      filled_ -= consumed;
      continue;
    }
    // `stx` points just after the 0x02.
    if (stx - 1 != buffer_) {
      SUP_LOG(WARN, "Dropping incomplete frame(s) of %zu bytes",
              static_cast<size_t>(stx - 1 - buffer_));
    }
    // Copied out before memmove() overwrites these bytes.
    std::string text(stx, etx);
    memmove(buffer_, buffer_ + consumed, filled_ - consumed);
    filled_ -= consumed;
    return text;
  }
}

void McuUart::Dispatch(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader_->parse(text.data(), text.data() + text.size(), &json_, &errors);
  } catch (const std::exception& e) {
    // The reader throws past its nesting limit (a line of a thousand '[').
    errors = e.what();
  }
  if (!parsed) {
    SUP_LOG(WARN, "Failed to parse: %s", text.c_str());
    SUP_LOG(WARN, "Reason: %s", errors.c_str());
    return;
  }
  // Must come before the lookup below: JsonCpp refuses a member lookup by name on an array or a
  // plain value.
  if (!json_.isObject()) {
    SUP_LOG(WARN, "Non-object JSON received.  Possibly corrupted: %s", text.c_str());
    return;
  }
  const Json::Value& type_value = json_["type"];
  const std::string type = type_value.isString() ? type_value.asString() : "type-missing";
  if (type == "type-missing") {
    SUP_LOG(WARN, "Type field missing.  Possibly corrupted: %s", text.c_str());
    return;
  }
  // Handlers get the frame rebuilt with exactly one CR LF, however many line ends the MCU sent.
  const std::string line = std::string(1, kStx) + text + "\r\n" + std::string(1, kEtx);
  // Held while the handlers run, so mutex_ has to be of a kind the same thread can lock again when
  // a handler calls removeHandler().
  std::lock_guard lock(mutex_);
  // A handler may add or remove handlers while it runs: the records of this
  // type are taken first, and each is called only while it is still listed.
  std::vector<McuUartHandler*> targets;
  for (const HandlerRecord& record : handlers_) {
    if (record.name == type) targets.push_back(record.handler);
  }
  for (McuUartHandler* handler : targets) {
    // A handler removed earlier in this loop may already be destroyed; its pointer is only
    // compared here, not followed.
    const bool listed =
        std::any_of(handlers_.begin(), handlers_.end(),
                    [&](const HandlerRecord& r) { return r.handler == handler && r.name == type; });
    if (listed) handler->handle(line, json_);
  }
}

void McuUartLogHandler::handle(const std::string&, const Json::Value& json) {
  // A longer path is cut at 511 characters, and the line number is then lost with it.
  char location[512];
  snprintf(location, sizeof(location), "%s:%" PRId64, StringMember(json, "path").c_str(),
           IntMember(json, "line"));
  const std::string time = decoder_->FormatLogTimestamp(IntMember(json, "time_ms"));
  __android_log_print(PriorityOfUartLevel(json["level"]), kMcuTag, "%-32s %s %s", location,
                      time.c_str(), StringMember(json, "msg").c_str());
}

void McuUartLogStreamHandler::handle(const std::string& line, const Json::Value& json) {
  const Json::Value& name = json["name"];
  // No name, or a null one, counts as "LOG"; any other name is skipped without a message.
  if (!name.isNull() && !(name.isString() && name.asString() == "LOG")) return;
  const Json::Value& data = json["data"];
  if (data.isNull()) {
    SUP_LOG(ERROR, "Empty JSON data field: %s", line.c_str());
    return;
  }
  const std::string text = data.isString() ? data.asString() : "(null)";
  // Decoded in full first, to tell text that is not base64 from a packet
  // that does not fit.
  const std::string prefixed = std::string(1, pw::tokenizer::kBase64Prefix) + text;
  // Four characters give three bytes, and the extra 3 cover a remainder: 20 characters reserve 18
  // bytes.
  std::vector<std::byte> decoded(text.size() / 4 * 3 + 3);
  const size_t size = pw::tokenizer::PrefixedBase64Decode(
      pw::span<const char>(prefixed.data(), prefixed.size()), pw::span<std::byte>(decoded));
  // The decoder returns 0 for bad text and for empty text alike; only the former is reported here.
  // Data that is not a string became "(null)", whose parentheses are not base64, so it ends here
  // too.
  if (size == 0 && !text.empty()) {
    SUP_LOG(ERROR, "Invalid base64 encoded json data field: %s", text.c_str());
    return;
  }
  if (size == 0 || size > kDecodeBufferSize) {
    SUP_LOG(ERROR, "Failed to decode the LogEntries.");
    return;
  }
  memcpy(buffer_, decoded.data(), size);
  // Reached only once a packet has decoded and fits, so skipped or damaged lines leave the link
  // receiver open. It is closed before this packet is submitted, and only once.
  if (first_uart_log_) {
    SUP_LOG(INFO, "Received first UART log, closing DataLink log receiver");
    first_uart_log_ = false;
    if (link_handler_ != nullptr) link_handler_->Close();
  }
  decoder_->Submit(pw::ConstByteSpan(buffer_, size));
}

}  // namespace mcu_supervisord
