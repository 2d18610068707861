// bt_offload_ap_client: the application processor's Bluetooth stack on the
// "Bluetooth" data link ("/dev/pellak_bt"), as the legacy Bluetooth HAL
// speaks to the MCU's offload.
//
//   bt_offload_ap_client hci-reset
//       PrepareTransport (enabled), PowerControl (on, with the regulator),
//       SnoopLogEnable (on), then SendHci with HCI_Reset (01 03 0C 00). The
//       controller's answer comes back as one datagram: "answer <n> bytes:
//       words <type + 3> <id> <length> packet <hex>". Exit status 0 when it
//       is the 18-byte Command Complete of the reset (words 7, 1, 6).
//
// Each message is {command, packet id, arg1, arg2} in little-endian words,
// then the H4 packet; waits are at most 20 s on the wall clock.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blocking_data_link.h"
#include "mcu_supervisord/data_link/vek_data_link.h"

namespace {

using namespace std::chrono_literals;
using vek::e2e::BlockingLink;
using vek::shared::data_link::VekDataLink;

enum Command : uint32_t {
  kPrepareTransport = 0,
  kPowerControl = 1,
  kSendHci = 4,
  kSnoopLogEnable = 11,
};

std::string Message(std::vector<uint32_t> words, const std::vector<uint8_t>& packet = {}) {
  std::string bytes;
  for (uint32_t word : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  for (uint8_t b : packet) bytes.push_back(static_cast<char>(b));
  return bytes;
}

uint32_t Word(const std::string& bytes, size_t index) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[4 * index + i]);
  return value;
}

int HciReset() {
  std::unique_ptr<vek::shared::data_link::DataLink> link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kBluetooth);
  BlockingLink bluetooth(*link);
  if (!bluetooth.Open(30s)) {
    std::printf("the Bluetooth link did not connect\n");
    return 1;
  }
  const std::vector<uint8_t> reset = {0x01, 0x03, 0x0C, 0x00};
  const struct {
    const char* name;
    std::string message;
  } steps[] = {
      {"PrepareTransport", Message({kPrepareTransport, 1, 1})},
      {"PowerControl", Message({kPowerControl, 2, 1, 1})},
      {"SnoopLogEnable", Message({kSnoopLogEnable, 3, 1})},
      {"SendHci",
       Message({kSendHci, 4, /*is_command=*/1, static_cast<uint32_t>(reset.size())}, reset)},
  };
  for (const auto& step : steps) {
    if (!bluetooth.Send(step.message)) {
      std::printf("%s not sent\n", step.name);
      return 1;
    }
    std::printf("sent %s\n", step.name);
  }
  const std::optional<std::string> answer = bluetooth.Receive();
  if (!answer.has_value()) {
    std::printf("no answer\n");
    return 1;
  }
  if (answer->size() < 12) {
    std::printf("answer of %zu bytes\n", answer->size());
    return 1;
  }
  std::string hex;
  for (size_t i = 12; i < answer->size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof(byte), "%02X ", static_cast<uint8_t>((*answer)[i]));
    hex += byte;
  }
  std::printf("answer %zu bytes: words %u %u %u packet %s\n", answer->size(),
              static_cast<unsigned>(Word(*answer, 0)), static_cast<unsigned>(Word(*answer, 1)),
              static_cast<unsigned>(Word(*answer, 2)), hex.c_str());
  std::fflush(stdout);
  const bool expected = answer->size() == 18 && Word(*answer, 0) == 7 && Word(*answer, 1) == 1 &&
                        Word(*answer, 2) == 6 &&
                        answer->substr(12) == std::string("\x0E\x04\x01\x03\x0C\x00", 6);
  bluetooth.Close();
  return expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "hci-reset") == 0) return HciReset();
  std::fprintf(stderr, "usage: bt_offload_ap_client hci-reset\n");
  return 2;
}
