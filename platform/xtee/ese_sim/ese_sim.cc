// ese_sim: the board's embedded secure element as a process behind the SPI
// bus. It serves the bus socket (under the path root) to one host at a time
// and answers each SPI request with the card of ese_card.h.
//
//   ese_sim [--socket PATH] [--state PATH] [--rules FILE] [--no-ara-m]
//           [--applet AID]... [--crc] [--ifs N]
//           [--fault wtx:COUNT:INS[:MULTIPLIER] | edc:BLOCK | nack:BLOCK]...
//
// --rules names a host file of REF-AR-DOs as hex text (a BER-TLV fixture);
// --state the system path of the StrongBox applet's keys (default
// "/data/vendor/ese_sim/strongbox_applet", mode 0600). Each block is logged
// by direction, PCB, length and EDC check, never by its contents.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ese_card.h"
#include "pathroot/pathroot.h"
#include "xtee/spi_wire.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage(const char* program) {
  std::fprintf(
      stderr,
      "usage: %s [--socket PATH] [--state PATH] [--rules FILE] [--no-ara-m] "
      "[--applet AID]... [--crc] [--ifs N] [--fault wtx:COUNT:INS[:MULT]|edc:N|nack:N]...\n",
      program);
  return 2;
}

bool ParseNumber(const char* text, unsigned long max, unsigned long* out, int base = 10) {
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, base);
  if (*text == '\0' || *end != '\0' || errno != 0 || value > max) return false;
  *out = value;
  return true;
}

bool ParseFault(const std::string& spec, ese_sim::Faults* faults) {
  std::stringstream in(spec);
  std::string kind, a, b, c;
  std::getline(in, kind, ':');
  std::getline(in, a, ':');
  std::getline(in, b, ':');
  std::getline(in, c, ':');
  unsigned long n = 0;
  if (!ParseNumber(a.c_str(), 1000000, &n)) return false;
  if (kind == "edc" && b.empty()) {
    faults->corrupt_edc_of_block = static_cast<uint32_t>(n);
    return n > 0;
  }
  if (kind == "nack" && b.empty()) {
    faults->nack_block = static_cast<uint32_t>(n);
    return n > 0;
  }
  unsigned long ins = 0;
  unsigned long multiplier = 1;
  if (kind == "wtx" && ParseNumber(b.c_str(), 0xFF, &ins, 16) &&
      (c.empty() || ParseNumber(c.c_str(), 0xFF, &multiplier))) {
    faults->wtx_requests = static_cast<uint32_t>(n);
    faults->wtx_ins = static_cast<uint8_t>(ins);
    faults->wtx_multiplier = static_cast<uint8_t>(multiplier);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path = xtee::spi_wire::kDefaultSocket;
  std::string state_path = "/data/vendor/ese_sim/strongbox_applet";
  ese_sim::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--socket" && has_value) {
      socket_path = argv[++i];
    } else if (arg == "--state" && has_value) {
      state_path = argv[++i];
    } else if (arg == "--rules" && has_value) {
      std::ifstream in(argv[++i]);
      std::stringstream text;
      text << in.rdbuf();
      if (!in || !ese_sim::ParseHex(text.str(), &options.rules) ||
          !ese_sim::ValidRules(options.rules.data(), options.rules.size())) {
        std::fprintf(stderr, "ese_sim: %s holds no REF-AR-DOs in hex\n", argv[i]);
        return 2;
      }
    } else if (arg == "--no-ara-m") {
      options.ara_m = false;
    } else if (arg == "--applet" && has_value) {
      ese_sim::Bytes aid;
      if (!ese_sim::ParseHex(argv[++i], &aid) || aid.size() < 5 || aid.size() > 16) {
        std::fprintf(stderr, "ese_sim: an AID is 5 to 16 bytes of hex: %s\n", argv[i]);
        return 2;
      }
      options.applets.push_back(aid);
    } else if (arg == "--crc") {
      options.crc = true;
    } else if (arg == "--ifs" && has_value) {
      unsigned long ifs = 0;
      if (!ParseNumber(argv[++i], 765, &ifs) || ifs < 254) {
        std::fprintf(stderr, "ese_sim: --ifs takes 254 to 765\n");
        return 2;
      }
      options.extended_ifs = static_cast<uint16_t>(ifs);
    } else if (arg == "--fault" && has_value) {
      if (!ParseFault(argv[++i], &options.faults)) {
        std::fprintf(stderr, "ese_sim: bad fault %s\n", argv[i]);
        return 2;
      }
    } else {
      return Usage(argv[0]);
    }
  }
  struct sigaction stop {};
  stop.sa_handler = OnSignal;  // no SA_RESTART: a signal ends a blocked accept or receive
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  vek::pathroot::MakeParentDirs(state_path);
  options.state_path = vek::pathroot::Resolve(state_path);
  ese_sim::Card card(options);
  card.SetTranscript([](const char* direction, uint8_t pcb, size_t length, bool edc_ok) {
    std::fprintf(stderr, "ese_sim: %s PCB=0x%02X LEN=%zu EDC=%s\n", direction, pcb, length,
                 edc_ok ? "ok" : "bad");
  });

  vek::pathroot::MakeParentDirs(socket_path);
  const std::string host_path = vek::pathroot::Resolve(socket_path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (host_path.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "ese_sim: socket path too long: %s\n", host_path.c_str());
    return 1;
  }
  std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
  int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ::unlink(host_path.c_str());
  mode_t old_mask = ::umask(0077);  // the bus is the TEE's alone
  const bool bound = listener >= 0 &&
                     ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(listener, 1) != 0) {
    std::fprintf(stderr, "ese_sim: cannot serve %s: %s\n", host_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "ese_sim: serving the SPI bus at %s (EDC %s)\n", socket_path.c_str(),
               options.crc ? "CRC" : "LRC");
  while (g_stop == 0) {
    int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    uint8_t request[xtee::spi_wire::kMaxRequest + 1];
    uint8_t answer[xtee::spi_wire::kMaxAnswer];
    while (g_stop == 0) {
      ssize_t n = ::recv(peer, request, sizeof(request), 0);
      if (n <= 0) break;
      xtee::spi_wire::Request r{};
      int32_t status = 0;
      size_t answer_len = 4;
      if (!xtee::spi_wire::DecodeRequest(request, static_cast<size_t>(n), &r)) {
        status = 2;
      } else if (r.op == xtee::spi_wire::kOpTransfer) {
        card.Write(r.tx, r.tx_len);
        card.Read(answer + 4, r.rx_len);
        answer_len += r.rx_len;
      }
      std::memcpy(answer, &status, sizeof(status));
      if (::send(peer, answer, answer_len, MSG_NOSIGNAL) < 0) break;
    }
    ::close(peer);
  }
  ::close(listener);
  ::unlink(host_path.c_str());
  return 0;
}
