// Fuzz target: scan commands of the host and of the runtime's scanner into
// the scan multiplexer, answered by the simulated controller. Input:
// records of [flags][length][bytes]; flags bit 0 = from the runtime's
// scanner (else from the host).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chre/bt/bt_scan_multiplexer.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"

namespace {

// Plays the runtime's scanner towards the arbiter. It registers its own address on construction,
// so the object has to stay where it was built while the arbiter may call it.
class ScannerParty : public chre::BtHciClient {
 public:
  explicit ScannerParty(chre::BtArbiter& arbiter) : mArbiter(arbiter) {
    arbiter.registerBtHciClient(chre::BtClientType::CHRE_LE_SCANNER, this);
  }
  void Send(const uint8_t* bytes, size_t length) {
    // The copy is kept because retrySend() carries no bytes and repeats whatever was sent last; a
    // newer Send() replaces it.
    mPacket.assign(bytes, bytes + length);
    Resend(false);
  }
  void retrySend() override { Resend(true); }

 private:
  void Resend(bool queued) {
    mArbiter.sendHciPacketToController(mPacket.data(), static_cast<uint32_t>(mPacket.size()), true,
                                       chre::BtClientType::CHRE_LE_SCANNER, queued);
  }
  chre::BtArbiter& mArbiter;
  std::vector<uint8_t> mPacket;
};

// The runtime's scanner only sends well-formed scan commands.
bool WellFormedScannerCommand(const uint8_t* bytes, size_t length) {
  // Four bytes come before the parameters (H4 type, two opcode bytes, parameter length), so a
  // command whose length byte is 6 must be exactly 10 bytes long.
  if (length < 4 || bytes[0] != 0x01 || static_cast<size_t>(bytes[3]) + 4 != length) return false;
  const uint16_t opcode = static_cast<uint16_t>(bytes[1] | (bytes[2] << 8));
  // LE Set Extended Scan Enable: only the enable byte at index 4 may vary; filter duplicates,
  // duration and period must be 0, as HciCommandEncoder writes them.
  if (opcode == 0x2042)
    return length == 10 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0 && bytes[8] == 0 &&
           bytes[9] == 0;
  // For LE Set Extended Scan Parameters only the length is checked, so PHYs, intervals and windows
  // stay up to the input.
  return opcode == 0x2041;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vek::freertos::test::ResetPort();
    chre::bt_test::StartSteadyClock();
    return true;
  }();
  (void)started;
  chre::bt_test::OffloadBench bench;
  chre::BtScanMultiplexer mux(bench.worker, bench.arbiter, bench.uart,
                              bench.settings.hciSettings.scanClientSettings);
  mux.registerWithArbiter();
  ScannerParty scanner(bench.arbiter);
  bench.PowerOn();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t flags = data[at];
    const size_t length = data[at + 1];
    at += 2;
    // Cannot wrap, as `at` is at most `size` here. A record that claims more bytes than are left
    // ends the input.
    if (length > size - at) break;
    if ((flags & 0x01) != 0) {
      // A malformed scanner command is skipped, but its record is still consumed.
      if (WellFormedScannerCommand(data + at, length)) scanner.Send(data + at, length);
    } else {
      bench.host.sendHciMessage(data + at, static_cast<uint32_t>(length), true);
    }
    bench.Pump();
    at += length;
  }
  bench.Pump();
  bench.PowerOff();
  return 0;
}
