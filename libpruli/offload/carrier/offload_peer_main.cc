// pruli_offload_peer: one engine on one end of an offload link, for the
// two-process link test and for trying the link by hand.
//
// Usage: pruli_offload_peer --role=hipower|lopower --fd=N [--ping-count=C]
//          [--ping-size=S] [--burst-count=C] [--burst-size=S] [--corrupt]
//        pruli_offload_peer --role=hipower --fd=N --face=PATH [--size=S] [--png=PATH]
//        pruli_offload_peer --role=lopower --fd=N --view
//        pruli_offload_peer --role=lopower --fd=N --cached=PATH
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
//
// With --face the high-power role loads the watch face at PATH and offloads
// it: the offload start pushes leave through its state machine, and it runs
// until the peer reports LOPOWER_READY. With --view the low-power role
// rebuilds the view it receives, whose asset "faces/missing.png" its machine
// waits for; it asks for the asset and, since the answer is FILE NOT FOUND
// (which puts its machine in Error), reports LOPOWER_READY itself once it
// has come. Both print their view as
// "view <role>: <line>" lines (view_dump.h), and the low-power role prints
// "lopower: file not found <path>" for the answer.
// --size gives the face's view size (400 by default). With --png the
// high-power engine draws on the Skia engine (over an EGL pbuffer of Mesa's
// software driver): once the face is offloaded it renders one frame of it
// and writes it as a PNG file ("hipower: frame written").
// With --cached the low-power role keeps what the peer pushes in its cache
// until the stream ends, then prints "lopower: cached <path> <n> bytes" (or
// "lopower: not cached <path>") for that path.
// Exit status 0 when the link worked to the end, 1 otherwise.
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cache/cache.h"
#include "canvas/canvas.h"
#include "egl_context.h"
#include "event/event_context.h"
#include "gl/gfx.h"
#include "gl/testing/everything_frame.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "graphics/graphics.h"
#include "offload/carrier/socket_carrier.h"
#include "offload/carrier/view_dump.h"
#include "offload/carrier/view_services.h"
#include "offload/lopower_fsm.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"
#include "svgml/svgml.h"
#include "tivro/widgets/zandrelface/vendor_app.h"

