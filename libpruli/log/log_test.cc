/*
 * Checks the log module through its public functions, reading results from a capturing sink, the
 * last-error state, a fake host or a captured system trace. Sink, last error and stack probe are
 * process-wide, so the tests restore or reset what they depend on. Tests that look at the Android
 * log or at exceptions create a FakeHost and install no sink, since a sink would divert the text.
 */
#include "log/log.h"

#include <android/trace_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "android/glue_host.h"
#include "testing/fake_host.h"

namespace {

// Collects what the console prints through a sink.
struct SinkCapture {
  std::vector<std::string> lines;
  // The writer carries this object's address as its user pointer, so a capture must stay where it
  // was constructed.
  printwriter writer{[](void* user, const char* text) {
                       static_cast<SinkCapture*>(user)->lines.emplace_back(text);
                     },
                     this};
  const printwriter* previous;
  // Member initialisers run before the constructor body, so the writer is complete when it is
  // installed.
  SinkCapture() { previous = console_set_sink(&writer); }
  // Puts back the earlier sink, so captures must be destroyed in reverse order of creation, as
  // nested scopes do.
  ~SinkCapture() { console_set_sink(previous); }
};

// The fifth case shows that a location is left out when an item comes without a message.
TEST(Log, ErrorLineFormatFollowsTheGivenTexts) {
  struct Case {
    const char* message;
    const char* item;
    const char* location;
    const char* expected;
  } cases[] = {
      {"Bad", "x", "view", "PRULI: f.cc:7: Error 9 Bad 'x' in view"},
      {"Bad", "x", nullptr, "PRULI: f.cc:7: Error 9 Bad 'x'"},
      {"Bad", nullptr, "view", "PRULI: f.cc:7: Error 9 Bad in view"},
      {"Bad", nullptr, nullptr, "PRULI: f.cc:7: Error 9 Bad"},
      {nullptr, "x", "view", "PRULI: f.cc:7: Error 9 'x'"},
      {nullptr, nullptr, "view", "PRULI: f.cc:7: Error 9 in view"},
      {nullptr, nullptr, nullptr, "PRULI: f.cc:7: Error 9"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case lets the size check below prove that one call prints exactly
    // one piece of text.
    SinkCapture sink;
    // The result 41 differs from the code 9 to show that the return value is not taken from the
    // code.
    EXPECT_EQ(write_log_entry("src/f.cc", 7, 9, c.message, c.item, c.location, 41), 41);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], c.expected);
    EXPECT_STREQ(get_error_string_pointer(), c.expected);
  }
}

TEST(Log, ErrorLineKeepsBaseNameAndLastError) {
  SinkCapture sink;
  reset_error_code();
  // The path mixes both separators; the backslash comes last, so the base name is "f".
  write_log_entry("a/b\\f", 12, 22, "Invalid argument", "x", nullptr, 0);
  EXPECT_EQ(sink.lines.back(), "PRULI: f:12: Error 22 Invalid argument 'x'");
  EXPECT_EQ(get_error_code(), 22);
  reset_error_code();
  EXPECT_EQ(get_error_code(), 0);
  EXPECT_STREQ(get_error_string_pointer(), "");
  // Without a source path nothing is printed.
  size_t before = sink.lines.size();
  // The missing path returns 22 even though the requested result is 0.
  EXPECT_EQ(write_log_entry(nullptr, 1, 5, "m", nullptr, nullptr, 0), 22);
  EXPECT_EQ(sink.lines.size(), before);
}

TEST(Log, LastErrorTextIsCutTo255Characters) {
  SinkCapture sink;
  std::string long_item(400, 'q');
  // An item of 400 characters exceeds the 256-byte error buffer, which leaves 255 plus the
  // terminator.
  write_log_entry("f", 1, 3, "m", long_item.c_str(), nullptr, 0);
  EXPECT_EQ(std::string(get_error_string_pointer()).size(), 255u);
}

// Both routes end in the same capture: one through the installed sink, one straight through the
// writer. Each formats into its own 200-byte line.
TEST(Log, SinkLinesAreCutAt199Characters) {
  SinkCapture sink;
  std::string text(300, 'a');
  console_printf("%s", text.c_str());
  printwriter_printf(&sink.writer, "%s", text.c_str());
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], std::string(199, 'a'));
  EXPECT_EQ(sink.lines[1], std::string(199, 'a'));
}

