// The inter-VM clients' event handling on any datagrams from the router.
// The first byte picks the client's texts; the rest is a run of datagrams,
// each a length byte and that many bytes. Before them the server of the
// clients' service registers at node 1, port 7, so that packets from it
// reach the data path.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "connection.h"
#include "display/debug_handler.h"
#include "ovrtr/ovrtr.h"

namespace {

#define FORMAT_AND_DROP(format)                  \
  do {                                           \
    char text[512];                              \
    va_list args;                                \
    va_start(args, format);                      \
    vsnprintf(text, sizeof(text), format, args); \
    va_end(args);                                \
  } while (0)

// Formats every message (as a real handler would) and keeps none.
class DroppingHandler final : public display::DebugHandler {
 public:
  void Error(const char* format, ...) override { FORMAT_AND_DROP(format); }
  void Warning(const char* format, ...) override { FORMAT_AND_DROP(format); }
  void Info(const char* format, ...) override { FORMAT_AND_DROP(format); }
  void Debug(const char* format, ...) override { FORMAT_AND_DROP(format); }
  void Verbose(const char* format, ...) override { FORMAT_AND_DROP(format); }
  void BeginTrace(const char*, const char*, const char*) override {}
  void EndTrace() override {}
};

class Notifier final : public tdmx::IpcServerNotify {
 public:
  void NotifyServerDeath(int*) override {}
};

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static DroppingHandler* handler = new DroppingHandler();
  display::DebugHandler::debug_handler_ = handler;
  static Notifier notifier;
  const tdmx::ConnectionTexts& texts =
      (data[0] & 1) != 0 ? tdmx::kIpcClientTexts : tdmx::kFileTransferTexts;
  tdmx::Connection connection(texts, tdmx::IpcServer{5016, 1, 1, &notifier});

  uint8_t ready[OVRTR_CONTROL_SIZE] = {};
  PutWord(ready, OVRTR_TYPE_NEW_SERVER);
  PutWord(ready + 4, 1);
  PutWord(ready + 8, 7);
  PutWord(ready + 16, 5016);
  PutWord(ready + 20, 1);
  PutWord(ready + 24, 1);
  connection.HandleDatagram(ready, sizeof(ready));

  size_t at = 1;
  while (at < size) {
    size_t len = data[at++];
    if (len > size - at) len = size - at;
    uint8_t datagram[256];
    memcpy(datagram, data + at, len);
    connection.HandleDatagram(datagram, len);
    at += len;
  }
  return 0;
}
