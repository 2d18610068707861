/*
 * Turns queued bytes into command lines and runs them one at a time against a fixed command table.
 * Feeders push bytes through Offer or ReceiveInput; the shell task wakes, moves them one by one
 * into the parser, and when a line completes or fails hands the result to ProcessInput, which
 * acknowledges, dispatches and replies. The parser buffer is the shared state: tokens, arguments
 * and text values point into it, so it must stay untouched until the command has returned. Where
 * both locks are needed, input_lock_ is taken before parser_lock_.
 */
#include "xrb/rpc/rpc.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "pw_status/try.h"

namespace xrb::rpc {
namespace {

constexpr char kCtrlC = 0x03;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAccepted(char c) {
  // The cast makes bytes from 0x80 up compare as large values even where char is signed, so they
  // are rejected.
  const auto byte = static_cast<uint8_t>(c);
  return (byte >= 0x20 && byte <= 0x7E) || c == '\t' || IsLineEnd(c);
}

// Decimal digits only, at most `max`.
pw::Status ParseUnsigned(const char* text, uint64_t max, uint64_t& out) {
  if (*text == '\0') return pw::Status::InvalidArgument();
  uint64_t value = 0;
  bool overflow = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return pw::Status::InvalidArgument();
    const auto digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying, so value never passes max. With max 255, "256" reaches value 25
    // and digit 6: (255 - 6) / 10 is 24, so it overflows, while "255" gives 25 and fits. The scan
    // goes on after an overflow, so a later non-digit still yields INVALID_ARGUMENT.
    if (value > (max - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) return pw::Status::OutOfRange();
  out = value;
  return pw::OkStatus();
}

// PW_TRY returns early on failure, so out keeps its old value unless the whole text converts.
template <typename T>
pw::Status ConvertUnsigned(const char* text, T& out) {
  uint64_t value = 0;
  PW_TRY(ParseUnsigned(text, std::numeric_limits<T>::max(), value));
  out = static_cast<T>(value);
  return pw::OkStatus();
}

}  // namespace

// --- Table ----------------------------------------------------------------------

const char* Info::NextString(const char* text) { return text + std::strlen(text) + 1; }

const Info* Table::Find(const char* name) const {
  for (const Info* info : all_) {
    if (info != nullptr && std::strcmp(info->name(), name) == 0) return info;
  }
  return nullptr;
}

// --- Conversions ----------------------------------------------------------------

pw::Status Convert(const char* text, bool& out) {
  if (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0) {
    out = true;
  } else if (std::strcmp(text, "0") == 0 || std::strcmp(text, "false") == 0) {
    out = false;
  } else {
    return pw::Status::InvalidArgument();
  }
  return pw::OkStatus();
}

pw::Status Convert(const char* text, uint8_t& out) { return ConvertUnsigned(text, out); }
pw::Status Convert(const char* text, uint16_t& out) { return ConvertUnsigned(text, out); }
pw::Status Convert(const char* text, uint32_t& out) { return ConvertUnsigned(text, out); }

pw::Status Convert(const char* text, int32_t& out) {
  const bool negative = *text == '-';
  uint64_t magnitude = 0;
  // The negative side reaches one further: "-2147483648" has magnitude 2^31, which is negated in
  // 64 bits before narrowing. A lone "-" leaves empty text and is INVALID_ARGUMENT, as is a
  // leading "+".
  const uint64_t max = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  PW_TRY(ParseUnsigned(negative ? text + 1 : text, max, magnitude));
  out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                 : static_cast<int32_t>(magnitude);
  return pw::OkStatus();
}

pw::Status Convert(const char* text, float& out) {
  // strtof skips leading white space, which a quoted token can contain, so such text is turned
  // away first.
  if (*text == '\0' || IsBlank(*text) || *text == '\n' || *text == '\r' || *text == '\v' ||
      *text == '\f') {
    return pw::Status::InvalidArgument();
  }
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  if (end == nullptr || *end != '\0') return pw::Status::InvalidArgument();
  out = value;
  return pw::OkStatus();
}

// Nothing is copied: the pointer leads into the parser's line and is valid only until ProcessInput
// clears it after the command.
pw::Status Convert(const char* text, const char*& out) {
  out = text;
  return pw::OkStatus();
}

// --- Arguments ------------------------------------------------------------------

const char* Arguments::FindToken(size_t index) const {
  // Steps over one NUL-terminated token per round. "help rpc=GpioRead" is stored as 5 + 13 = 18
  // bytes: index 1 starts at 5, and index 2 would start at 18, the length, so it gives null.
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) {
    at += std::strlen(line_ + at) + 1;
    if (at >= length_) return nullptr;
  }
  return at < length_ ? line_ + at : nullptr;
}

const char* Arguments::FindOptionalArgument(const char* name) const {
  const size_t name_length = std::strlen(name);
  // Starting past the declared positional arguments keeps a positional text that happens to
  // contain "name=" from being taken as an option.
  for (size_t i = parameters_.size();; ++i) {
    const char* token = FindArgument(i);
    if (token == nullptr) return nullptr;
    // Reading token[name_length] stays inside the token, because the match before it proves that
    // many characters precede the NUL.
    if (std::strncmp(token, name, name_length) == 0 && token[name_length] == '=') {
      return token + name_length + 1;
    }
  }
}

// --- Context --------------------------------------------------------------------

pw::Status Context::Stream(const util::Json& json) {
  if (tty_ == nullptr) return pw::Status::Unavailable();
  return tty_->Send<MessageType::Stream>(info_.name(), nullptr, &json);
}

// --- InputParser ----------------------------------------------------------------

void InputParser::clear() {
  length_ = 0;
  state_ = State::kBetweenTokens;
  if (capacity_ > 0) buffer_[0] = '\0';
}

bool InputParser::Store(char c) {
  // Terminators take room too, so a single-token line holds at most capacity - 1 characters.
  if (length_ >= capacity_) return false;
  buffer_[length_++] = c;
  return true;
}

pw::Status InputParser::Overflow() {
  clear();
  return pw::Status::ResourceExhausted();
}

pw::Status InputParser::EndLine() {
  if (!Store('\0')) return Overflow();
  state_ = State::kComplete;
  return pw::OkStatus();
}

pw::Status InputParser::AddCharacter(char c) {
  const pw::Status more = pw::Status::Unavailable();
  // Characters that arrive while a complete line waits are discarded, which lets ProcessInput read
  // the line without the lock.
  if (state_ == State::kComplete) return more;
  if (!IsAccepted(c)) {
    clear();
    // Ctrl-C abandons the line silently; another unaccepted byte also discards it but reports an
    // error.
    return c == kCtrlC ? more : pw::Status::InvalidArgument();
  }
  switch (state_) {
    case State::kBetweenTokens:
      if (c == '"') {
        state_ = State::kQuotedToken;
      } else if (IsLineEnd(c)) {
        // After a trailing blank the last token already has its NUL, so the line completes without
        // storing one. With nothing stored the line end is ignored, so the "\n" of "\r\n" does not
        // produce an empty command.
        if (length_ > 0) state_ = State::kComplete;
        return length_ > 0 ? pw::OkStatus() : more;
      } else if (!IsBlank(c)) {
        if (!Store(c)) return Overflow();
        state_ = State::kPlainToken;
      }
      return more;
    case State::kPlainToken:
      if (IsLineEnd(c)) return EndLine();
      if (IsBlank(c)) {
        if (!Store('\0')) return Overflow();
        state_ = State::kBetweenTokens;
        return more;
      }
      return Store(c) ? more : Overflow();
    case State::kQuotedToken:
      if (c == '"') {
        state_ = State::kAfterQuote;
        return more;
      }
      // Blanks and line ends are ordinary text inside quotes.
      return Store(c) ? more : Overflow();
    case State::kAfterQuote:
      if (IsLineEnd(c)) return EndLine();
      // A doubled quote stands for one quote character: "a""b" in quotes becomes a"b.
      if (c == '"') {
        state_ = State::kQuotedToken;
        return Store('"') ? more : Overflow();
      }
      if (IsBlank(c)) {
        if (!Store('\0')) return Overflow();
        state_ = State::kBetweenTokens;
        return more;
      }
      clear();
      return pw::Status::InvalidArgument();
    case State::kComplete:
      break;
  }
  return more;
}

pw::Status InputParser::AddCharacters(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const pw::Status status = AddCharacter(text[i]);
    if (!status.IsUnavailable()) return status;
  }
  return pw::Status::Unavailable();
}

