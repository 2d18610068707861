// Shell command records as the peer engine sends them: any bytes. Nothing
// may fault, and the engine frees everything the command took.
#include <cstdlib>

#include "event/event_shell.h"
#include "glue/glue.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"

namespace {

struct Engine {
  Engine() {
    ctx = glueCreate(&host);
    if (ctx != nullptr && glue_main_init(ctx, 0, nullptr) != 0) ctx = nullptr;
  }
  ~Engine() {
    if (ctx == nullptr) return;
    glueCloseEvent(ctx, host.monotonic_ms);
    glueDelete(ctx);
  }
  int Run(const uint8_t* data, size_t size) {
    return pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
      return handle_remote_shell_command_callback(ctx, data, static_cast<int>(size));
    });
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  size_t outstanding = 0;
  {
    Engine engine;
    if (engine.ctx == nullptr) abort();
    engine.Run(data, size);
    glueCloseEvent(engine.ctx, engine.host.monotonic_ms);
    glueDelete(engine.ctx);
    engine.ctx = nullptr;
    outstanding = engine.host.Outstanding();
  }
  if (outstanding != 0) abort();
  return 0;
}
