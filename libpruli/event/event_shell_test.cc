// Dumpsys and shell commands in a started engine: the shell command record
// both ways, the trove and feature effects, the help text (golden file), the
// refusal of state-changing commands on a user build, and the traces.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "event/event_shell.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload_host.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "trove/trove.h"

#ifndef PRULI_EVENT_TESTDATA
// Fallback when the build passes no directory: the golden file is then looked up in the working
// directory. It must stay a string literal, since the help test joins it to "/shell_help.txt" by
// literal concatenation.
#define PRULI_EVENT_TESTDATA "."
#endif

namespace {

struct Sent {
  std::vector<uint8_t> payload;
};

// Gives each test its own engine on a FakeHost, a sink that appends to out, and an offload link
// that records messages instead of sending them. Commands go in through Shell, Dumpsys or Remote;
// their effects are read back from the trove, the host log, out and sent.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    // The sink holds the address of out, so a test may clear the string between steps and keep
    // using the same sink.
    sink = printwriter{[](void* user, const char* text) { *static_cast<std::string*>(user) += text; }, &out};
    offload = offload_host{};
    offload.user = this;
    // A lambda without captures converts to the plain function pointer the link wants, so the
    // fixture comes back through user. Both buffers are copied because the pointers need not stay
    // valid after the call.
    offload.send_message = [](void* user, gluecontext*, const uint8_t* header, int header_length,
                              const uint8_t* payload, int length) {
      auto* self = static_cast<ShellTest*>(user);
      self->sent.push_back(std::vector<uint8_t>(payload, payload + length));
      self->headers.push_back(std::vector<uint8_t>(header, header + header_length));
      return 0;
    };
    previous_offload = offload_host_attach(&offload);
  }

  // The link goes back first because it points into this fixture. The engine is closed before it
  // is deleted, and the host must then count nothing as outstanding, so a test that leaves
  // something behind fails here even if its own checks pass.
  void TearDown() override {
    offload_host_attach(previous_offload);
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }

  // Takes the local shell hook, which enters the engine by itself. With remote set to 1 the
  // command is packed into a record for the peer instead of being run here.
  int Shell(const char* command, std::vector<int32_t> ints = {}, std::vector<const char*> strings = {},
            int remote = 0) {
    return shell_command_event_callback(ctx, &sink, command, remote, static_cast<int>(ints.size()),
                                        static_cast<int>(strings.size()), ints.data(), strings.data());
  }

  int Dumpsys(std::vector<const char*> args) {
    return dumpsys_event_callback(ctx, &sink, static_cast<int>(args.size()), args.data());
  }

  // The record handler expects its caller to have entered the engine already, so it is wrapped in
  // InEntry; Shell and Dumpsys need no such wrapper.
  int Remote(const std::vector<uint8_t>& record) {
    return pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
      return handle_remote_shell_command_callback(ctx, record.data(), static_cast<int>(record.size()));
    });
  }

  // The result of the lookup is not checked: a name that was never stored shows by its type,
  // kTroveUndefined.
  trove_value_block Trove(const char* name) {
    trove_value_block block{};
    get_trove_value(static_cast<trove*>(glueGetTrove(ctx)), name, &block);
    return block;
  }

  // Puts the low four bytes together little-endian: 0x70, 0x11, 0, 0 gives 0x1170, or 4464. The
  // top byte is widened to unsigned before its shift, because as a promoted int it could reach the
  // sign bit.
  static uint32_t Value32(const trove_value_block& b) {
    return static_cast<uint32_t>(b.value[0] | (b.value[1] << 8) | (b.value[2] << 16)) |
           (static_cast<uint32_t>(b.value[3]) << 24);
  }

  // The buffer has exactly the size computed beforehand, so a sizing and a writing routine that
  // disagree fail here. Tests use the result both as input and as the expected bytes.
  static std::vector<uint8_t> Record(const char* command, std::vector<int32_t> ints, std::vector<const char*> strings) {
    int size = shell_command_record_size(command, static_cast<int>(ints.size()), static_cast<int>(strings.size()),
                                         strings.data());
    std::vector<uint8_t> record(static_cast<size_t>(size));
    EXPECT_EQ(write_shell_command_record(command, static_cast<int>(ints.size()), static_cast<int>(strings.size()),
                                         ints.data(), strings.data(), record.data(), size),
              size);
    return record;
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  std::string out;
  printwriter sink{};
  offload_host offload{};
  const offload_host* previous_offload = nullptr;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::vector<uint8_t>> headers;
};

