// pruli_offload_peer: one engine on one end of an offload link, for the
// two-process link test and for trying the link by hand.
//
// Usage: pruli_offload_peer --role=hipower|lopower --fd=N [--ping-count=C]
//          [--ping-size=S] [--burst-count=C] [--burst-size=S] [--corrupt]
//
// The socket N (a stream socket inherited from the caller, usually one end
// of a socketpair) carries the engine's offload messages (socket_carrier.h).
// The low-power role starts an engine with the low-power feature on and
// answers the peer until the stream ends. The high-power role starts an
// engine, runs a ping test and a burst test as the peer answers them, with
// --corrupt then sends a message with a corrupted header followed by one
// more ping, and finally closes its side. Each role prints one line of
// pipe-test counts on standard output before it exits:
//   <role>: sent=N received=N bytes_sent=N bytes_received=N pings=N bursts=N tests=N
// Exit status 0 when the link worked to the end, 1 otherwise.
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glue/glue.h"
#include "offload/carrier/socket_carrier.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"

namespace {

namespace carrier = pruli::offload_carrier;

struct Options {
  std::string role;
  int fd = -1;
  int ping_count = 20, ping_size = 4096;
  int burst_count = 200, burst_size = 1000;
  bool corrupt = false;
};

bool Parse(int argc, char** argv, Options* out) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name, int* field) {
      std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) != 0) return false;
      *field = std::atoi(arg.c_str() + prefix.size());
      return true;
    };
    if (arg.rfind("--role=", 0) == 0) {
      out->role = arg.substr(7);
    } else if (arg == "--corrupt") {
      out->corrupt = true;
    } else if (!value("--fd", &out->fd) && !value("--ping-count", &out->ping_count) &&
               !value("--ping-size", &out->ping_size) &&
               !value("--burst-count", &out->burst_count) &&
               !value("--burst-size", &out->burst_size)) {
      return false;
    }
  }
  return (out->role == "hipower" || out->role == "lopower") && out->fd >= 0;
}

// Pumps until the engine's pipe test is over; false when the link ended.
bool RunUntilTestEnds(gluecontext* ctx) {
  while (glueGetPipeTest(ctx) != 0) {
    if (carrier::Pump(ctx) != 1) return false;
  }
  return true;
}

void PrintCounts(const char* role, gluecontext* ctx) {
  const offload_pipe_counts& c = offload_get_context(ctx)->pipe_counts;
  std::printf("%s: sent=%u received=%u bytes_sent=%" PRIu64 " bytes_received=%" PRIu64
              " pings=%u bursts=%u tests=%u\n",
              role, c.messages_sent, c.messages_received, c.bytes_sent, c.bytes_received,
              c.pings_completed, c.bursts_completed, c.tests_completed);
  std::fflush(stdout);
}

bool RunHipower(gluecontext* ctx, const Options& options) {
  offload_event_callback(ctx, OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  if (offload_ping_test(ctx, options.ping_size, options.ping_count, 0, 0, 0) != 0 ||
      !RunUntilTestEnds(ctx)) {
    return false;
  }
  if (offload_burst_test(ctx, options.burst_size, options.burst_count, 1, 0, 0, 0) != 0 ||
      !RunUntilTestEnds(ctx)) {
    return false;
  }
  if (options.corrupt) {
    uint8_t header[kTivroHeaderSize] = {};
    build_tivro_message_header(ctx, header, sizeof(header), TIVRO_PIPE_TEST_MSG, kPipeTestPingData);
    tivro_put32(header + kTivroVersionAt, 0x00150015);  // a version no engine speaks
    const uint8_t record[4] = {0, 0, kPipeFlagAck, 0};
    tivro_put32(header, sizeof(record));
    if (carrier::SendFrame(options.fd, header, sizeof(header), record, sizeof(record)) != 0)
      return false;
    if (offload_ping_test(ctx, 16, 1, 0, 0, 0) != 0 || !RunUntilTestEnds(ctx)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s --role=hipower|lopower --fd=N [--ping-count=C] [--ping-size=S] "
                 "[--burst-count=C] "
                 "[--burst-size=S] [--corrupt]\n",
                 argv[0]);
    return 2;
  }
  const bool lopower = options.role == "lopower";
  gluecontext* ctx = glueCreate(nullptr);
  if (ctx == nullptr || glueInitMultithreadingMutex(ctx) != 0) return 1;
  if (lopower) glueEnable(ctx, kGlueFeatureLowPowerRole, 1);
  carrier::EngineOptions engine;
  engine.capable = !lopower;
  carrier::Attach(ctx, options.fd, engine);
  if (offload_create(ctx) != 0) return 1;

  bool ok = true;
  if (lopower) {
    int rc;
    while ((rc = carrier::Pump(ctx)) == 1) {
    }
    ok = rc == 0;
    PrintCounts("lopower", ctx);
  } else {
    ok = RunHipower(ctx, options);
    PrintCounts("hipower", ctx);
    ::shutdown(options.fd, SHUT_WR);
    // The peer answers nothing more; wait for its end of the stream.
    while (carrier::Pump(ctx) == 1) {
    }
  }
  carrier::Detach(ctx);
  offload_delete(ctx);
  glueDelete(ctx);
  ::close(options.fd);
  return ok ? 0 : 1;
}