TEST(Log, ConsoleWithoutSinkWritesTheAndroidLog) {
  pruli::testing::FakeHost host;
  console_printf("value %d", 42);
  console_puts("plain");
  auto texts = host.log().Texts("pruli");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "value 42");
  EXPECT_EQ(texts[1], "plain");
  // Priority 4 is Android's info level.
  EXPECT_EQ(host.log().Entries()[0].priority, 4);
}

TEST(Log, ConsoleRefusesItsOwnWriterAsSink) {
  SinkCapture sink;
  // A refused call returns the sink that is still in force, and the refusal text becomes the first
  // captured line.
  EXPECT_EQ(console_set_sink(get_console_print_writer()), &sink.writer);
  console_puts("still here");
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0],
            "console_printwriter passed to console_set_sink, this will cause an infinite loop!");
  EXPECT_EQ(sink.lines[1], "still here");
}

// The second error still returns its own code but does not replace the pending exception. Taking
// the exception clears it, so a second take finds none.
TEST(Log, FatalErrorLogsBacktraceAndRaisesTheFirstExceptionOnly) {
  pruli::testing::FakeHost host;
  EXPECT_EQ(fatal_error("x/first.cc", 3, "Invalid argument", nullptr, nullptr, 22), 22);
  EXPECT_EQ(fatal_error("x/second.cc", 4, "Other", nullptr, nullptr, 12), 12);
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_EQ(host.exceptions[0], "PRULI: first.cc:3: Error 22 Invalid argument");
  EXPECT_TRUE(host.Logged("debugbreak"));
  char message[64];
  ASSERT_EQ(glue_host_take_exception(message, sizeof(message)), 1);
  EXPECT_STREQ(message, "PRULI: first.cc:3: Error 22 Invalid argument");
  EXPECT_EQ(glue_host_take_exception(message, sizeof(message)), 0);
}

TEST(Log, BkdrHash) {
  EXPECT_EQ(BKDR_hash(0, "a"), 17258u);
  EXPECT_EQ(BKDR_hash(1, "a"), (1u + 17161u) * 131u + 97u);
  // Empty and null text are reported through fatal_error, which raises an exception, so a host is
  // set up before these two calls.
  pruli::testing::FakeHost host;
  EXPECT_EQ(BKDR_hash(0, ""), 0u);
  EXPECT_EQ(BKDR_hash(0, nullptr), 0u);
}

TEST(Log, TraceSections) {
  // The pointer is not dereferenced on this path; its address merely seeds the cookie, which is
  // why 0x1234 appears again in the expected hash.
  gluecontext* ctx = reinterpret_cast<gluecontext*>(uintptr_t{0x1234});
  // Asynchronous sections only while the system trace runs.
  EXPECT_EQ(start_async_recording(ctx, "off"), 0);
  vek::atrace::ScopedCapture trace;
  start_recording(PerformanceHookFrame);
  stop_recording(PerformanceHookFrame);
  pulse_recording(PerformanceHookFPS);
  start_async_recording(ctx, "load");
  stop_async_recording(ctx, "load");
  auto events = trace.Events();
  // Six events: begin and end for the frame, begin and end for the pulse, then the asynchronous
  // pair at indexes 4 and 5.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, vek::atrace::Kind::kBegin);
  EXPECT_EQ(events[0].name, "3: Frame");
  EXPECT_EQ(events[1].kind, vek::atrace::Kind::kEnd);
  EXPECT_EQ(events[2].name, "0: FPS");
  EXPECT_EQ(events[4].kind, vek::atrace::Kind::kAsyncBegin);
  EXPECT_EQ(events[4].value, static_cast<int32_t>(BKDR_hash(0x1234, "load")));
  EXPECT_EQ(events[5].kind, vek::atrace::Kind::kAsyncEnd);
}

TEST(Log, StackPeakSizeOnlyForTheProbingThread) {
  // The reset makes this thread the owner, whatever an earlier caller left in the probe.
  EXPECT_EQ(stack_peak_size(1), 0);
  // Starting at -1 shows that the 0 really came from the other thread's call.
  int other = -1;
  std::thread([&] { other = stack_peak_size(0); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_GE(stack_peak_size(0), 0);
}

TEST(Log, PublicApiNamesAreUnknownHere) {
  char buffer[8];
  EXPECT_EQ(find_pruliapi_function_name(buffer, sizeof(buffer)), 2);
  EXPECT_STREQ(buffer, "???");
  EXPECT_EQ(find_pruliapi_caller_function_name(buffer, 3), 2);
  EXPECT_STREQ(buffer, "??");
}

}  // namespace
