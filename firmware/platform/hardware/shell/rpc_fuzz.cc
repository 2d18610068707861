// Console and debug-UART input into the shell: lines of any bytes are parsed,
// looked up and their arguments converted, and every answer stays framed.
// Seeds: vek_xrb_shell_fuzz_seeds (corpus).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xrb/rpc/rpc.h"

namespace {

// Turns a framing mistake into a crash the fuzzer can report. The length test comes first, so both
// ends can be indexed, and 4 is the bare frame: 0x02, then CR, LF and 0x03.
class CheckingOut : public xrb::TtyOut {
 public:
  pw::Status Transmit(const void* bytes, size_t length) override {
    const auto* chars = static_cast<const char*>(bytes);
    if (length < 4 || chars[0] != 0x02 || chars[length - 1] != 0x03) std::abort();
    return pw::OkStatus();
  }
  bool IsReady() override { return true; }
};

pw::Status Numbers(xrb::rpc::Context& context, uint8_t a, uint16_t b, int32_t c, uint32_t d) {
  context.StartReplyArray().Append(a);
  context.reply().Append(b);
  context.reply().Append(c);
  context.reply().Append(d);
  return pw::OkStatus();
}
pw::Status Texts(xrb::rpc::Context& context, const char* text, bool flag, float value) {
  context.StartReplyObject().Add("text", text);
  context.reply().Add("flag", flag);
  context.reply().Add("value", value);
  context.reply().Add("opt", context.arguments().GetOptional<uint32_t>("opt", 0));
  return pw::OkStatus();
}

// One literal holds name, groups and description, split by NULs; the groups may be empty. A field
// starting with an octal digit would be swallowed by the \0 before it.
const xrb::rpc::Info kNumbers = xrb::rpc::MakeInfo("n\0\0numbers", &Numbers);
const xrb::rpc::Info kTexts = xrb::rpc::MakeInfo("t\0g\0texts", &Texts);
const std::array<const xrb::rpc::Info*, 2> kCommands = {&kNumbers, &kTexts};
const xrb::rpc::Table kTable(kCommands);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The statics live across inputs, so parser state left by one input would reach the next; the
  // closing newline below ends an open line.
  static CheckingOut out;
  static const std::array<xrb::Tty::Output, 1> outputs = {{{&out, 0}}};
  static xrb::Tty tty(outputs);
  static xrb::rpc::Handler handler(&tty, kTable);
  for (size_t i = 0; i < size; ++i) {
    const pw::Status status = handler.AddInput(data + i, 1);
    // Unavailable means no line is complete yet. Other results, errors included, must be processed
    // before the next byte, because a pending line makes the handler ignore input.
    if (!status.IsUnavailable()) handler.ProcessInput(status);
  }
  // Whatever is left ends as a line.
  const pw::Status status = handler.AddInput("\n", 1);
  if (!status.IsUnavailable()) handler.ProcessInput(status);
  return 0;
}
