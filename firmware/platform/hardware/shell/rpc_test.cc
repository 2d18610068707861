// The shell's line parser, argument conversion and command processing, and
// the JSON writers behind its answers.

#include "xrb/rpc/rpc.h"

#include <array>
#include <string>
#include <vector>

#include "freertos_test_port.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "recording_tty_out.h"

namespace xrb::rpc {
namespace {

using ::testing::ElementsAre;

using RecordingOut = xrb::testing::RecordingTtyOut;

// Lets Help, a plain function without access to the fixture, reach the handler under test. It is
// null outside a ShellTest, so help can run only there.
Handler* g_handler = nullptr;
std::string g_fault_type;

// The parameter types drive the conversion: with uint8_t, the text 256 is refused before this body
// runs.
pw::Status GpioRead(Context& context, uint8_t pin) {
  context.ReplyValue(pin);
  return pw::OkStatus();
}
pw::Status EchoText(Context& context, const char* text) {
  context.ReplyValue(text);
  return pw::OkStatus();
}
// The option is looked up by name and may be absent, which gives null, hence the check before the
// assignment to a string. The returned Unimplemented is the 12 in the expected reply.
pw::Status McuFault(Context& context) {
  g_fault_type = context.arguments().FindOptionalArgument("fault_type") != nullptr
                     ? context.arguments().FindOptionalArgument("fault_type")
                     : "(none)";
  return pw::Status::Unimplemented();
}
// The four parameters are taken by position, while level is fetched by name and falls back to 7
// when it is absent or, as with level=x, does not convert.
pw::Status Mixed(Context& context, bool flag, uint16_t count, int32_t offset, float scale) {
  util::JsonBuilder& reply = context.StartReplyObject();
  reply.Add("flag", flag);
  reply.Add("count", count);
  reply.Add("offset", offset);
  reply.Add("scale", scale);
  reply.Add("level", context.arguments().GetOptional<uint32_t>("level", 7));
  return pw::OkStatus();
}
pw::Status Help(Context& context) {
  g_handler->ListRpcs(context);
  return pw::OkStatus();
}

const Info kGpioRead = MakeInfo("GpioRead\0\0Reads a pin", &GpioRead);
const Info kEcho = MakeInfo("Echo\0dumpable\0Answers its text", &EchoText);
const Info kMcuFault = MakeInfo("McuFault\0\0Faults on purpose", &McuFault);
const Info kMixed = MakeInfo("Mixed\0\0Typed arguments", &Mixed);
const Info kHelp = MakeInfo("help\0\0Lists the commands", &Help);
// The order here is the order in which help lists the commands.
const std::array<const Info*, 5> kCommands = {&kGpioRead, &kEcho, &kMcuFault, &kMixed, &kHelp};
const Table kTable(kCommands);

// Each member takes the address of, or is built from, one declared above it, so the declaration
// order out_, outputs_, tty_, handler_ has to stay.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { g_handler = &handler_; }
  void TearDown() override { g_handler = nullptr; }

  // Feeds `input` and processes every result that is not "more input".
  std::vector<std::string> Run(const std::string& input) {
    // Bytes go in singly so that a finished line is processed before the next byte arrives. Fed as
    // one block, a second line in the input would meet a pending one and be lost.
    for (char c : input) {
      const pw::Status status = handler_.AddInput(&c, 1);
      if (!status.IsUnavailable()) handler_.ProcessInput(status);
    }
    // Taking the lines also clears the recording, so each call returns just the answers to its own
    // input.
    return out_.TakeLines();
  }