namespace {

namespace carrier = pruli::offload_carrier;

struct Options {
  std::string role;
  int fd = -1;
  int ping_count = 20, ping_size = 4096;
  int burst_count = 200, burst_size = 1000;
  bool corrupt = false;
  std::string face;
  bool view = false;
  std::string cached;
  int size = 400;
  std::string png;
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
    } else if (arg == "--view") {
      out->view = true;
    } else if (arg.rfind("--cached=", 0) == 0) {
      out->cached = arg.substr(9);
    } else if (arg.rfind("--png=", 0) == 0) {
      out->png = arg.substr(6);
    } else if (arg.rfind("--face=", 0) == 0) {
      out->face = arg.substr(7);
    } else if (!value("--fd", &out->fd) && !value("--size", &out->size) &&
               !value("--ping-count", &out->ping_count) && !value("--ping-size", &out->ping_size) &&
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

constexpr const char kMissingAsset[] = "faces/missing.png";

svgml* LastView(gluecontext* ctx) {
  auto* view = static_cast<svgml*>(glueGetSVGML(ctx));
  while (view != nullptr && view->next != nullptr) view = view->next;
  return view;
}

void PrintView(const char* role, gluecontext* ctx) {
  glueLockMultithreadingMutex(ctx);
  for (const std::string& line : pruli::offload_carrier::DescribeView(LastView(ctx))) {
    std::printf("view %s: %s\n", role, line.c_str());
  }
  glueUnlockMultithreadingMutex(ctx);
  std::fflush(stdout);
}

bool OffloadFace(gluecontext* ctx, const Options& options) {
  glueLockMultithreadingMutex(ctx);
  svgml* view = load_svgml(nullptr, ctx, options.face.c_str(), options.size, options.size, 0,
                           nullptr, nullptr, nullptr, nullptr);
  glueUnlockMultithreadingMutex(ctx);
  if (view == nullptr) {
    std::fprintf(stderr, "hipower: cannot load %s\n", options.face.c_str());
    return false;
  }
  offload_event_callback(ctx, OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
  glueLockMultithreadingMutex(ctx);
  offload_event_callback(ctx, OFFLOAD_EVENT_OFFLOAD_START);
  glueUnlockMultithreadingMutex(ctx);
  while (offload_get_state_callback(ctx) == HIPOWER_STATE_OFFLOAD_START) {
    if (carrier::Pump(ctx) != 1) return false;
  }
  std::printf("hipower: state %s\n", offload_fsm_state_to_string(offload_get_state_callback(ctx)));
  PrintView("hipower", ctx);
  return offload_get_state_callback(ctx) != HIPOWER_STATE_OFFLOAD_ERROR;
}

// One frame of the engine's views on its drawing engine, as a PNG file.
bool WriteFrame(gluecontext* ctx, const skia_testing::EglContext& egl, const Options& options) {
  glueLockMultithreadingMutex(ctx);
  const int rendered = glueRender(ctx, glueMonotonicTime(ctx));
  glueUnlockMultithreadingMutex(ctx);
  if (rendered != 0) {
    std::printf("hipower: render failed %d\n", rendered);
    return false;
  }
  if (!gfx_testing::WriteFramePng(options.png, egl.FramebufferFromTop(), options.size,
                                  options.size)) {
    std::printf("hipower: cannot write %s\n", options.png.c_str());
    return false;
  }
  std::printf("hipower: frame written\n");
  return true;
}

// Rebuilds the view; asks for the missing asset once the view is complete
// and reports readiness once the answer came.
bool ReceiveView(gluecontext* ctx) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  svgml* view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr) return false;
  bool marked = false, requested = false, answered = false;
  int rc;
  while ((rc = carrier::Pump(ctx)) == 1) {
    // Once the app has started, the view needs the asset: the machine waits
    // for it (and does not report the view ready) until it comes.
    if (!marked && offload_get_state_callback(ctx) == LOPOWER_STATE_RECEIVING_VIEW) {
      glueLockMultithreadingMutex(ctx);
      cachefile* file = create_cache_entry(cache, kMissingAsset);
      if (file != nullptr) set_cache_file_waiting(file, 1);
      glueUnlockMultithreadingMutex(ctx);
      marked = true;
    }
    if (!requested && view->first_offset < view->end_offset &&
        (view->state_flags & SVGML_STATE_VISIBLE) != 0) {
      glueLockMultithreadingMutex(ctx);
      requested = lopower_fetch_resource(ctx, kMissingAsset, 0x80000000u) == 0;
      glueUnlockMultithreadingMutex(ctx);
      if (!requested) return false;
    } else if (requested && !answered && find_cache_file(cache, kMissingAsset) == nullptr) {
      answered = true;
      std::printf("lopower: file not found %s\n", kMissingAsset);
      if (send_lopower_ready(ctx) != 0) return false;
    }
  }
  PrintView("lopower", ctx);
  return rc == 0 && answered;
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
  // The settings an engine's start gives it (the separators among them).
  if (ctx == nullptr || glueInitMultithreadingMutex(ctx) != 0 || glueInitSettings(ctx) != 0)
    return 1;
  if (lopower) glueEnable(ctx, kGlueFeatureLowPowerRole, 1);
  carrier::EngineOptions engine;
  engine.capable = !lopower;
  carrier::Attach(ctx, options.fd, engine);
  if (offload_create(ctx) != 0) return 1;
  const bool views = options.view || !options.face.empty() || !options.cached.empty();
  if (views) carrier::AddViewServices(ctx);
  // The faces it loads or receives use the device layer's widgets and
  // custom events, as the watch's engines do.
  if (views && glueSetCustomEvents(ctx, tivro_vendor_custom_events_list(),
                                   tivro_vendor_custom_events_count()) != 0) {
    return 1;
  }
  // The drawing engine of a face that is also drawn here.
  std::unique_ptr<skia_testing::EglContext> egl;
  void* graphics = nullptr;
  void* canvas = nullptr;
  if (!options.png.empty()) {
    egl = std::make_unique<skia_testing::EglContext>(options.size, options.size);
    glueSetWindowSize(ctx, options.size, options.size);
    void* engine = egl->ok() ? glueCreateEngine(ctx, options.size, options.size) : nullptr;
    if (engine == nullptr || glueSetGfx(ctx, engine) != 0) {
      std::printf("hipower: no drawing engine\n");
      return 1;
    }
    graphics = create_graphics(ctx, options.size, options.size, 0, 0, 0);
    canvas = create_canvas(ctx, options.size, options.size, 0, 0, 0);
    if (graphics == nullptr || canvas == nullptr) return 1;
    glueSetGraphics(ctx, graphics);
    glueSetCanvas(ctx, canvas);
    // Frames draw the views as an engine's start sets it up.
    glueSetDrawFunc(ctx, draw_callback);
  }

  bool ok = true;
  if (lopower && options.view) {
    ok = ReceiveView(ctx);
  } else if (lopower && !options.cached.empty()) {
    // A low-power engine takes pushed files only once it shows a face (or
    // receives one): this peer stands for one that does.
    if (offload_fsm_set_state(offload_get_context(ctx), LOPOWER_STATE_READY_TO_RENDER) != 0)
      return 1;
    int rc;
    while ((rc = carrier::Pump(ctx)) == 1) {
    }
    auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
    cachefile* file = find_cache_file(cache, options.cached.c_str());
    if (file != nullptr) {
      std::printf("lopower: cached %s %d bytes\n", options.cached.c_str(),
                  static_cast<int>(get_cache_length(file)));
    } else {
      std::printf("lopower: not cached %s\n", options.cached.c_str());
    }
    ok = rc == 0 && file != nullptr;
  } else if (!options.face.empty()) {
    ok = OffloadFace(ctx, options);
    if (ok && egl != nullptr) ok = WriteFrame(ctx, *egl, options);
    ::shutdown(options.fd, SHUT_WR);
    while (carrier::Pump(ctx) == 1) {
    }
  } else if (lopower) {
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
  // The host tables go as the engine's exit drops them.
  glueSetCustomColors(ctx, nullptr, 0, 0);
  glueSetCustomEvents(ctx, nullptr, 0);
  glueSetLocaleTexts(ctx, nullptr, 0);
  if (views) carrier::RemoveViewServices(ctx);
  if (egl != nullptr) {
    delete_canvas(canvas);
    glueSetCanvas(ctx, nullptr);
    delete_graphics(graphics);
    glueSetGraphics(ctx, nullptr);
    void* engine = glueGetGfx(ctx);
    glueSetGfx(ctx, nullptr);
    gfxDelete(engine);
  }
  glueDelete(ctx);
  ::close(options.fd);
  return ok ? 0 : 1;
}
