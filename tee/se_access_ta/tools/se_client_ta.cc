// se_client_ta: a client trusted application of the simulated board. It
// reaches se_access_ta through xtee_host's Tessl socket, as the TEE's other
// applications do, and prints what it was answered.
//
//   se_client_ta [--socket PATH] apdu AID APDU...
//       opens an object (class 255), selects the applet AID on the basic
//       channel and sends each APDU (hex): per exchange a line
//       "<what> result=<op-4 result> receive=<op-5 result> answer=<hex>"
//   se_client_ta [--socket PATH] session
//       one object driven by lines on standard input (open, send, recv,
//       xfer, sblock, lock, release, quit; tools/tessl_client.h), an answer
//       line each on standard output
//   se_client_ta [--socket PATH] provision
//       the factory's StrongBox provisioning through the command entry:
//       open a channel, select the applet, share and commit the base keys,
//       deselect; a line "command <id> status <status>" each
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "tessl_client.h"

namespace {

using se_client::Bytes;
using se_client::Hex;
using se_client::ParseHex;
using se_client::TesslClient;
using se_client::WordAt;
namespace w = xtee::tessl_wire;

int Apdus(TesslClient& tee, int argc, char** argv) {
  Bytes aid;
  if (argc < 1 || !ParseHex(argv[0], &aid) || aid.empty() || aid.size() > 16) {
    std::fprintf(stderr, "se_client_ta: apdu takes an AID (hex) and APDUs\n");
    return 2;
  }
  std::vector<std::pair<std::string, Bytes>> steps;
  Bytes select = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
  select.insert(select.end(), aid.begin(), aid.end());
  select.push_back(0x00);
  steps.emplace_back("select", select);
  for (int i = 1; i < argc; ++i) {
    Bytes apdu;
    if (!ParseHex(argv[i], &apdu) || apdu.size() < 4) {
      std::fprintf(stderr, "se_client_ta: bad APDU %s\n", argv[i]);
      return 2;
    }
    steps.emplace_back("apdu", apdu);
  }
  int32_t open_status = 0;
  uint32_t handle = 0;
  if (!tee.Open(255, &open_status, &handle)) return 1;
  std::printf("open status=%d\n", open_status);
  if (open_status != 0) return 1;
  for (const auto& [what, apdu] : steps) {
    uint32_t sent = 0;
    uint32_t received = 0xFFFFFFFFu;
    Bytes data;
    // A WTX request (19) has been answered by the application: the receive
    // reads on, as many times as the element asks for more time (bounded).
    if (!tee.Send(handle, 0x00, apdu, &sent) ||
        (sent == 0 && !tee.Receive(handle, &received, &data))) {
      std::printf("%s transport failure\n", what.c_str());
      return 1;
    }
    std::printf("%s result=%u receive=%d answer=%s\n", what.c_str(), sent,
                static_cast<int32_t>(received), Hex(data).c_str());
  }
  int32_t status = 0;
  tee.Release(handle, &status);
  std::fflush(stdout);
  return 0;
}

int Provision(TesslClient& tee) {
  uint8_t channel = 0;
  for (uint8_t id : {1, 2, 3, 4, 5}) {
    Bytes command(520, 0);
    command[0] = channel;
    command[1] = id;
    Bytes request = {w::kCommand};
    w::PutWord(request, static_cast<uint32_t>(command.size()));
    request.insert(request.end(), command.begin(), command.end());
    w::PutWord(request, 520);
    Bytes answer;
    if (!tee.Call(request, &answer) || answer.size() != 4 + 520) {
      std::printf("command %u transport failure\n", id);
      return 1;
    }
    const int32_t status = static_cast<int32_t>(WordAt(answer, 4));
    const uint32_t length = WordAt(answer, 8);
    std::printf("command %u status %d\n", id, status);
    if (status != 0) return 1;
    if (id == 1) {
      if (length < 3) return 1;
      channel = answer[12];
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path = w::kDefaultSocket;
  int i = 1;
  if (argc > 2 && std::strcmp(argv[1], "--socket") == 0) {
    socket_path = argv[2];
    i = 3;
  }
  const bool help =
      i < argc && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0);
  const std::string command = i < argc ? argv[i] : "";
  if (help || (command != "apdu" && command != "provision" && command != "session")) {
    if (i < argc && !help) std::fprintf(stderr, "se_client_ta: unknown command %s\n", argv[i]);
    std::fprintf(help ? stdout : stderr,
                 "usage: %s [--socket PATH] apdu AID APDU... | session | provision\n", argv[0]);
    return help ? 0 : 2;
  }
  const std::string host_path = vek::pathroot::Resolve(socket_path);
  TesslClient tee;
  if (!tee.Connect(host_path)) {
    std::fprintf(stderr, "se_client_ta: no TEE at %s\n", socket_path.c_str());
    return 1;
  }
  if (command == "apdu") return Apdus(tee, argc - i - 1, argv + i + 1);
  if (command == "session") return se_client::RunSession(tee, stdin, stdout);
  return Provision(tee);
}