// --- Handler --------------------------------------------------------------------

pw::Status Handler::AddInput(const void* bytes, size_t length) {
  std::lock_guard lock(parser_lock_);
  return parser_.AddCharacters(static_cast<const char*>(bytes), length);
}

// The acknowledgement only tells whether the line parsed and its name was found. Arguments convert
// during dispatch, so a bad one shows up in the reply line, after an acknowledgement of 0.
void Handler::ProcessInput(pw::Status status) {
  // A complete line stays as it is until it is cleared here, so it is read
  // without the lock; after an error the line is gone and the name empty.
  const char* name = status.ok() ? parser_.line() : "";
  const Info* info = nullptr;
  if (status.ok()) {
    info = table_.Find(name);
    if (info == nullptr) status = pw::Status::NotFound();
  }
  if (tty_ != nullptr) tty_->Send<MessageType::RpcAck>(name, status).IgnoreError();
  if (!status.ok()) {
    std::lock_guard lock(parser_lock_);
    // An error already cleared the line (and new input may have begun); a
    // line of an unknown command is dropped here.
    if (parser_.state() == InputParser::State::kComplete) parser_.clear();
    return;
  }
  reply_.clear();
  Context context(*info, parser_.line(), parser_.length(), reply_, tty_);
  const pw::Status result = info->dispatch(context, info->function);
  {
    // Taken only after dispatch, so feeders are not blocked while the command runs and its
    // arguments stay intact.
    std::lock_guard lock(parser_lock_);
    parser_.clear();
  }
  if (tty_ != nullptr) {
    tty_->Send<MessageType::RpcReply>(info->name(), result, nullptr, &reply_).IgnoreError();
  }
}

