// The Bluetooth offload end to end: the firmware's host image, the link
// driver, the Bluetooth controller simulator and the application
// processor's Bluetooth program (bt_offload_ap_client) run as separate
// processes. The program prepares the transport on the "Bluetooth" data
// link, powers the controller on, turns the snoop log on and sends an
// HCI_Reset; the simulator's Command Complete comes back to it as one
// 18-byte datagram. Then this program, as the AP's Bluetooth HAL, pulls the
// snoop log over "RPC0" chunk by chunk until done and reads it as a btsnoop
// file holding the reset and its answer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using shared::data_link::VekDataLink;

// One decoded reply of the snoop log call. A default status is OK, so a field missing from the
// reply leaves its default: an empty payload decodes as OK, no data, not done.
struct Chunk {
  pw::Status status;
  std::vector<uint8_t> data;
  bool done = false;
};

// Reads a base-128 varint, low seven bits first, and moves the caller's position past it. The
// bytes C9 05 give 0x49 + (5 << 7) = 713. It stops at the end of the input or after ten bytes,
// even if the last one still has its continuation bit set.
uint64_t Varint(const std::vector<uint8_t>& bytes, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    const uint8_t b = bytes[at++];
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  return value;
}

// GetSnoopLogResponseData { bytes data = 1; bool done = 2; }
Chunk DecodeChunk(const std::vector<uint8_t>& bytes) {
  Chunk chunk;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint64_t key = Varint(bytes, at);
    // A key is (field number << 3) | wire type: 0x0A is field 1, length-delimited, and 0x10 is
    // field 2, a varint.
    if (key == 0x0A) {
      const size_t size = static_cast<size_t>(Varint(bytes, at));
      chunk.data.assign(bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(std::min(bytes.size(), at + size)));
      at += size;
    } else if (key == 0x10) {
      chunk.done = Varint(bytes, at) != 0;
    } else {
      // The length of an unknown field is not worked out here, so decoding cannot go on past it.
      chunk.status = pw::Status::DataLoss();
      break;
    }
  }
  return chunk;
}

// Makes one asynchronous call and blocks until it ends, turning a failed start, an RPC error, an
// undecodable reply and a timeout alike into the chunk's status.
Chunk NextSnoopChunk(mcu_supervisord::ScopedConnection& connection) {
  // pw_rpc addresses services and methods by a hash of their names, so both strings must match the
  // served names exactly.
  constexpr uint32_t kService =
      pw::rpc::internal::Hash("vek.services.bt_offload.BtOffloadRpcService");
  constexpr uint32_t kMethod = pw::rpc::internal::Hash("GetSnoopLogDataNextChunk");
  std::promise<Chunk> answer;
  // Declared after the promise, so it is destroyed first; the callbacks refer to the promise.
  pw::rpc::RawUnaryReceiver call;
  const pw::Status sent = connection.client().InvokeUnary(
      call, connection.channel(), kService, kMethod, {},
      [&](pw::ConstByteSpan payload, pw::Status status) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
        Chunk chunk = DecodeChunk(std::vector<uint8_t>(bytes, bytes + payload.size()));
        // A decoding error is kept over the call's own status.
        if (chunk.status.ok()) chunk.status = status;
        answer.set_value(std::move(chunk));
      },
      [&](pw::Status status) {
        answer.set_value(Chunk{status, {}, false});
      });
  if (!sent.ok()) return Chunk{sent, {}, false};
  auto future = answer.get_future();
  if (future.wait_for(20s) != std::future_status::ready) {
    return Chunk{pw::Status::DeadlineExceeded(), {}, false};
  }
  return future.get();
}

// Big-endian, as btsnoop stores its integers: 00 00 03 EA is 1002. The caller must make sure that
// four bytes are there.
uint32_t Be32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
         (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
}

struct SnoopRecord {
  // Bit 0 is the direction: 0 for sent, 1 for received.
  uint32_t flags;
  std::vector<uint8_t> packet;
};

using BtOffloadE2eTest = SimulatedWatchTest;

TEST_F(BtOffloadE2eTest, HciResetOverTheBluetoothLinkThenTheSnoopLogOverRpc) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const std::filesystem::path socket = root_ / bt_sim::wire::kSocketName;
  // Waits up to 10 s (200 times 50 ms) for the simulator's socket, before the firmware is started.
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(socket));

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";
  ASSERT_TRUE(WaitForNode("pellak_rpc0")) << "the link driver serves no RPC node";

  const auto [exit, output] = RunProgram(VEK_BT_OFFLOAD_AP_CLIENT, "hci-reset");
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("answer 18 bytes: words 7 1 6 packet 0E 04 01 03 0C 00"), std::string::npos)
      << output;

  DataLinkPool pool({VekDataLink::kRpc0});
  auto connection = mcu_supervisord::ScopedConnection::Create(pool, "E2eBtSnoop", 30s, 22, 750);
  ASSERT_NE(connection, nullptr);
  std::vector<uint8_t> file;
  bool done = false;
  // The limit of 20 calls keeps a log that never reports done from looping forever.
  for (int call = 0; call < 20 && !done; ++call) {
    const Chunk chunk = NextSnoopChunk(*connection);
    ASSERT_TRUE(chunk.status.ok()) << "call " << call << ": " << chunk.status.str();
    EXPECT_LE(chunk.data.size(), 713u);
    // The end is a reply of its own, without data.
    if (chunk.done) {
      EXPECT_TRUE(chunk.data.empty());
    }
    file.insert(file.end(), chunk.data.begin(), chunk.data.end());
    done = chunk.done;
  }
  ASSERT_TRUE(done);

  // The btsnoop file: magic, version 1, datalink 1002 (H4), then records.
  ASSERT_GE(file.size(), 16u);
  // The explicit length keeps the terminating NUL, which is part of the magic.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("btsnoop\0", 8));
  EXPECT_EQ(Be32(file, 8), 1u);
  EXPECT_EQ(Be32(file, 12), 1002u);
  std::vector<SnoopRecord> records;
  // Each record is a 24-byte header, with the included length at offset 4 and the flags at 8, then
  // the packet. A 4-byte reset as first record spans 16 to 44.
  for (size_t at = 16; at + 24 <= file.size();) {
    const uint32_t included = Be32(file, at + 4);
    // Checked before the iterators below are formed, so a bad length cannot take them past the
    // end.
    ASSERT_LE(at + 24 + included, file.size());
    records.push_back({Be32(file, at + 8),
                       std::vector<uint8_t>(file.begin() + static_cast<long>(at + 24),
                                            file.begin() + static_cast<long>(at + 24 + included))});
    at += 24 + included;
  }
  const std::vector<uint8_t> reset = {0x01, 0x03, 0x0C, 0x00};
  // The log keeps the H4 type byte, 04 for an event, in front of the six bytes the client printed.
  const std::vector<uint8_t> complete = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  bool sent_reset = false;
  bool received_complete = false;
  for (const SnoopRecord& record : records) {
    if (record.packet == reset && (record.flags & 1) == 0) sent_reset = true;
    // The answer counts only once the reset has been seen, so the order in the log is tested too.
    if (sent_reset && record.packet == complete && (record.flags & 1) == 1)
      received_complete = true;
  }
  EXPECT_TRUE(sent_reset) << records.size() << " records";
  EXPECT_TRUE(received_complete) << records.size() << " records";
}

}  // namespace
}  // namespace vek::e2e
