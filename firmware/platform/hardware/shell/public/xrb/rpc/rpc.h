#pragma once

// The debug shell: command lines arrive as bytes from the debug UART or the
// application processor's console channel, are split into tokens by the
// input parser, and run one at a time on the shell task: the command is looked up by name in a
// fixed table, its arguments are converted to the types it declares, and the shell answers on the
// TTY with an acknowledgement line and, when the command ran, a reply line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pw_containers/inline_deque.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/mutex.h"
#include "xrb/os/task.h"
#include "xrb/tty.h"
#include "xrb/util/json.h"

namespace xrb::rpc {

class Context;

// The argument signature: one 4-bit code per argument, argument 1 in the
// lowest nibble, ended by the first 0 nibble.
class Parameters {
 public:
  enum Code : uint8_t {
    kBool = 0x1,
    kU8 = 0x3,
    kU16 = 0x5,
    kInt32 = 0x6,
    kU32 = 0x7,
    kFloat = 0xA,
    kString = 0xC,
  };

  constexpr explicit Parameters(uint64_t bits = 0) : bits_(bits) {}

  template <typename... T>
  static constexpr Parameters Of() {
    static_assert(sizeof...(T) <= 16, "at most 16 arguments");
    uint64_t bits = 0;
    unsigned shift = 0;
    ((bits |= static_cast<uint64_t>(CodeOf<T>()) << shift, shift += 4), ...);
    return Parameters(bits);
  }

  constexpr uint64_t bits() const { return bits_; }
  constexpr size_t size() const {
    size_t n = 0;
    while (n < 16 && ((bits_ >> (4 * n)) & 0xF) != 0) ++n;
    return n;
  }

 private:
  template <typename T>
  static constexpr Code CodeOf() {
    if constexpr (std::is_same_v<T, bool>) return kBool;
    if constexpr (std::is_same_v<T, uint8_t>) return kU8;
    if constexpr (std::is_same_v<T, uint16_t>) return kU16;
    if constexpr (std::is_same_v<T, int32_t>) return kInt32;
    if constexpr (std::is_same_v<T, uint32_t>) return kU32;
    if constexpr (std::is_same_v<T, float>) return kFloat;
    if constexpr (std::is_same_v<T, const char*>) return kString;
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, uint8_t> ||
                      std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, uint32_t> || std::is_same_v<T, float> ||
                      std::is_same_v<T, const char*>,
                  "not a shell argument type");
  }

  uint64_t bits_;
};

// A command's function, stored without its argument types.
using GenericFunction = void (*)();
using DispatchFunction = pw::Status (*)(Context&, GenericFunction);

// One command: three consecutive NUL-terminated strings (name, groups,
// documentation), the argument signature, the dispatch function for the
// argument types and the command function.
struct Info {
  const char* strings;
  Parameters parameters;
  DispatchFunction dispatch;
  GenericFunction function;

  static const char* NextString(const char* text);
  const char* name() const { return strings; }
  const char* groups() const { return NextString(strings); }
  const char* docstring() const { return NextString(groups()); }
};

// The command table, in its fixed order.
class Table {
 public:
  constexpr explicit Table(pw::span<const Info* const> all) : all_(all) {}

  pw::span<const Info* const> all() const { return all_; }
  // The first entry whose name equals `name`.
  const Info* Find(const char* name) const;

 private:
  pw::span<const Info* const> all_;
};

// Converts an argument token; INVALID_ARGUMENT for text of another type,
// OUT_OF_RANGE for a number beyond the type.
pw::Status Convert(const char* text, bool& out);
pw::Status Convert(const char* text, uint8_t& out);
pw::Status Convert(const char* text, uint16_t& out);
pw::Status Convert(const char* text, uint32_t& out);
pw::Status Convert(const char* text, int32_t& out);
pw::Status Convert(const char* text, float& out);
pw::Status Convert(const char* text, const char*& out);

// The tokens of a complete line, the command name first.
class Arguments {
 public:
  Arguments(const char* line, size_t length, Parameters parameters)
      : line_(line), length_(length), parameters_(parameters) {}

  // The i-th token after the command name.
  const char* FindArgument(size_t i) const { return FindToken(i + 1); }
  template <typename T>
  pw::Status GetPositional(size_t i, T& out) const {
    const char* text = FindArgument(i);
    if (text == nullptr) return pw::Status::InvalidArgument();
    return Convert(text, out);
  }

  // The text after "name=" of the first token after the declared positional
  // arguments that starts with it.
  const char* FindOptionalArgument(const char* name) const;
  template <typename T>
  T GetOptional(const char* name, T default_value) const {
    const char* text = FindOptionalArgument(name);
    T value{};
    if (text == nullptr || !Convert(text, value).ok()) return default_value;
    return value;
  }

 private:
  const char* FindToken(size_t index) const;

  const char* line_;
  size_t length_;
  Parameters parameters_;
};

// What a command sees of the shell while it runs.
class Context {
 public:
  Context(const Info& info, const char* line, size_t length, util::JsonBuilder& reply, Tty* tty)
      : info_(info), arguments_(line, length, info.parameters), reply_(reply), tty_(tty) {}

  const Info& info() const { return info_; }
  const Arguments& arguments() const { return arguments_; }

  // The reply becomes one value (integer, bool, text, ...).
  template <typename T>
  void ReplyValue(const T& value) {
    reply_.Set(value);
  }
  // The reply becomes an empty object / array that the command fills.
  util::JsonBuilder& StartReplyObject() {
    reply_.StartObject();
    return reply_;
  }
  util::JsonBuilder& StartReplyArray() {
    reply_.StartArray();
    return reply_;
  }
  util::JsonBuilder& reply() { return reply_; }

