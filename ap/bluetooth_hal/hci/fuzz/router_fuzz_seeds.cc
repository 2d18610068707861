// Seeds of router_fuzz: command round trips, connection events and
// vendor events as the controller sends them.
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "router_fuzz_input.h"

namespace {

using bluetooth_hal::hci::fuzz::AppendRecord;
using Bytes = std::vector<uint8_t>;

// The opcode goes low byte first with no parameters: 0x0C03 becomes 01 03 0C 00.
Bytes Command(uint16_t opcode) { return {0x01, uint8_t(opcode), uint8_t(opcode >> 8), 0x00}; }
Bytes Complete(uint16_t opcode, uint8_t status) {
  return {0x04, 0x0E, 0x04, 0x01, uint8_t(opcode), uint8_t(opcode >> 8), status};
}
// Status comes before the credit byte here, so the opcode sits at offset 5, where a Command
// Complete has it at offset 4.
Bytes Status(uint16_t opcode, uint8_t status) {
  return {0x04, 0x0F, 0x04, status, 0x01, uint8_t(opcode), uint8_t(opcode >> 8)};
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  Bytes round_trips;
  // Both commands precede the first answer, so 0x1001 has to wait in the router's queue until
  // 0x0C03 completes.
  AppendRecord(round_trips, true, Command(0x0C03));
  AppendRecord(round_trips, true, Command(0x1001));
  AppendRecord(round_trips, false, Complete(0x0C03, 0x00));
  AppendRecord(round_trips, false, Complete(0x1001, 0x00));
  writer.Add("two_commands", round_trips);

  Bytes status;
  AppendRecord(status, true, Command(0x0405));
  // The Command Status already completes 0x0405, so the two Command Complete events after it match
  // no queued command.
  AppendRecord(status, false, Status(0x0405, 0x00));
  AppendRecord(status, false, Complete(0x0405, 0x00));
  AppendRecord(status, false, Complete(0x0000, 0x00));
  writer.Add("status_then_unexpected", status);

  Bytes connections;
  AppendRecord(connections, false,
               {0x04, 0x3E, 0x13, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00, 0x66, 0x55,
                0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  AppendRecord(
      connections, false,
      {0x04, 0x03, 0x0B, 0x00, 0x41, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x00});
  // Handle 0x0040 is disconnected while 0x0041 stays up for the ACL packet that follows.
  AppendRecord(connections, false, {0x04, 0x05, 0x04, 0x00, 0x40, 0x00, 0x13});
  AppendRecord(connections, false, {0x02, 0x41, 0x00, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04});
  writer.Add("connections", connections);

  Bytes vendor;
  // Byte 3 is 0x58, not 0, so the clients' vendor event monitor matches. The next record has 0x02
  // there, which their LE meta monitor asks for.
  AppendRecord(vendor, false, {0x04, 0xFF, 0x03, 0x58, 0x01, 0x02});
  AppendRecord(vendor, false, {0x04, 0x3E, 0x03, 0x02, 0x01, 0x00});
  writer.Add("vendor_and_reports", vendor);
  return 0;
}
