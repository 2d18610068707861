/*
 * Checks the text side of the debug code: the bounded logs, the layout of the dump, client
 * sections and the records that LogHelper and DurationTracker leave. Most tests build their own
 * DebugCentralImpl, but clients, LogHelper and DurationTracker reach the process-wide one, so
 * tests of those look there and share its state. Expected texts are put together with Rule and
 * Block after the time stamps have been replaced.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "android/log_capture.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::debug {
namespace {

using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.debug_central";

// Time stamps are the wall clock's; the tests compare texts without them.
std::string WithoutStamps(const std::string& text) {
  // "12:34:56:789: " becomes "T: ". The colon and space after the milliseconds are part of the
  // match, so a stamp followed by something else stays.
  return std::regex_replace(text, std::regex(R"(\d\d:\d\d:\d\d:\d\d\d: )"), "T: ");
}

// Builds the horizontal line of the frame apart from the code under test, so a change of its width
// there makes the tests fail.
std::string Rule(const char* left) {
  std::string text = left;
  for (int i = 0; i < 58; ++i) text += "═";
  return text + "\n";
}

const std::string kEquals(45, '=');

// The caller supplies the content lines with their bar and two tabs already in front.
std::string Block(const std::string& title, const std::string& indented_lines) {
  return "║\t" + kEquals + "\n║\t" + title + "\n║\t" + kEquals + "\n" + indented_lines + "║\n";
}

// 401 records against a limit of 400: r1 is gone, r2 is now the first and r401 is there.
TEST(DebugCentralTest, FourHundredAndFirstRecordDropsOldest) {
  DebugCentralImpl central;
  for (int i = 1; i <= 401; ++i) central.AddLog(AnchorType::kNoAnchor, "r" + std::to_string(i));
  const std::string log = WithoutStamps(central.DumpBluetoothHalLog({}));
  // The line feed belongs to the search text; without it "r1" would also be found in r10 or r100.
  EXPECT_EQ(log.find("T: r1\n"), std::string::npos);
  const size_t first = log.find("║\t\tT: r2\n");
  ASSERT_NE(first, std::string::npos);
  // Searching from the heading of the HAL log shows that r2 is its first line, not just present
  // somewhere.
  EXPECT_EQ(log.find("║\t\tT: ", log.find("Bluetooth HAL Log")), first);
  EXPECT_NE(log.find("T: r401\n"), std::string::npos);
}

// The second kInitialize record replaces the first in the anchor block, while the HAL log keeps
// both. kInitialize comes before kWakelockWatchdog although it was logged later, and the record
// without an anchor appears only in the HAL log.
TEST(DebugCentralTest, AnchorLogKeepsLatestPerAnchorInOrder) {
  DebugCentralImpl central;
  central.AddLog(AnchorType::kWakelockWatchdog, "bark");
  central.AddLog(AnchorType::kNoAnchor, "plain");
  central.AddLog(AnchorType::kInitialize, "[ IN] Initialize");
  central.AddLog(AnchorType::kInitialize, "[OUT] Initialize");
  const std::string log = WithoutStamps(central.DumpBluetoothHalLog({}));
  EXPECT_EQ(log, Block("Anchor Log", "║\t\tT: [OUT] Initialize\n║\t\tT: bark\n") +
                     Block("Bluetooth HAL Log",
                           "║\t\tT: bark\n║\t\tT: plain\n║\t\tT: [ IN] Initialize\n"
                           "║\t\tT: [OUT] Initialize\n"));
}

TEST(DebugCentralTest, PartialDumpLogsLastFifty) {
  // One total below the limit of 50 and one above it.
  for (int total : {10, 400}) {
    DebugCentralImpl central;
    for (int i = 1; i <= total; ++i) central.AddLog(AnchorType::kNoAnchor, "r" + std::to_string(i));
    vek::android_log::ScopedCapture capture;
    central.DumpPartialHalLogToLogcat();
    const auto texts = capture.Texts(kTag);
    // For 400 records the first one logged is r351, which makes 50 lines; for 10 records it is r1.
    const int first = total > 50 ? total - 49 : 1;
    ASSERT_EQ(texts.size(), static_cast<size_t>(total - first + 1));
    // Here the stamp is followed by " - ", so WithoutStamps leaves it alone. The expected text
    // takes it over from the line itself: 12 characters after the 27 of
    // "DumpPartialHalLogToLogcat: ".
    EXPECT_EQ(WithoutStamps(texts.front() + " "),
              "DumpPartialHalLogToLogcat: " + std::string(texts.front().substr(27, 12)) + " - r" +
                  std::to_string(first) + " ");
    EXPECT_NE(texts.back().find(" - r" + std::to_string(total)), std::string::npos);
  }
}

// Everything from the first digit on is kept, letters included, as "tty0abc" shows. A refused port
// leaves the path empty because each case starts with a new object.
TEST(DebugCentralTest, UartDebugPortNames) {
  struct Case {
    const char* port;
    const char* node;  // "" when refused
    const char* error;
  };
  const Case cases[] = {
      {"/dev/ttySAC16", "/dev/logbuffer_tty16", nullptr},
      {"tty0abc", "/dev/logbuffer_tty0abc", nullptr},
      {"ttyS", "", "SetBtUartDebugPort: Cannot found uart port!"},
      {"", "", "SetBtUartDebugPort: UART port is empty!"},
  };
  for (const Case& c : cases) {
    DebugCentralImpl central;
    vek::android_log::ScopedCapture capture;
    central.SetBtUartDebugPort(c.port);
    EXPECT_EQ(central.GetUartDebugNodePath(), c.node) << c.port;
    if (c.error != nullptr) {
      EXPECT_TRUE(capture.Contains(c.error)) << c.port;
    }
  }
}

TEST(DebugCentralTest, DumpWithoutClientsIsTheFramedBlock) {
  DebugCentralImpl central;
  central.AddLog(AnchorType::kClose, "closed");
  // Nobody reads while Dump writes, so the whole text has to fit into the pipe's buffer.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  central.Dump(fds[1]);
  // The write end must be closed first, or the read loop would wait forever instead of reaching
  // the end of the data.
  close(fds[1]);
  std::string written;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) written.append(buffer, n);
  close(fds[0]);
  // The custom part is empty without clients, and the comparison is exact, so it holds only while
  // there are no coredump files for Dump to add.
  const std::string expected = Rule("╔") + "║ BEGIN of Bluetooth HAL DUMP\n" + Rule("╠") + "║\n" +
                               Block("Anchor Log", "║\t\tT: closed\n") +
                               Block("Bluetooth HAL Log", "║\t\tT: closed\n") + "║\n" + Rule("╠") +
                               "║ END of Bluetooth HAL DUMP\n" + Rule("╚") + "\n";
  EXPECT_EQ(WithoutStamps(written), expected);
  // No UART node named: no debug-node block, not even the fixed one.
  EXPECT_EQ(written.find("Debugfs"), std::string::npos);
}

// Returns fixed sections in place of a client log. The base class constructor registers it with
// the process-wide centre.
class SectionClient : public DebugClient {
 public:
  explicit SectionClient(std::vector<Coredump> sections) : sections_(std::move(sections)) {}
  std::vector<Coredump> Dump() override { return sections_; }

 private:
  std::vector<Coredump> sections_;
};

TEST(DebugCentralTest, ClientSectionsByPositionAndDebugNodes) {
  char pattern[] = "/tmp/bt_hal_debug_XXXXXX";
  const std::string root_dir = mkdtemp(pattern);
  // Node paths are resolved under this folder, so the test can supply one node as a plain file and
  // leave the other one missing.
  vek::pathroot::ScopedRoot root(root_dir);
  std::filesystem::create_directories(root_dir + "/dev");
  { std::ofstream(root_dir + "/dev/logbuffer_tty16") << "line a\nline b\n"; }

  // The process-wide object, because that is where the client registers itself.
  auto& central = static_cast<DebugCentralImpl&>(DebugCentral::Get());
  // One section for each position, and one with the value 7, which matches no position and so must
  // not show up anywhere.
  SectionClient client({{"First", "one\n", CoredumpPosition::kBeginning},
                        {"Last", "two", CoredumpPosition::kEnd},
                        {"Custom:", "three\n", CoredumpPosition::kCustom},
                        {"Never", "x", static_cast<CoredumpPosition>(7)}});
  // The path stays set in the process-wide centre after this test, so later dumps of it contain
  // Debugfs blocks too.
  central.SetBtUartDebugPort("/dev/ttySAC16");
  const std::string dump = central.BuildDump();
  const size_t first = dump.find(Block("First", "║\t\tone\n"));
  const size_t anchors = dump.find("║\tAnchor Log\n");
  const size_t last = dump.find(Block("Last", "║\t\ttwo\n"));
  const size_t node =
      dump.find(Block("Debugfs: /dev/logbuffer_tty16", "║\t\tline a\n║\t\tline b\n"));
  const size_t btlpm = dump.find(
      Block("Debugfs: dev/logbuffer_btlpm", "║\t\tFail to read debugfs: dev/logbuffer_btlpm\n"));
  const size_t end = dump.find("║ END of Bluetooth HAL DUMP\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  ASSERT_NE(node, std::string::npos);
  ASSERT_NE(btlpm, std::string::npos);
  // Order inside the frame: beginning sections, anchors and log, end sections, debug nodes.
  EXPECT_LT(first, anchors);
  EXPECT_LT(anchors, last);
  EXPECT_LT(last, node);
  EXPECT_LT(node, end);
  // "Custom:three\n" is 13 characters long, and it stands at the very end, behind the frame.
  EXPECT_EQ(dump.substr(dump.size() - 13), "Custom:three\n");
  EXPECT_EQ(dump.find("Never"), std::string::npos);
  // The log text alone leaves custom sections out; it is BuildDump that adds them.
  EXPECT_EQ(central.DumpBluetoothHalLog(central.GetCoredumpFromDebugClients()).find("three"),
            std::string::npos);
  std::filesystem::remove_all(root_dir);
}

// Each centre keeps its own set, so the client can join this one although it is already in the
// process-wide one.
TEST(DebugCentralTest, RegistryRefusesRepeats) {
  DebugCentralImpl central;
  SectionClient client({});  // also registered with the process-wide centre
  vek::android_log::ScopedCapture capture;
  EXPECT_FALSE(central.RegisterDebugClient(nullptr));
  EXPECT_TRUE(central.RegisterDebugClient(&client));
  EXPECT_FALSE(central.RegisterDebugClient(&client));
  EXPECT_TRUE(capture.Contains("debug client already registered!"));
  // Removed by hand, since the client's destructor leaves only the process-wide centre and this
  // one would keep a bare pointer.
  EXPECT_TRUE(central.UnregisterDebugClient(&client));
  EXPECT_FALSE(central.UnregisterDebugClient(&client));
  EXPECT_TRUE(capture.Contains("debug client was not registered!"));
  EXPECT_FALSE(DebugCentral::Get().RegisterDebugClient(&client));
}

TEST(LogHelperTest, EmptyRecordWritesNothing) {
  auto& central = static_cast<DebugCentralImpl&>(DebugCentral::Get());
  vek::android_log::ScopedCapture capture;
  // The stamps can stay in for this comparison, as they belong to the records and don't change
  // between two dumps.
  const std::string before = central.DumpBluetoothHalLog({});
  { LogHelper(AnchorType::kUartOpen, LogSeverity::kInfo, "bluetooth_hal.test"); }
  EXPECT_EQ(central.DumpBluetoothHalLog({}), before);
  EXPECT_TRUE(capture.Entries().empty());
  // The temporary ends with the statement, and its destructor writes the joined text "Open: 3".
  LogHelper(AnchorType::kUartOpen, LogSeverity::kWarning, "bluetooth_hal.test") << "Open: " << 3;
  EXPECT_EQ(capture.Texts("bluetooth_hal.test"), std::vector<std::string>{"Open: 3"});
  // The block must hold this one anchor line and no other, so no earlier test in the process may
  // leave an anchor record in the process-wide centre.
  EXPECT_NE(
      WithoutStamps(central.DumpBluetoothHalLog({})).find(Block("Anchor Log", "║\t\tT: Open: 3\n")),
      std::string::npos);
}

class LoggingClient : public DebugClient {
 public:
  void Line(const std::string& text) {
    ClientLog(LogSeverity::kInfo, "bluetooth_hal.bt_activities") << text;
  }
};

// A client that has never logged has no tag and so gives no section. After eleven lines the first
// is gone, and the tag of the first line serves as title.
TEST(DebugClientTest, TenLinesAndSectionTitle) {
  LoggingClient silent;
  EXPECT_TRUE(silent.Dump().empty());

  LoggingClient client;
  for (int i = 1; i <= 11; ++i) client.Line("line " + std::to_string(i));
  const auto sections = client.Dump();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "bluetooth_hal.bt_activities");
  EXPECT_EQ(sections[0].position, CoredumpPosition::kEnd);
  std::string expected;
  for (int i = 2; i <= 11; ++i) expected += "T: line " + std::to_string(i) + "\n";
  EXPECT_EQ(WithoutStamps(sections[0].content), expected);

  LoggingClient titled;
  // Set before the first line, so the tag that Line passes doesn't replace it.
  titled.SetClientLogTag("Activities");
  titled.Line("x");
  titled.Line("");  // dropped
  EXPECT_EQ(titled.Dump()[0].title, "Activities");
  EXPECT_EQ(WithoutStamps(titled.GetClientLogsInString()), "T: x\n");
}

// A tracker without a name writes its entry record but no exit record. The three lines must follow
// each other directly, so the search text also fixes their order.
TEST(DurationTrackerTest, EntryAndExitRecords) {
  auto& central = static_cast<DebugCentralImpl&>(DebugCentral::Get());
  { DurationTracker tracker(AnchorType::kSendHciCommand, "SendHciCommand"); }
  { DurationTracker unnamed(AnchorType::kSendAclData, ""); }
  const std::string log = WithoutStamps(central.DumpBluetoothHalLog({}));
  EXPECT_NE(log.find("║\t\tT: [ IN] SendHciCommand\n║\t\tT: [OUT] SendHciCommand\n"
                     "║\t\tT: [ IN] \n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("[OUT] \n"), std::string::npos);
}

}  // namespace
}  // namespace bluetooth_hal::debug
