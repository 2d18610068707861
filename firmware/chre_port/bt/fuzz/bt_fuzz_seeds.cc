// Seeds of the Bluetooth offload's fuzz targets, built with the offload's
// own encoders and helpers: controller byte streams for the H4 reader,
// events for the converters, host packet records for the arbiter.
//
//   chre_bt_fuzz_seeds <bt folder>/fuzz/corpus
// writes <dir>/h4_reader, <dir>/hci_events, <dir>/host_h4, <dir>/scan_mux
// and <dir>/adv_report.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chre/bt/hci_command_encoder.h"
#include "chre/bt/hci_utils.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;

// Copies the bytes out, so the seed does not depend on what later happens to the storage behind
// the packet.
Seed Of(chre::H4Packet packet) { return Seed(packet.data, packet.data + packet.length); }

Seed Cat(std::initializer_list<Seed> parts) {
  Seed out;
  for (const Seed& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The length counts the three bytes after it (a packet count and the opcode, low byte first) plus
// the parameters. Opcode 0x0C03 with {0x00} gives 04 0E 04 01 03 0C 00. It is a single byte, so at
// most 252 parameter bytes fit.
Seed CommandComplete(uint16_t opcode, Seed parameters) {
  Seed event{0x04,
             0x0E,
             static_cast<uint8_t>(3 + parameters.size()),
             0x01,
             static_cast<uint8_t>(opcode),
             static_cast<uint8_t>(opcode >> 8)};
  event.insert(event.end(), parameters.begin(), parameters.end());
  return event;
}

// One record of the host target: flags, length, bytes.
Seed Host(uint8_t flags, const Seed& packet) {
  // The length is one byte, so a packet may have at most 255 bytes. Host(0x01, reset) gives 01 04
  // 01 03 0C 00, and an empty packet gives just the flags and a 0.
  Seed record{flags, static_cast<uint8_t>(packet.size())};
  record.insert(record.end(), packet.begin(), packet.end());
  return record;
}

bool Write(const std::string& dir, const std::vector<std::pair<std::string, Seed>>& seeds) {
  std::filesystem::create_directories(dir);
  // Open takes arguments in the form main gets them, as writable char pointers. The two strings
  // own that memory and must stay alive during the call; the first only fills the place of the
  // program name.
  std::string arg0 = "seeds";
  std::string arg1 = dir;
  char* argv[] = {arg0.data(), arg1.data()};
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(2, argv)) return false;
  for (const auto& [name, seed] : seeds) writer.Add(name, seed);
  return writer.Finish() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 stands for wrong usage, 1 for a folder that could not be written and 0 for
  // success.
  if (argc != 2) return 2;
  const std::string root = argv[1];
  chre::HciCommandEncoder encoder;
  const Seed reset{0x01, 0x03, 0x0C, 0x00};
  const Seed resetComplete = CommandComplete(0x0C03, {0x00});
  // Handle and length are both low byte first: handle 0x0040, then a length of 4 that matches the
  // four data bytes.
  const Seed acl{0x02, 0x40, 0x00, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04};
  const Seed bqr{0x04, 0xFF, 0x04, 0x58, 0x13, 0x00, 0x01};
  const Seed leMeta{0x04, 0x3E, 0x03, 0x0D, 0x00, 0x00};
  // The third byte is a placeholder for the length, filled in once the whole event has been put
  // together.
  Seed advertising{0x04, 0xFF, 0x00, 0x68, 0x01};
  Seed fixed(24, 0);
  fixed[0] = 0x13;
  fixed[12] = 127;
  fixed[23] = 6;
  advertising.insert(advertising.end(), fixed.begin(), fixed.end());
  // Two records, each a length of 2 and two more bytes. Together they are the 6 bytes that
  // fixed[23] announces.
  for (uint8_t b : {0x02, 0x01, 0x06, 0x02, 0x0A, 0xF4}) advertising.push_back(b);
  // The length leaves out the packet type, the event code and itself. The event has 5 + 24 + 6 =
  // 35 bytes, so 32 is stored.
  advertising[2] = static_cast<uint8_t>(advertising.size() - 3);

  // These seeds keep the packet type byte, since the H4 reader works on the raw stream. The
  // oversized one announces 0x0FFF, or 4095, bytes and carries none of them.
  bool ok = Write(root + "/h4_reader", {{"command_complete", resetComplete},
                                        {"acl", acl},
                                        {"quality_report", bqr},
                                        {"le_meta", leMeta},
                                        {"advertising", advertising},
                                        {"three_in_a_row", Cat({resetComplete, acl, bqr})},
                                        {"unknown_type", {0x09, 0x04, 0x0E}},
                                        {"oversized_acl", {0x02, 0x40, 0x00, 0xFF, 0x0F}}});
  // The converters take an event without its packet type, so the first byte is dropped: 04 0E 04
  // becomes 0E 04.
  auto event = [](const Seed& h4) { return Seed(h4.begin() + 1, h4.end()); };
  // Write stands before "&& ok", so this folder is still written when an earlier one failed, while
  // the failure is kept for the exit code.
  ok = Write(root + "/hci_events",
             {{"command_complete", event(resetComplete)},
              {"command_status", {0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C}},
              {"mode_change", {0x14, 0x06, 0x00, 0x40, 0x00, 0x02, 0x20, 0x03}},
              {"vendor_capabilities", event(CommandComplete(0xFD53, Seed(11, 0x01)))},
              {"advertising", event(advertising)},
              {"scan_parameters",
               [&] {
                 const chre::HciCommandEncoder::ScanPhyData phy{1, 0x60, 0x30};
                 return Of(encoder.encodeSetExtendedScanParametersCommand(&phy, nullptr));
               }()}}) &&
       ok;
  // Each seed is one or more records from Host. The short command stops after the first byte of
  // its opcode, which exercises a packet too small to hold a command header.
  ok = Write(root + "/host_h4",
             {{"reset", Host(0x01, reset)},
              {"read_rssi", Host(0x01, Of(encoder.encodeReadRssiCommand(0x0040)))},
              {"queued_then_released",
               Cat({Host(0x03, reset), Host(0x01, Of(encoder.encodeReadRssiCommand(1))),
                    Host(0x05, {})})},
              {"buffer_sizes",
               Cat({Host(0x01, {0x01, 0x05, 0x10, 0x00}), Host(0x01, {0x01, 0x60, 0x20, 0x00})})},
              {"acl", Host(0x00, acl)},
              {"short_command", Host(0x01, {0x01, 0x03})}}) &&
       ok;
  // The two parameter sets differ, so the both_scan seed gives the multiplexer two unequal
  // requests to reconcile.
  const chre::HciCommandEncoder::ScanPhyData host{1, 2240, 224};
  const chre::HciCommandEncoder::ScanPhyData chre{1, 160, 160};
  chre::HciCommandEncoder other;
  const Seed hostParameters = Of(encoder.encodeSetExtendedScanParametersCommand(&host, nullptr));
  const Seed chreParameters = Of(other.encodeSetExtendedScanParametersCommand(&chre, nullptr));
  chre::HciCommandEncoder enable;
  const Seed scanOn = Of(enable.encodeSetExtendedScanEnableCommand(true));
  chre::HciCommandEncoder disable;
  const Seed scanOff = Of(disable.encodeSetExtendedScanEnableCommand(false));
  ok =
      Write(root + "/scan_mux",
            {{"both_scan", Cat({Host(0x01, chreParameters), Host(0x01, scanOn),
                                Host(0x00, hostParameters), Host(0x00, scanOn)})},
             {"host_alone",
              Cat({Host(0x00, hostParameters), Host(0x00, scanOn), Host(0x00, scanOff)})},
             {"resolution_off", Cat({Host(0x01, scanOn), Host(0x00, {0x01, 0x2D, 0x20, 0x01, 0x00}),
                                     Host(0x00, scanOn)})},
             {"random_address",
              Cat({Host(0x01, scanOn), Host(0x00, {0x01, 0x05, 0x20, 0x06, 1, 2, 3, 4, 5, 6})})},
             {"duration",
              Host(0x00, {0x01, 0x42, 0x20, 0x06, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00})}}) &&
      ok;
  // The length covers the event without its packet type, as the fuzz target expects. The nine
  // bytes of mode_change become 08 followed by the eight bytes from 0x14 on.
  auto record = [&](const Seed& h4) {
    Seed out{static_cast<uint8_t>(h4.size() - 1)};
    out.insert(out.end(), h4.begin() + 1, h4.end());
    return out;
  };
  // Only the event code and the byte after the length change, to LE meta event 0x3E and extended
  // advertising subevent 0x0D. The length and the report body stay valid because both events share
  // the same layout here.
  Seed leReport = advertising;
  leReport[1] = 0x3E;
  leReport[3] = 0x0D;
  ok = Write(root + "/adv_report",
             {{"vendor_report", record(advertising)},
              {"le_report", record(leReport)},
              {"both", Cat({record(advertising), record(leReport)})},
              {"mode_change", record({0x04, 0x14, 0x06, 0x00, 0x40, 0x00, 0x02, 0x20, 0x03})}}) &&
       ok;
  return ok ? 0 : 1;
}
