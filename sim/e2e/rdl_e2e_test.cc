// Raw-data logging end to end: the firmware's host image (the simulated
// AFE4510 on its bus) and the link driver run as two processes. An
// application-processor program turns "/logging" "enabled" and "ppg" on
// through the registry server over "/dev/pellak"; this test, on the
// application processor's side, reads the debug log's data link, splits it
// into debug-log records and rebuilds the typed PPG records of the tag-1
// stream with its own reader.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "debug_log_records.h"
#include "e2e_processes.h"
#include "mcu_supervisord/data_link/persistent_data_link_reader.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "vek/sensors/rdl/stream_reader.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using shared::data_link::VekDataLink;

class RdlE2eTest : public SimulatedWatchTest {};

TEST_F(RdlE2eTest, ApTurnsOnPpgLoggingAndRebuildsTheRecords) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_debug_log_data_link"));

  DebugLogRecords records;
  auto link = shared::data_link::CreateVekDataLink(VekDataLink::kDebugLogService);
  shared::data_link::PersistentDataLinkReader reader(
      *link, "DebugLogService", [&](pw::ConstByteSpan packet) { records.AddPacket(packet); });
  reader.Open();

  auto run = [&](const char* args) {
    auto [status, output] = RunProgram(VEK_VUD_TOOL, args);
    for (int i = 0; i < 5 && status != 0; ++i)
      std::tie(status, output) = RunProgram(VEK_VUD_TOOL, args);
    return std::make_pair(status, output);
  };
  auto [status, output] = run("registry-set / loaded=1");
  ASSERT_EQ(status, 0) << output;
  std::tie(status, output) = run("registry-set /logging ppg=1 enabled=1");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(records.WaitForTag(11, 30s)) << Output();
  ASSERT_TRUE(WaitForOutput("Starting PPG Clients", 20s)) << Output();
  // Let samples flow into a few packets until the stream holds a PPG FIFO
  // record, for at most 30 s (the logger's blobs may reach the stream only
  // with the flush at the stop: then the session runs the 30 s), and end
  // the session. Four packets alone came at once on a loaded
  // host, before the PPG FIFO's first batch.
  auto fifo_logged = [&] {
    const std::vector<uint8_t> so_far = records.Stream(1);
    return !sensors::rdl::reader::Parse(so_far.data(), so_far.size()).RecordsOf("ppg_fifo").empty();
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((records.Count(1) < 4 || !fifo_logged()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  std::tie(status, output) = run("registry-set /logging enabled=0");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(records.WaitForTag(12, 30s)) << Output();
  std::this_thread::sleep_for(2s);  // the last partial packet follows the stop marker
  reader.CloseBlocking();

  EXPECT_FALSE(records.malformed());
  const std::vector<uint8_t> stream = records.Stream(1);
  const sensors::rdl::reader::ParsedStream parsed =
      sensors::rdl::reader::Parse(stream.data(), stream.size());
  ASSERT_TRUE(parsed.ok()) << parsed.error << " at " << parsed.error_offset << " of "
                           << stream.size();
  ASSERT_EQ(parsed.starts.size(), 1u);
  EXPECT_TRUE(parsed.starts[0].crc_ok);
  ASSERT_FALSE(parsed.RecordsOf("version").empty());
  const auto fifo = parsed.RecordsOf("ppg_fifo");
  ASSERT_FALSE(fifo.empty()) << Output();
  // Full times: every record lies after the session start, in order.
  uint64_t previous = parsed.starts[0].time_ns;
  for (const auto* r : fifo) {
    EXPECT_GE(r->time_ns, previous);
    previous = r->time_ns;
    ASSERT_EQ(r->fields.size(), 2u);
    EXPECT_EQ(r->fields[1].numbers.size(), static_cast<size_t>(r->fields[0].numbers[0]));
  }
  EXPECT_FALSE(parsed.RecordsOf("ppg_config").empty());
  ASSERT_FALSE(parsed.events.empty());
  EXPECT_EQ(parsed.events.back().type, 1);  // the stop event
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