  RecordingOut out_;
  const std::array<Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  Tty tty_{outputs_};
  Handler handler_{&tty_, kTable};
};

// The ack carries the outcome of parsing and lookup, the rpc line that of conversion and the
// command itself. The codes are pw::Status values: 3 is InvalidArgument, 5 NotFound, 12
// Unimplemented. GpioRead 256 answers 3 although Convert alone calls a number that is too large
// OutOfRange.
TEST_F(ShellTest, LinesGiveAnAcknowledgementAndAReply) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // All cases run through one handler in this order, so each also shows that the one before left
  // no partial line or error behind. The 0x80 case has no newline: the bad byte itself ends the
  // line with an error.
  const std::vector<Case> cases = {
      {"  GpioRead   5 \n",
       {R"({"type": "ack", "name": "GpioRead", "status": 0})",
        R"({"type": "rpc", "name": "GpioRead", "status": 0, "value": 5})"}},
      {"Echo \"a \"\"b\"\" c\"\r\n",
       {R"({"type": "ack", "name": "Echo", "status": 0})",
        R"({"type": "rpc", "name": "Echo", "status": 0, "value": "a \"b\" c"})"}},
      {"Echo \"\"\n",
       {R"({"type": "ack", "name": "Echo", "status": 0})",
        R"({"type": "rpc", "name": "Echo", "status": 0, "value": ""})"}},
      {"nosuch\n", {R"({"type": "ack", "name": "nosuch", "status": 5})"}},
      {"GpioRead 5\x80", {R"({"type": "ack", "name": "", "status": 3})"}},
      {"Echo \"a\"b\n", {R"({"type": "ack", "name": "", "status": 3})"}},
      // A missing or unconvertible argument: the command does not run.
      {"GpioRead\n",
       {R"({"type": "ack", "name": "GpioRead", "status": 0})",
        R"({"type": "rpc", "name": "GpioRead", "status": 3, "value": null})"}},
      {"GpioRead 256\n",
       {R"({"type": "ack", "name": "GpioRead", "status": 0})",
        R"({"type": "rpc", "name": "GpioRead", "status": 3, "value": null})"}},
      // Ctrl-C drops what was typed, without an answer.
      {"Echo x\x03GpioRead 7\n",
       {R"({"type": "ack", "name": "GpioRead", "status": 0})",
        R"({"type": "rpc", "name": "GpioRead", "status": 0, "value": 7})"}},
      // Empty lines are no lines.
      {"\r\n\n", {}},
      {"McuFault fault_type=WATCHDOG\n",
       {R"({"type": "ack", "name": "McuFault", "status": 0})",
        R"({"type": "rpc", "name": "McuFault", "status": 12, "value": null})"}},
      {"Mixed true 65535 -2147483648 -2.5 level=9\n",
       {R"({"type": "ack", "name": "Mixed", "status": 0})",
        R"({"type": "rpc", "name": "Mixed", "status": 0, "value": {"flag": true, "count": 65535, "offset": -2147483648, "scale": -2.5000, "level": 9}})"}},
      {"Mixed 0 1 2 3 level=x\n",
       {R"({"type": "ack", "name": "Mixed", "status": 0})",
        R"({"type": "rpc", "name": "Mixed", "status": 0, "value": {"flag": false, "count": 1, "offset": 2, "scale": 3.0000, "level": 7}})"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.input), c.lines) << c.input;
  }
  // A single case runs McuFault, so the value it stored is still there after the loop.
  EXPECT_EQ(g_fault_type, "WATCHDOG");
}

// The listing goes out as stream lines between ack and reply, and the reply's value stays null
// because Help starts none. An empty groups field is left out. The args number depends on the
// parameter types, so a changed signature changes it; McuFault has 0 because its option is not a
// parameter.
TEST_F(ShellTest, HelpStreamsOneLinePerCommand) {
  EXPECT_THAT(
      Run("help\r\n"),
      ElementsAre(
          R"({"type": "ack", "name": "help", "status": 0})",
          R"({"type": "stream", "name": "help", "value": {"name": "GpioRead", "args": 3, "doc": "Reads a pin"}})",
          R"({"type": "stream", "name": "help", "value": {"name": "Echo", "args": 12, "groups": "dumpable", "doc": "Answers its text"}})",
          R"({"type": "stream", "name": "help", "value": {"name": "McuFault", "args": 0, "doc": "Faults on purpose"}})",
          R"({"type": "stream", "name": "help", "value": {"name": "Mixed", "args": 42577, "doc": "Typed arguments"}})",
          R"({"type": "stream", "name": "help", "value": {"name": "help", "args": 0, "doc": "Lists the commands"}})",
          R"({"type": "rpc", "name": "help", "status": 0, "value": null})"));
}