void Handler::DropLine() {
  std::lock_guard lock(parser_lock_);
  if (parser_.state() == InputParser::State::kComplete) parser_.clear();
}

void Handler::ListRpcs(Context& context) const {
  for (const Info* info : table_.all()) {
    if (info == nullptr) continue;
    util::GenericJsonBuffer<kHelpItemBytes, util::JsonObject> item;
    item.Add("name", info->name());
    // The signature goes out as a number: one uint8_t argument gives 3, and uint8_t followed by
    // float gives 0xA3, printed as 163.
    item.Add("args", info->parameters.bits());
    if (info->groups()[0] != '\0') item.Add("groups", info->groups());
    item.Add("doc", info->docstring());
    context.Stream(item).IgnoreError();
  }
}

// --- AsynchronousHandler --------------------------------------------------------

void AsynchronousHandler::ReceiveInput(const void* bytes, size_t length) {
  if (handle() == nullptr) {
    if (!handler_.AddInput(bytes, length).IsUnavailable()) handler_.DropLine();
    return;
  }
  const char* text = static_cast<const char*>(bytes);
  for (;;) {
    const size_t taken = Offer(text, length);
    text += taken;
    length -= taken;
    if (length == 0) return;
    // Room made between Offer and this call leaves the semaphore released, so the wake-up is not
    // lost. A stale release merely causes another Offer that may take nothing.
    room_.acquire();
  }
}

size_t AsynchronousHandler::Offer(const void* bytes, size_t length) {
  if (handle() == nullptr) {
    ReceiveInput(bytes, length);
    return length;
  }
  const char* text = static_cast<const char*>(bytes);
  size_t taken = 0;
  {
    std::lock_guard lock(input_lock_);
    while (taken < length && !input_.full()) input_.push_back(text[taken++]);
  }
  if (taken > 0) Post(pw::OkStatus());  // the value only wakes the task
  return taken;
}

pw::Status AsynchronousHandler::ParseQueued() {
  pw::Status status = pw::Status::Unavailable();
  {
    std::lock_guard lock(input_lock_);
    while (!input_.empty() && status.IsUnavailable()) {
      // One byte at a time, because AddCharacters does not tell where it stopped; what follows a
      // complete line stays queued until that line has run.
      status = handler_.AddInput(&input_.front(), 1);
      input_.pop_front();
    }
  }
  room_.release();
  // Called with input_lock_ released, so the listener can call Offer from here.
  if (room_listener_ != nullptr) room_listener_->OnRoom();
  return status;
}

void AsynchronousHandler::Run() {
  for (;;) {
    WaitForMail().IgnoreError();  // a wake-up: the queue holds the input
    // Drains until UNAVAILABLE because several posts may merge into one wake-up. Bytes queued
    // after the last pass leave a notification pending, so the next wait returns at once.
    for (pw::Status status = ParseQueued(); !status.IsUnavailable(); status = ParseQueued()) {
      handler_.ProcessInput(status);
    }
  }
}

}  // namespace xrb::rpc