  // A stream line named after the command with `json` as its value;
  // UNAVAILABLE without a TTY.
  pw::Status Stream(const util::Json& json);

 private:
  const Info& info_;
  Arguments arguments_;
  util::JsonBuilder& reply_;
  Tty* tty_;
};

// Converts the positional arguments to T... and calls the command with them;
// INVALID_ARGUMENT when one is missing or does not convert.
template <typename... T>
pw::Status ParseArgsAndCallRpc(Context& context, GenericFunction function) {
  using Function = pw::Status (*)(Context&, T...);
  std::tuple<std::remove_cv_t<T>...> values{};
  bool converted = true;
  size_t index = 0;
  std::apply(
      [&](auto&... value) {
        ((converted = converted && context.arguments().GetPositional(index++, value).ok()), ...);
      },
      values);
  if (!converted) return pw::Status::InvalidArgument();
  return std::apply(
      [&](auto&... value) { return reinterpret_cast<Function>(function)(context, value...); },
      values);
}

// The table record of `function`; `strings` holds name, groups and
// documentation, each NUL-terminated.
template <typename... T>
Info MakeInfo(const char* strings, pw::Status (*function)(Context&, T...)) {
  return Info{strings, Parameters::Of<T...>(), &ParseArgsAndCallRpc<T...>,
              reinterpret_cast<GenericFunction>(function)};
}

// The line parser's results: UNAVAILABLE means the line is not complete.
class InputParser {
 public:
  enum class State : uint8_t {
    kBetweenTokens = 0,
    kPlainToken = 1,
    kQuotedToken = 2,
    kAfterQuote = 3,
    kComplete = 4,
  };

  InputParser(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { clear(); }

  pw::Status AddCharacter(char c);
  // Feeds characters until one gives a result other than UNAVAILABLE.
  pw::Status AddCharacters(const char* text, size_t length);
  void clear();

  State state() const { return state_; }
  // The tokens, each NUL-terminated, the command name first.
  const char* line() const { return buffer_; }
  size_t length() const { return length_; }

 private:
  bool Store(char c);
  pw::Status Overflow();
  pw::Status EndLine();

  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  State state_ = State::kBetweenTokens;
};

class Handler {
 public:
  static constexpr size_t kLineBytes = 1500;
  static constexpr size_t kReplyBytes = 1024;
  // One item of the command listing: room for the longest documentation
  // text of the board's commands (about 230 bytes once escaped) beside its
  // name, signature and groups.
  static constexpr size_t kHelpItemBytes = 512;

  Handler(Tty* tty, const Table& table) : tty_(tty), table_(table) {}

  // Feeds input to the parser (any task); the parser's result.
  pw::Status AddInput(const void* bytes, size_t length);
  // Runs the line the parser completed, or answers its error (shell task).
  void ProcessInput(pw::Status status);
  // Forgets a complete line that no task will run.
  void DropLine();
  // One stream line per table entry: {"name", "args", ["groups",] "doc"}.
  void ListRpcs(Context& context) const;

  const Table& table() const { return table_; }

 private:
  Tty* tty_;
  const Table& table_;
  // Input tasks feed the parser while the shell task reads and clears it.
  pw::sync::Mutex parser_lock_;
  char line_[kLineBytes];
  InputParser parser_{line_, kLineBytes};
  util::GenericJsonBuffer<kReplyBytes, util::JsonBuilder> reply_;
};

// The shell task and its input. Input that arrives while the task runs a
// line waits in a bounded queue, in order, and is parsed once that line is
// done, so that a paste of lines or two commands in one message are all
// answered. A feeder that may wait (the debug UART's reader) hands its input
// to `ReceiveInput`, which waits while the queue is full; one that must not
// (the link's receive callback) offers it to `Offer` and is told when the
// task has made room.
class AsynchronousHandler : public os::MailboxTask<pw::Status> {
 public:
  static constexpr size_t kInputQueueBytes = 1024;

  // Told on the shell task each time it has taken queued input.
  class RoomListener {
   public:
    virtual void OnRoom() = 0;

   protected:
    ~RoomListener() = default;
  };

  AsynchronousHandler(Tty* tty, const Table& table) : handler_(tty, table) {}

  // Any task (not interrupts): queues the bytes for the shell task. Before
  // the task exists they are parsed here and a complete line is dropped, so
  // that the input after it is still heard.
  void ReceiveInput(const void* bytes, size_t length);
  // Any task, never waits: queues what the queue has room for, in order,
  // and returns how many bytes it took. Before the task exists all are
  // taken, as by `ReceiveInput`.
  size_t Offer(const void* bytes, size_t length);
  // One listener (null: none); set before input is offered.
  void SetRoomListener(RoomListener* listener) { room_listener_ = listener; }

  Handler& handler() { return handler_; }

 protected:
  void Run() override;

 private:
  // Parses queued bytes up to a complete line or an error; UNAVAILABLE when
  // the queue ran out first.
  pw::Status ParseQueued();

  Handler handler_;
  pw::sync::Mutex input_lock_;
  pw::InlineDeque<char, kInputQueueBytes> input_;
  // Released whenever the shell task has taken queued bytes.
  pw::sync::BinarySemaphore room_;
  RoomListener* room_listener_ = nullptr;
};

}  // namespace xrb::rpc

namespace xrb {

// The board's shell and the start of its task ("rpc", priority 3).
rpc::AsynchronousHandler& RpcHandler();
void StartSablenTasks();

}  // namespace xrb
