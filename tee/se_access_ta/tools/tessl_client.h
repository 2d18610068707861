#pragma once

// A client trusted application's end of xtee_host's Tessl socket: object
// calls to se_access_ta (class 255) and the TEE's command entry, and a line
// session that drives one object from a stream of commands:
//
//   open                 open an object          -> "open status=<s>"
//   send <hex>           op 4, an APDU           -> "send result=<r>"
//   sblock <hex>         op 4, an S-block        -> "sblock result=<r>"
//   recv                 op 5 (again while WTX)  -> "recv result=<r> answer=<hex>"
//   xfer <hex>           send, then recv         -> "xfer result=<r> receive=<r> answer=<hex>"
//   lock <n>             op 7 with state n       -> "lock status=<s>"
//   release              release the object      -> "release status=<s>"
//   quit (or the end)    leave, holding what is held
//
// Each answer line is flushed as it is written; a line it cannot carry out
// is answered "error <what>".
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xtee/tessl_wire.h"

namespace se_client {

namespace w = xtee::tessl_wire;
using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kResponseCapacity = 765;

inline uint32_t WordAt(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

inline bool ParseHex(const char* text, Bytes* out) {
  out->clear();
  const size_t n = std::strlen(text);
  if (n % 2 != 0) return false;
  for (size_t i = 0; i < n; i += 2) {
    unsigned v = 0;
    if (std::sscanf(text + i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

inline std::string Hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof(two), "%02X", v);
    s += two;
  }
  return s;
}

class TesslClient {
 public:
  ~TesslClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False when no TEE answers at `host_path`.
  bool Connect(const std::string& host_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (host_path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  bool Call(const Bytes& request, Bytes* answer) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return false;
    }
    answer->assign(w::kMaxRecord, 0);
    const ssize_t n = ::recv(fd_, answer->data(), answer->size(), 0);
    if (n < 4) return false;
    answer->resize(static_cast<size_t>(n));
    return true;
  }
  bool Open(uint32_t class_id, int32_t* status, uint32_t* handle) {
    Bytes request = {w::kOpen};
    w::PutWord(request, class_id);
    Bytes answer;
    if (!Call(request, &answer) || answer.size() < 8) return false;
    *status = static_cast<int32_t>(WordAt(answer, 0));
    *handle = WordAt(answer, 4);
    return true;
  }
  bool Release(uint32_t handle, int32_t* status) {
    Bytes request = {w::kRelease};
    w::PutWord(request, handle);
    Bytes answer;
    if (!Call(request, &answer)) return false;
    *status = static_cast<int32_t>(WordAt(answer, 0));
    return true;
  }
  // Op 4: the block layer's result word.
  bool Send(uint32_t handle, uint8_t type, const Bytes& data, uint32_t* result) {
    Bytes request = {w::kInvoke};
    w::PutWord(request, handle);
    w::PutWord(request, 4);
    w::PutWord(request, 0x12);
    w::PutWord(request, 1);
    request.push_back(type);
    w::PutWord(request, static_cast<uint32_t>(data.size()));
    request.insert(request.end(), data.begin(), data.end());
    w::PutWord(request, 4);
    Bytes answer;
    if (!Call(request, &answer) || WordAt(answer, 0) != 0 || WordAt(answer, 4) != 4) return false;
    *result = WordAt(answer, 8);
    return true;
  }
  // Op 5, read on while the element asks for more time (bounded): the last
  // result word and what came with it.
  bool Receive(uint32_t handle, uint32_t* result, Bytes* data) {
    for (int wtx = 0; wtx < 64; ++wtx) {
      Bytes request = {w::kInvoke};
      w::PutWord(request, handle);
      w::PutWord(request, 5);
      w::PutWord(request, 0x20);
      w::PutWord(request, kResponseCapacity);
      w::PutWord(request, 4);
      Bytes answer;
      if (!Call(request, &answer) || WordAt(answer, 0) != 0) return false;
      const uint32_t length = WordAt(answer, 4);
      if (length > kResponseCapacity || 8 + length + 8 > answer.size()) return false;
      data->assign(answer.begin() + 8, answer.begin() + 8 + length);
      *result = WordAt(answer, 8 + length + 4);
      if (*result != 19) break;
    }
    return true;
  }
  // Op 7: the OS-update lock.
  bool Lock(uint32_t handle, uint8_t state, int32_t* status) {
    Bytes request = {w::kInvoke};
    w::PutWord(request, handle);
    w::PutWord(request, 7);
    w::PutWord(request, 0x01);
    w::PutWord(request, 1);
    request.push_back(state);
    Bytes answer;
    if (!Call(request, &answer)) return false;
    *status = static_cast<int32_t>(WordAt(answer, 0));
    return true;
  }

 private:
  int fd_ = -1;
};

// The line session above on `in`, its answers on `out`: 0 at its end, 1 when
// the TEE stopped answering.
inline int RunSession(TesslClient& tee, std::FILE* in, std::FILE* out) {
  uint32_t handle = 0;
  char line[4096];
  while (std::fgets(line, sizeof(line), in) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const std::string text = line;
    const size_t space = text.find(' ');
    const std::string verb = text.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : text.substr(space + 1);
    Bytes data;
    bool ok = true;
    if (verb == "quit") break;
    if (verb == "open") {
      int32_t status = 0;
      ok = tee.Open(255, &status, &handle);
      if (ok) std::fprintf(out, "open status=%d\n", status);
    } else if (verb == "release") {
      int32_t status = 0;
      ok = tee.Release(handle, &status);
      if (ok) std::fprintf(out, "release status=%d\n", status);
    } else if (verb == "lock") {
      int32_t status = 0;
      ok = tee.Lock(handle, static_cast<uint8_t>(std::atoi(arg.c_str())), &status);
      if (ok) std::fprintf(out, "lock status=%d\n", status);
    } else if (verb == "recv") {
      uint32_t result = 0;
      ok = tee.Receive(handle, &result, &data);
      if (ok) {
        std::fprintf(out, "recv result=%d answer=%s\n", static_cast<int32_t>(result),
                     Hex(data).c_str());
      }
    } else if (verb == "send" || verb == "sblock" || verb == "xfer") {
      if (!ParseHex(arg.c_str(), &data) || data.empty()) {
        std::fprintf(out, "error bad hex %s\n", arg.c_str());
        std::fflush(out);
        continue;
      }
      uint32_t result = 0;
      ok = tee.Send(handle, verb == "sblock" ? 0xC0 : 0x00, data, &result);
      if (ok && verb != "xfer") std::fprintf(out, "%s result=%u\n", verb.c_str(), result);
      if (ok && verb == "xfer") {
        uint32_t received = 0xFFFFFFFFu;
        Bytes answer;
        if (result == 0) ok = tee.Receive(handle, &received, &answer);
        if (ok) {
          std::fprintf(out, "xfer result=%u receive=%d answer=%s\n", result,
                       static_cast<int32_t>(received), Hex(answer).c_str());
        }
      }
    } else {
      std::fprintf(out, "error unknown line %s\n", text.c_str());
    }
    if (!ok) {
      std::fprintf(out, "error transport failure\n");
      std::fflush(out);
      return 1;
    }
    std::fflush(out);
  }
  return 0;
}

}  // namespace se_client