TEST_F(ShellTest, ALineBeyondTheBufferIsRefusedAndTheNextOneRuns) {
  // The input is kLineBytes + 5 bytes long. The error comes at byte kLineBytes + 1, which leaves
  // four x to begin a new line; the newline in the next call ends it as the unknown command xxxx.
  // Status 8 is ResourceExhausted.
  EXPECT_THAT(Run("Echo " + std::string(Handler::kLineBytes, 'x')),
              ElementsAre(R"({"type": "ack", "name": "", "status": 8})"));
  // What followed the overflow starts a line of its own.
  EXPECT_THAT(Run("\nGpioRead 1\n"),
              ElementsAre(R"({"type": "ack", "name": "xxxx", "status": 5})",
                          R"({"type": "ack", "name": "GpioRead", "status": 0})",
                          R"({"type": "rpc", "name": "GpioRead", "status": 0, "value": 1})"));
}

// The second line is dropped, not queued: only pin 2 is answered. Unavailable therefore covers
// both an unfinished line and ignored input, and the caller passes ProcessInput the status that
// came with the first line.
TEST_F(ShellTest, InputWhileALineIsPendingIsIgnored) {
  const std::string first = "GpioRead 2\n";
  EXPECT_TRUE(handler_.AddInput(first.data(), first.size()).ok());
  const std::string second = "GpioRead 3\n";
  EXPECT_TRUE(handler_.AddInput(second.data(), second.size()).IsUnavailable());
  handler_.ProcessInput(pw::OkStatus());
  EXPECT_THAT(out_.TakeLines(),
              ElementsAre(R"({"type": "ack", "name": "GpioRead", "status": 0})",
                          R"({"type": "rpc", "name": "GpioRead", "status": 0, "value": 2})"));
}

// No task was started, so nothing could run the completed line. Were it still pending, the
// AddInput below would return Unavailable instead of OK.
TEST(AsynchronousHandlerTest, ALineBeforeTheShellTaskExistsDoesNotBlockLaterInput) {
  AsynchronousHandler shell(nullptr, kTable);
  const std::string line = "GpioRead 1\n";
  shell.ReceiveInput(line.data(), line.size());
  // Without the drop, the parser would ignore everything from now on.
  EXPECT_EQ(shell.handler().AddInput(line.data(), line.size()), pw::OkStatus());
}

// A task that hands the shell its input at once, as the console service
// does with a link message.
class Feeder : public os::Task {
 public:
  // The shell is kept by reference and must outlive this task, while the input is an own copy.
  Feeder(AsynchronousHandler& shell, std::string input) : shell_(shell), input_(std::move(input)) {}

 protected:
  // May block while the queue is full, so Run returns once the whole input has been handed over.
  void Run() override { shell_.ReceiveInput(input_.data(), input_.size()); }

 private:
  AsynchronousHandler& shell_;
  std::string input_;
};

// The shell has the higher priority, 3 against 2, so it can preempt the feeder when input arrives.
// Both tasks are created before the scheduler starts, and the port is reset before either exists.
TEST(AsynchronousHandlerTest, InputWhileALineRunsIsKeptInOrderBeyondTheQueue) {
  vek::freertos::test::ResetPort();
  RecordingOut out;
  const std::array<Tty::Output, 1> outputs = {{{&out, 10}}};
  Tty tty(outputs);
  os::TaskWithContext<4096, AsynchronousHandler> shell(&tty, kTable);
  // Two commands in one message, an unfinished line that Ctrl-C discards,
  // then a paste of more lines than the queue holds.
  std::string input = "GpioRead 1\r\nGpioRead 2\r\nGpioRe\x03";
  std::vector<std::string> expected;
  // The unfinished GpioRe gets no entry here, since Ctrl-C discards it without an answer.
  for (int pin : {1, 2}) {
    expected.push_back(R"({"type": "ack", "name": "GpioRead", "status": 0})");
    expected.push_back(R"({"type": "rpc", "name": "GpioRead", "status": 0, "value": )" +
                       std::to_string(pin) + "}");
  }
  // Three times the queue size forces the feeder to wait for room. The modulo keeps each pin
  // within uint8_t: i = 256 is sent as 0, where 256 itself would get an error reply.
  for (int i = 0; input.size() < 3 * AsynchronousHandler::kInputQueueBytes; ++i) {
    input += "GpioRead " + std::to_string(i % 256) + "\n";
    expected.push_back(R"({"type": "ack", "name": "GpioRead", "status": 0})");
    expected.push_back(R"({"type": "rpc", "name": "GpioRead", "status": 0, "value": )" +
                       std::to_string(i % 256) + "}");
  }
  os::TaskWithContext<4096, Feeder> feeder(shell, input);
  ASSERT_EQ(shell.Start("rpc", 3), pw::OkStatus());
  ASSERT_EQ(feeder.Start("feeder", 2), pw::OkStatus());
  vek::freertos::test::SchedulerThread scheduler;
  scheduler.Start();
  // Task::Body releases done() after Run returns, so a successful acquire proves that ReceiveInput
  // did not stay blocked.
  EXPECT_TRUE(feeder.done().try_acquire()) << "the feeder still waits for room";
  EXPECT_EQ(out.TakeLines(), expected);
}