TEST_F(ShellTest, RecordLayoutAndRunFromTheRecordSetsTheTrove) {
  std::vector<uint8_t> record = Record("set_trove_value", {5}, {"steps"});
  // Each entry has a 4-byte header: 4+16, 4+4 and 4+6 make 38, which puts the entries at offsets
  // 0, 20 and 28.
  ASSERT_EQ(record.size(), 38u);
  // Entry 1: type 1, 16 bytes (the name and its NUL); entry 2: type 2, 4;
  // entry 3: type 3, 6.
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 4), (std::vector<uint8_t>{1, 0, 16, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[4])), "set_trove_value");
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 20, record.begin() + 28),
            (std::vector<uint8_t>{2, 0, 4, 0, 5, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 28, record.end()),
            (std::vector<uint8_t>{3, 0, 6, 0, 's', 't', 'e', 'p', 's', 0}));
  ASSERT_EQ(Remote(record), 0);
  trove_value_block value = Trove("steps");
  EXPECT_EQ(value.type, kTroveS32);
  EXPECT_EQ(Value32(value), 5u);
  // Short strings are padded to four bytes.
  EXPECT_EQ(Record("ab", {}, {"x"}).size(), 16u);
}

TEST_F(ShellTest, RemoteCommandTravelsToThePeerAsTheRecord) {
  ASSERT_EQ(Shell("set_trove_value", {7}, {"floors"}, 1), 0);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(sent[0], Record("set_trove_value", {7}, {"floors"}));
  // As the peer receives it: the message through the link's receive entry
  // (looped back to this engine).
  glue_offload_message_func receive = glueGetOffloadMessageCallback(ctx);
  ASSERT_NE(receive, nullptr);
  // The captured header is replayed together with its payload, so the test needs to know nothing
  // of the header's layout.
  receive(ctx, headers[0].data(), static_cast<int>(headers[0].size()), sent[0].data(),
          static_cast<int>(sent[0].size()));
  EXPECT_EQ(Value32(Trove("floors")), 7u);
  // No command: nothing leaves.
  EXPECT_EQ(Shell(nullptr, {}, {}, 1), kPruliInvalid);
  // The length 0 is the size reported for a record without a command; the refusal comes before the
  // link is used.
  EXPECT_TRUE(host.Logged("Invalid remote shell command (len: 0)"));
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ShellTest, BrokenRecordsAreRefused) {
  std::vector<uint8_t> good = Record("print_task_info", {}, {});
  // Seven bytes is one less than kShellRecordMinimum, the smallest entry: a 4-byte header and 4
  // bytes of data.
  EXPECT_EQ(Remote(std::vector<uint8_t>(good.begin(), good.begin() + 7)), kPruliInvalid);

  std::vector<uint8_t> overrun = Record("set_trove_value", {5}, {"steps"});
  // The last entry needs 4+6 = 10 bytes, and cutting two leaves 8. The check must compare the
  // declared length with what remains before it reads the string.
  overrun.resize(overrun.size() - 2);
  EXPECT_EQ(Remote(overrun), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Invalid number of bytes left in command (8 < 10)"));

  std::vector<uint8_t> tail = good;
  tail.insert(tail.end(), {2, 0, 4, 0, 1});  // 5 bytes after the last entry
  EXPECT_EQ(Remote(tail), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Invalid number of bytes left in command (5 < 8)"));

  std::vector<uint8_t> unknown = good;
  // Byte 0 is the low byte of the first entry's type. The length in the message stays 16: the 15
  // letters of the name and its NUL.
  unknown[0] = 9;
  EXPECT_EQ(Remote(unknown), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Invalid argument type 9 length 16"));

  std::vector<uint8_t> unterminated = Record("abc", {}, {});
  // "abc" fills bytes 4 to 6 and byte 7 is its NUL; overwriting that leaves a string with no end
  // inside its entry.
  unterminated[7] = 'd';
  EXPECT_EQ(Remote(unterminated), kPruliInvalid);

  std::vector<uint8_t> many = good;
  // Thirteen well-formed integers, one over the limit, so the count is what gets refused and not
  // the layout.
  for (int i = 0; i < 13; ++i) many.insert(many.end(), {2, 0, 4, 0, 1, 0, 0, 0});
  EXPECT_EQ(Remote(many), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Too manay arguments (13 > 12 || 0 > 12)"));

  // One valid integer entry and nothing else: every length is right, but no command was named.
  std::vector<uint8_t> no_command = {2, 0, 4, 0, 1, 0, 0, 0};
  EXPECT_EQ(Remote(no_command), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Invalid remote shell command"));
  // More than 12 of a kind never makes a record.
  std::vector<int32_t> thirteen(13, 1);
  EXPECT_EQ(shell_command_record_size("x", 13, 0, nullptr), 0);
  EXPECT_EQ(Shell("print_task_info", thirteen, {}, 1), kPruliInvalid);
}

TEST_F(ShellTest, DumpsysTroveValuesByType) {
  EXPECT_EQ(Dumpsys({"set_trove_value", "steps", "u16", "70000"}), 0);
  trove_value_block value = Trove("steps");
  EXPECT_EQ(value.type, kTroveU16);
  // The value is cut to the width of its type: 70000 - 65536 = 4464.
  EXPECT_EQ(Value32(value), 4464u);
  EXPECT_EQ(Dumpsys({"set_trove_value", "t", "s32", "-3"}), 0);
  // The same 32 bits read as unsigned: -3 is 0xFFFFFFFD in two's complement.
  EXPECT_EQ(Value32(Trove("t")), 0xFFFFFFFDu);
  EXPECT_EQ(Dumpsys({"set_trove_value", "f", "float", "1.5"}), 0);
  // The IEEE single for 1.5: sign 0, exponent 127 and the top fraction bit set.
  EXPECT_EQ(Value32(Trove("f")), 0x3FC00000u);

  EXPECT_EQ(Dumpsys({"set_trove_value", "steps", "u12", "1"}), kPruliInvalid);
  EXPECT_NE(out.find("Unknown Trove value type u12"), std::string::npos);
  out.clear();
  EXPECT_EQ(Dumpsys({"set_trove_value", "steps"}), kPruliInvalid);
  // out was cleared just before, so this compares the whole output: a command short of arguments
  // prints its own usage line and nothing more.
  EXPECT_EQ(out, "set_trove_value <name> <u64|u32|s32|u16|u8|float> <value>: Set trove value\n");

  out.clear();
  EXPECT_EQ(Dumpsys({"print_trove_value", "steps"}), 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("Task " + std::to_string(glueGetId(ctx)) + ": ", 0), 0u) << out;
  // Still 4464: the refused calls above, with an unknown type and with missing arguments, did not
  // touch the stored value.
  EXPECT_NE(out.find("steps  4464"), std::string::npos) << out;
  EXPECT_EQ(Dumpsys({"print_trove_value"}), kPruliInvalid);
  EXPECT_EQ(Dumpsys({"no_such_command"}), kPruliInvalid);
}

TEST_F(ShellTest, DumpsysWithoutArgumentsWritesTheWholeReport) {
  EXPECT_EQ(Dumpsys({}), 0);
  std::string id = std::to_string(glueGetId(ctx));
  size_t task = out.find("TASK: id " + id + ", z-level: ");
  size_t trove = out.find("Task " + id + " trove values:");
  size_t environment = out.find("Tivro environment:");
  EXPECT_NE(task, std::string::npos);
  EXPECT_LT(task, trove);
  EXPECT_LT(trove, environment);
  out.clear();
  EXPECT_EQ(Dumpsys({"help"}), 0);
  EXPECT_EQ(out.rfind("print_view_statistics: Print view statistics\nprint_task_info: Print information", 0), 0u);
  EXPECT_NE(out.find("print_pipe_statistics: Print pipe statistics \n"), std::string::npos);
}

TEST_F(ShellTest, PrintFpsWithoutDrawCountMeasuresTenFrames) {
  EXPECT_EQ(Shell("print_fps", {1, 0}), 0);
  // A count of 0 is replaced by 10, while the 3 sent below is kept as given, even with 0 as the
  // first integer.
  EXPECT_EQ(glueGetFeaturePrintFpsCount(ctx), 10);
  EXPECT_TRUE(glueIsEnabled(ctx, 12));
  EXPECT_TRUE(glueIsEnabled(ctx, 38));
  EXPECT_EQ(Shell("print_fps", {0, 3}), 0);
  EXPECT_EQ(glueGetFeaturePrintFpsCount(ctx), 3);
  // Both integers are required; a lone first one is refused and not filled in with a default.
  EXPECT_EQ(Shell("print_fps", {0}), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Invalid parameter"));
}

TEST_F(ShellTest, UnknownCommandPrintsTheHelp) {
  // The shell hook answers an unknown command with the help text and 0, where dumpsys returns
  // kPruliInvalid for one.
  EXPECT_EQ(Shell("no_such_command"), 0);
  // Binary mode keeps line ends untouched, as the comparison is byte for byte. A new or reworded
  // shell command means updating this file too.
  std::ifstream golden(PRULI_EVENT_TESTDATA "/shell_help.txt", std::ios::binary);
  ASSERT_TRUE(golden.good());
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(out, expected.str());
  out.clear();
  EXPECT_EQ(Shell("help"), 0);
  EXPECT_EQ(out, expected.str());
}

TEST_F(ShellTest, StateChangingCommandsNeedADebuggableBuild) {
  host.debuggable = false;
  EXPECT_EQ(Shell("set_trove_value", {5}, {"steps"}), kPruliNotPermitted);
  // The undefined type shows that the refusal came before anything was stored.
  EXPECT_EQ(Trove("steps").type, kTroveUndefined);
  // The sending side refuses as well, so no record reaches the link.
  EXPECT_EQ(Shell("set_trove_value", {5}, {"steps"}, 1), kPruliNotPermitted);
  EXPECT_TRUE(sent.empty());
  // A record from the peer meets the same check on arrival; it cannot rely on the sender having
  // made it.
  EXPECT_EQ(Remote(Record("set_trove_value", {5}, {"steps"})), kPruliNotPermitted);
  EXPECT_EQ(Dumpsys({"set_trove_value", "steps", "u8", "1"}), kPruliNotPermitted);
  EXPECT_EQ(Dumpsys({"inspect_enable"}), kPruliNotPermitted);
  EXPECT_FALSE(glueIsEnabled(ctx, 19));
  EXPECT_EQ(Dumpsys({"test_mcu_crash"}), kPruliNotPermitted);
  EXPECT_EQ(Shell("pipe_test_ping", {16}), kPruliNotPermitted);
  // Reading stays allowed.
  EXPECT_EQ(Shell("print_task_info"), 0);
  EXPECT_EQ(Dumpsys({"print_all_trove_values"}), 0);
  // The same engine accepts the command once the host's answer changes, so the build type is asked
  // again and not remembered from startup.
  host.debuggable = true;
  EXPECT_EQ(Dumpsys({"inspect_enable"}), 0);
  EXPECT_TRUE(glueIsEnabled(ctx, 19));
  EXPECT_NE(out.find("Inspector enabling; wait for rebuild to complete..."), std::string::npos);
}

TEST_F(ShellTest, TaskSettingsAndDebugFlags) {
  EXPECT_EQ(Shell("set_task_id", {0, 7}), 0);
  EXPECT_EQ(glueGetId(ctx), 7);
  EXPECT_EQ(Shell("set_task_z_level", {0, 0x1203}), 0);
  // Only the low bits are kept as the level: 0x1203 reads back as 3.
  EXPECT_EQ(glueGetZLevel(ctx), 3);
  EXPECT_EQ(Shell("set_debug_flags", {1, 2}), kPruliNotSupported);
  EXPECT_TRUE(host.Logged("Command not supported on hipower side"));
  EXPECT_EQ(Dumpsys({"get_debug_flags", "1"}), kPruliNotSupported);
  EXPECT_EQ(Shell("enable_trace", {}, {"lopower", "1f"}), 0);
  // The flags argument is text read as hexadecimal without a prefix: "1f" is 0x1F.
  EXPECT_EQ(glueGetTraceFlags(ctx, 1), 0x1Fu);
  EXPECT_EQ(Shell("enable_trace", {}, {"hipower", "1f"}), kPruliInvalid);
  EXPECT_EQ(Dumpsys({"send_offload_message", "x"}), kPruliInvalid);
  EXPECT_NE(out.find("send_offload_message <count> <data length> <reverse>: Send test ping message"),
            std::string::npos);
  EXPECT_EQ(Shell("set_attribute_value", {}, {"nope", "x", "1"}), kPruliInvalid);
  EXPECT_TRUE(host.Logged("Cannot find element nope"));
  // The expected text holds the handler's name and the number 546, so changing either in the log
  // line breaks this check.
  EXPECT_TRUE(host.Logged("handle_dumpsys_set_attribute_value():546 failed. id: nope name: x value: 1"));
  EXPECT_EQ(Shell("set_attribute_value", {}, {"nope", "x"}), kPruliInvalid);
  EXPECT_EQ(Dumpsys({"set_cache_use_count", "missing.png", "2"}), kPruliNotFound);
  EXPECT_NE(out.find("Cache file not found"), std::string::npos);
}

TEST_F(ShellTest, TraceNumbersAndTheEventTimerTable) {
  char text[kTraceNumberSize];
  struct Case {
    int32_t value;
    const char* expected;
  };
  // The order of the cases in the formatter matters. -7 must be seen as negative before the high
  // half is looked at, or it would print as FFFF:FFF9, and 0x80000000 must be caught before both.
  // 1024 is the first value in hexadecimal, and 0x12345 splits into halves.
  const Case cases[] = {
      {5, "5"}, {-7, "-7"}, {1024, "0400"}, {0x12345, "0001:2345"}, {static_cast<int32_t>(0x80000000u), "UNDEF"}};
  for (const Case& c : cases) {
    get_number_value(text, sizeof(text), c.value);
    EXPECT_STREQ(text, c.expected);
  }
  EXPECT_EQ(Shell("trace_events"), 0);
  EXPECT_EQ(glueGetTraceHandler(ctx), reinterpret_cast<void*>(&event_trace));
  // The command is a toggle: a second call removes the handler the first one installed.
  EXPECT_EQ(Shell("trace_events"), 0);
  EXPECT_EQ(glueGetTraceHandler(ctx), nullptr);
  std::string id = std::to_string(glueGetId(ctx));
  EXPECT_NE(out.find("Event traces enabled for task " + id + "\n"), std::string::npos);
  EXPECT_NE(out.find("Event traces disabled for task " + id + "\n"), std::string::npos);

  out.clear();
  // dump_event_timers takes no sink and writes to the console, so the console is pointed at the
  // fixture's sink for the call. It has to be put back, because that sink goes away with the
  // fixture.
  const printwriter* previous = console_set_sink(&sink);
  dump_event_timers(static_cast<event_context*>(glueGetEventContext(ctx)));
  console_set_sink(previous);
  EXPECT_NE(out.find("      Event timers: used 0, free 32, total 32 (configured 32)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    index                  view               element src interval  susp     "
                     "     value\n"),
            std::string::npos);
  EXPECT_NE(out.find("          cache_update timer: "), std::string::npos);
}

TEST_F(ShellTest, EventTraceLines) {
  std::string line;
  // Creating a view and tracing it work on engine state, so both run inside one entry.
  pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
    svgml* view =
        create_root_svgml(event_top_view(ctx), ctx, 400, 400, 0, nullptr, nullptr, nullptr, post_event_handler);
    // The result of the entry is not looked at; a view that could not be made shows as missing
    // text in the checks below.
    if (view == nullptr) return static_cast<int>(kPruliInvalid);
    pruli_strlcpy(view->record->path, "faces/a-rather-long-path-for-a-view.svgml", sizeof(view->record->path));
    const printwriter* previous = console_set_sink(&sink);
    event_trace(view, kEventView, view->first_offset, 0, 52, 3, 2000, static_cast<int32_t>(0x80000000u));
    callback_trace(view, view->first_offset, kEventView, 0, 1000, 1, 2, 3);
    console_set_sink(previous);
    return 0;
  });
  // The view's path for the source, the root's id for the target, the
  // numbers in the trace format.
  EXPECT_NE(out.find("PRULI:              timer faces/a-rather-long-path-for-a-view.svgml --> "), std::string::npos)
      << out;
  // 3 is below 1024 and stays decimal, 2000 is 0x7D0 padded to four digits, and 0x80000000 is the
  // undefined marker.
  EXPECT_NE(out.find("(3,07D0,UNDEF)\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(80, '_') + "\nPRULI:     view: faces/a-rather-long-path-for-a-view.svgml\n"),
            std::string::npos)
      << out;
  // Event 1000 has no name in the trace tables, so the block prints UNKNOWN and still lists the
  // numbers.
  EXPECT_NE(out.find("PRULI:    event: UNKNOWN\nPRULI:        x: 1\n"), std::string::npos) << out;
}

}  // namespace
