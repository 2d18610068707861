// se_client_ta: a client trusted application of the simulated board. It
// reaches se_access_ta through xtee_host's Tessl socket, as the TEE's other
// applications do, and prints what it was answered.
//
//   se_client_ta [--socket PATH] apdu AID APDU...
//       opens an object (class 255), selects the applet AID on the basic
//       channel and sends each APDU (hex): per exchange a line
//       "<what> result=<op-4 result> receive=<op-5 result> answer=<hex>"
//   se_client_ta [--socket PATH] provision
//       the factory's StrongBox provisioning through the command entry:
//       open a channel, select the applet, share and commit the base keys,
//       deselect; a line "command <id> status <status>" each
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "xtee/tessl_wire.h"

namespace {

namespace w = xtee::tessl_wire;
using Bytes = std::vector<uint8_t>;

int g_fd = -1;

bool Call(const Bytes& request, Bytes* answer) {
  if (::send(g_fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  answer->assign(w::kMaxRecord, 0);
  ssize_t n = ::recv(g_fd, answer->data(), answer->size(), 0);
  if (n < 4) return false;
  answer->resize(static_cast<size_t>(n));
  return true;
}

uint32_t WordAt(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

bool ParseHex(const char* text, Bytes* out) {
  out->clear();
  size_t n = std::strlen(text);
  if (n % 2 != 0) return false;
  for (size_t i = 0; i < n; i += 2) {
    unsigned v = 0;
    if (std::sscanf(text + i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof(two), "%02X", v);
    s += two;
  }
  return s;
}

// Op 4 (type 0, the APDU) then op 5: the two results and the answer.
bool Exchange(uint32_t handle, const Bytes& apdu, uint32_t* sent, uint32_t* received, Bytes* data) {
  Bytes request = {w::kInvoke};
  w::PutWord(request, handle);
  w::PutWord(request, 4);
  w::PutWord(request, 0x12);
  w::PutWord(request, 1);
  request.push_back(0x00);
  w::PutWord(request, static_cast<uint32_t>(apdu.size()));
  request.insert(request.end(), apdu.begin(), apdu.end());
  w::PutWord(request, 4);
  Bytes answer;
  if (!Call(request, &answer) || WordAt(answer, 0) != 0 || WordAt(answer, 4) != 4) return false;
  *sent = WordAt(answer, 8);
  *received = 0xFFFFFFFFu;
  data->clear();
  if (*sent != 0) return true;
  // A WTX request (19) has been answered by the application: read on, as
  // many times as the element asks for more time (bounded).
  for (int wtx = 0; wtx < 64; ++wtx) {
    request = {w::kInvoke};
    w::PutWord(request, handle);
    w::PutWord(request, 5);
    w::PutWord(request, 0x20);
    w::PutWord(request, 765);
    w::PutWord(request, 4);
    if (!Call(request, &answer) || WordAt(answer, 0) != 0) return false;
    const uint32_t length = WordAt(answer, 4);
    if (length > 765 || 8 + length + 8 > answer.size()) return false;
    data->assign(answer.begin() + 8, answer.begin() + 8 + length);
    *received = WordAt(answer, 8 + length + 4);
    if (*received != 19) break;
  }
  return true;
}

int Apdus(int argc, char** argv) {
  Bytes aid;
  if (argc < 1 || !ParseHex(argv[0], &aid) || aid.empty() || aid.size() > 16) {
    std::fprintf(stderr, "se_client_ta: apdu takes an AID (hex) and APDUs\n");
    return 2;
  }
  Bytes request = {w::kOpen};
  w::PutWord(request, 255);
  Bytes answer;
  if (!Call(request, &answer) || answer.size() < 8) return 1;
  const uint32_t open_status = WordAt(answer, 0);
  const uint32_t handle = WordAt(answer, 4);
  std::printf("open status=%d\n", static_cast<int32_t>(open_status));
  if (open_status != 0) return 1;
  Bytes select = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
  select.insert(select.end(), aid.begin(), aid.end());
  select.push_back(0x00);
  std::vector<std::pair<std::string, Bytes>> steps = {{"select", select}};
  for (int i = 1; i < argc; ++i) {
    Bytes apdu;
    if (!ParseHex(argv[i], &apdu) || apdu.size() < 4) {
      std::fprintf(stderr, "se_client_ta: bad APDU %s\n", argv[i]);
      return 2;
    }
    steps.emplace_back("apdu", apdu);
  }
  for (const auto& [what, apdu] : steps) {
    uint32_t sent = 0;
    uint32_t received = 0;
    Bytes data;
    if (!Exchange(handle, apdu, &sent, &received, &data)) {
      std::printf("%s transport failure\n", what.c_str());
      return 1;
    }
    std::printf("%s result=%u receive=%d answer=%s\n", what.c_str(), sent,
                static_cast<int32_t>(received), Hex(data).c_str());
  }
  request = {w::kRelease};
  w::PutWord(request, handle);
  Call(request, &answer);
  std::fflush(stdout);
  return 0;
}

int Provision() {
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
    if (!Call(request, &answer) || answer.size() != 4 + 520) {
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
  if (i >= argc || help ||
      (std::strcmp(argv[i], "apdu") != 0 && std::strcmp(argv[i], "provision") != 0)) {
    if (i < argc && !help) std::fprintf(stderr, "se_client_ta: unknown command %s\n", argv[i]);
    std::fprintf(help ? stdout : stderr, "usage: %s [--socket PATH] apdu AID APDU... | provision\n",
                 argv[0]);
    return help ? 0 : 2;
  }
  const std::string host_path = vek::pathroot::Resolve(socket_path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (host_path.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "se_client_ta: socket path too long: %s\n", host_path.c_str());
    return 2;
  }
  std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
  g_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (g_fd < 0 || ::connect(g_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "se_client_ta: no TEE at %s\n", socket_path.c_str());
    return 1;
  }
  const std::string command = argv[i];
  int status = 2;
  if (command == "apdu") status = Apdus(argc - i - 1, argv + i + 1);
  if (command == "provision") status = Provision();
  ::close(g_fd);
  return status;
}