TEST(ConvertTest, AcceptsOnlyTheTypesText) {
  uint8_t u8 = 0;
  EXPECT_EQ(Convert("255", u8), pw::OkStatus());
  EXPECT_EQ(u8, 255);
  uint32_t u32 = 0;
  EXPECT_EQ(Convert("4294967295", u32), pw::OkStatus());
  EXPECT_EQ(u32, 4294967295u);
  int32_t i32 = 0;
  EXPECT_EQ(Convert("-2147483648", i32), pw::OkStatus());
  EXPECT_EQ(i32, INT32_MIN);
  float f = 0;
  EXPECT_EQ(Convert("1.5", f), pw::OkStatus());
  EXPECT_EQ(f, 1.5f);
  bool b = false;
  EXPECT_EQ(Convert("true", b), pw::OkStatus());
  EXPECT_TRUE(b);

  // Digits that form a number too large for the type give OutOfRange, even when they exceed 64
  // bits. Text of the wrong form gives InvalidArgument: empty, a leading plus or space, a hex
  // prefix, and also -1, since an unsigned type takes no sign.
  const std::vector<std::pair<const char*, pw::Status>> u16_cases = {
      {"65536", pw::Status::OutOfRange()},   {"99999999999999999999999", pw::Status::OutOfRange()},
      {"", pw::Status::InvalidArgument()},   {"+1", pw::Status::InvalidArgument()},
      {"-1", pw::Status::InvalidArgument()}, {"0x10", pw::Status::InvalidArgument()},
      {" 1", pw::Status::InvalidArgument()},
  };
  for (const auto& [text, expected] : u16_cases) {
    uint16_t value = 0;
    EXPECT_EQ(Convert(text, value), expected) << text;
  }
  // Both values lie one step outside the int32_t range, whose lower end was accepted above. A lone
  // minus has no digits and is malformed, not out of range.
  EXPECT_EQ(Convert("2147483648", i32), pw::Status::OutOfRange());
  EXPECT_EQ(Convert("-2147483649", i32), pw::Status::OutOfRange());
  EXPECT_EQ(Convert("-", i32), pw::Status::InvalidArgument());
  for (const char* text : {"", " 1", "1.5x", "x"}) {
    EXPECT_EQ(Convert(text, f), pw::Status::InvalidArgument()) << text;
  }
  // Words are case-sensitive and 2 is no truth value; the digit 0 does count as false, as the
  // Mixed case above shows.
  for (const char* text : {"2", "True", "yes", ""}) {
    EXPECT_EQ(Convert(text, b), pw::Status::InvalidArgument()) << text;
  }
}

TEST(JsonTest, ObjectsArraysAndValues) {
  util::GenericJsonBuffer<128, util::JsonObject> object;
  EXPECT_STREQ(object.c_str(), "{}");
  object.Add("a", 1);
  object.Add("b", "x");
  EXPECT_STREQ(object.c_str(), R"({"a": 1, "b": "x"})");

  util::GenericJsonBuffer<128, util::JsonArray> array;
  array.Append(1.5f);
  array.Append(-0.25);
  array.Append(nullptr);
  array.Append(static_cast<const char*>(nullptr));
  array.Append("\"\\\t\x01\xff");
  array.Append(uint64_t{18446744073709551615u});
  EXPECT_STREQ(array.c_str(),
               R"([1.5000, -0.2500, null, null, "\"\\\t\u0001\u00ff", 18446744073709551615])");

  // A builder has no kind until it is started and reads as null. Add before that is refused and
  // changes nothing, so StartArray can still follow. Appending the array nests its JSON instead of
  // quoting it as a string.
  util::GenericJsonBuffer<128, util::JsonBuilder> builder;
  EXPECT_STREQ(builder.c_str(), "null");
  builder.Add("a", 1);  // not an object
  EXPECT_EQ(builder.last_status(), pw::Status::FailedPrecondition());
  builder.StartArray();
  builder.Append(array);
  EXPECT_STREQ(builder.c_str(),
               R"([[1.5000, -0.2500, null, null, "\"\\\t\u0001\u00ff", 18446744073709551615]])");
}

TEST(JsonTest, WhatDoesNotFitIsDroppedAndTheTextStaysValid) {
  // The first member makes 8 characters plus the terminator. The second needs 22 for its quoted
  // value alone, so it is left out whole and the object remains closed.
  util::GenericJsonBuffer<16, util::JsonObject> object;
  object.Add("a", 1);
  EXPECT_EQ(object.status(), pw::OkStatus());
  object.Add("b", "far too long a value");
  EXPECT_STREQ(object.c_str(), R"({"a": 1})");
  EXPECT_EQ(object.status(), pw::Status::ResourceExhausted());

  // With b the text would take 29 characters, too many for 24. The failed Add leaves no comma
  // behind, so c becomes the first member. last_status() follows the latest call, status() keeps
  // the first error.
  util::GenericJsonBuffer<24, util::JsonObject> larger;
  larger.Add("b", "far too long a value");
  larger.Add("c", 2);  // fits: the status stays the first failure
  EXPECT_STREQ(larger.c_str(), R"({"c": 2})");
  EXPECT_EQ(larger.last_status(), pw::OkStatus());
  EXPECT_EQ(larger.status(), pw::Status::ResourceExhausted());

  // The quoted text needs 19 characters, so the value stays at null, which fits.
  util::GenericJsonBuffer<8, util::JsonValue> value;
  value.Set("longer than eight");
  EXPECT_STREQ(value.c_str(), "null");
  EXPECT_EQ(value.status(), pw::Status::ResourceExhausted());

  // Four bytes encode to 8 characters, and the terminator makes 9. With room for 8 the call
  // returns 0 rather than a cut text; the returned length leaves out the terminator.
  char text[9];
  EXPECT_EQ(util::Base64Encode("abcd", 4, text, sizeof(text)), 8u);
  EXPECT_STREQ(text, "YWJjZA==");
  EXPECT_EQ(util::Base64Encode("abcd", 4, text, 8), 0u);
}

// The number beside each output is a threshold: this stream message passes 10 but not 60.
TEST(TtyTest, OutputsBelowTheMessageLevelOrNotReadyGetNothing) {
  RecordingOut shell_out;
  RecordingOut quiet_out;
  // Inherits the recording Transmit, so a wrongly sent line would show up. Its threshold of 0
  // below leaves readiness as the reason for silence, and skipping the output still counts as
  // success.
  struct NotReady : RecordingOut {
    bool IsReady() override { return false; }
  } not_ready;
  const std::array<Tty::Output, 2> outputs = {{{&shell_out, 10}, {&quiet_out, 60}}};
  Tty tty(outputs);
  ASSERT_EQ(tty.SendBase64("DLOG", "abcd", 4), pw::OkStatus());
  EXPECT_THAT(shell_out.TakeLines(),
              ElementsAre(R"({"type": "stream", "name": "DLOG", "data": "YWJjZA=="})"));
  EXPECT_TRUE(quiet_out.TakeLines().empty());

  const std::array<Tty::Output, 1> none_ready = {{{&not_ready, 0}}};
  Tty idle(none_ready);
  EXPECT_EQ(idle.Send<MessageType::RpcAck>("x", pw::OkStatus()), pw::OkStatus());
  EXPECT_TRUE(not_ready.TakeLines().empty());
}

}  // namespace
}  // namespace xrb::rpc
