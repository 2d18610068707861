// A threaded host program over libostel.so: the main thread is the engine's
// loop thread and runs a watch face's frames, while four host threads work on
// the face's elements through the thread-safe wrappers for a fixed number of
// rounds (look a hand up, move it, read it back, release the handle). Before
// the threads start, the loop pushes a file with pruliLoadFile (flags 0) over
// the offload carrier to a low-power-role engine in another process, which
// reports whether its cache holds it once the link closes.
//
//   pruliapi_threaded_host <folder> <offload peer program>
//
// Prints "threaded: rounds=<n> failures=<n> handles start=<n> end=<n>",
// "hands: <x of each hand>" and "load file: <result> kept=<0|1>"; the peer
// prints "lopower: cached <path> <n> bytes". Exit status 0 when every call
// did what it should and the handle count is back at its start.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache.h"
#include "event/event_context.h"
#include "glue/glue.h"
#include "offload/carrier/socket_carrier.h"
#include "pruliapi/pruliapi.h"
#include "pruliapi/tsapi.h"
#include "svgml/svgml.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"

namespace {

namespace carrier = pruli::offload_carrier;

constexpr int kThreads = 4;
constexpr int kRounds = 200;
constexpr char kPushed[] = "faces/sky.bin";
constexpr char kFace[] =
    "<svg id='face'>"
    "<g id='hands'><rect id='h0' x='0'/><rect id='h1' x='0'/><rect id='h2' x='0'/>"
    "<rect id='h3' x='0'/></g>"
    "<rect id='dial' fill='red'/>"
    "</svg>";

svgml* g_view = nullptr;
int g_handles = 0;
int g_load_result = -1;
bool g_kept = false;

int Read(gluecontext* ctx, int64_t, void*) {
  g_view = construct_svgml(nullptr, ctx, "/faces/face.svgml", 400, 400, SVGML_LOAD_PERSISTENT,
                           nullptr, nullptr, nullptr, post_event_handler);
  return g_view != nullptr ? read_svgml_view(g_view, kReadInitial) : 22;
}

int CountHandles(gluecontext*, int64_t, void*) {
  g_handles = pruliGetHandleUsage(g_view, nullptr, nullptr);
  return 0;
}

int LoadFile(gluecontext* ctx, int64_t, void*) {
  g_load_result = pruliLoadFile(g_view, 0, kPushed);
  g_kept =
      find_cache_file(static_cast<cachecontext*>(glueGetCacheContext(ctx)), kPushed) != nullptr;
  return 0;
}

// One frame of the loop: the face's own work on the dial.
int Frame(gluecontext*, int64_t time, void*) {
  uint32_t dial = pruliGetElementById(g_view, 0, "dial", "*");
  pruliSetElementAttributeValue(g_view, dial, "fill", (time / 16) % 2 == 0 ? "red" : "blue");
  pruliDeleteElementHandle(g_view, dial);
  return 0;
}

void Worker(int index, std::atomic<int>* failures) {
  const std::string id = "h" + std::to_string(index);
  for (int round = 1; round <= kRounds; ++round) {
    uint32_t hand = tsGetElementById(g_view, 0, id.c_str(), "*");
    if (hand == 0) {
      ++*failures;
      continue;
    }
    const std::string x = std::to_string(round);
    if (tsSetElementAttributeValue(g_view, hand, "x", x.c_str()) != 0) ++*failures;
    // The handle stays valid until it is deleted, whatever the loop does.
    char text[32] = "";
    if (tsGetElementAttributeValue(g_view, hand, "x", text, sizeof(text)) < 0 ||
        std::atoi(text) != round) {
      ++*failures;
    }
    if (tsDeleteElementHandle(g_view, hand) != 0) ++*failures;
  }
}

pid_t StartPeer(const char* program, int fd) {
  pid_t child = fork();
  if (child == 0) {
    std::string fd_arg = "--fd=" + std::to_string(fd);
    std::string cached = std::string("--cached=") + kPushed;
    execl(program, program, "--role=lopower", fd_arg.c_str(), cached.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <offload peer program>\n", argv[0]);
    return 2;
  }
  setenv("VEK_SIM_ROOT", argv[1], 1);
  const std::string faces = std::string(argv[1]) + "/faces";
  std::system(("mkdir -p '" + faces + "'").c_str());
  std::ofstream(faces + "/face.svgml") << kFace;
  std::ofstream(std::string(argv[1]) + "/" + kPushed) << "blue sky";
  if (chdir(argv[1]) != 0) return 1;

  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return 1;
  std::fflush(stdout);
  pid_t peer = StartPeer(argv[2], sockets[1]);
  close(sockets[1]);
  if (peer < 0) return 1;

  gluecontext* ctx = glueCreate(nullptr);
  if (ctx == nullptr) return 1;
  // The peer only receives: this engine does not offload its face.
  carrier::EngineOptions options;
  options.capable = false;
  carrier::Attach(ctx, sockets[0], options);
  if (glue_main_init(ctx, 0, nullptr) != 0) return 1;

  int64_t now = 1000;
  if (execute_event_callback(ctx, now, Read, nullptr) != 0 || g_view == nullptr) return 1;
  execute_event_callback(ctx, now += 16, CountHandles, nullptr);
  const int start = g_handles;
  execute_event_callback(ctx, now += 16, LoadFile, nullptr);

  std::atomic<int> failures{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t, &failures, &running] {
      Worker(t, &failures);
      --running;
    });
  }
  while (running.load() > 0) execute_event_callback(ctx, now += 16, Frame, nullptr);
  for (std::thread& worker : workers) worker.join();

  execute_event_callback(ctx, now += 16, CountHandles, nullptr);
  std::printf("threaded: rounds=%d failures=%d handles start=%d end=%d\n", kThreads * kRounds,
              failures.load(), start, g_handles);
  std::string hands;
  for (int t = 0; t < kThreads; ++t) {
    const std::string id = "h" + std::to_string(t);
    uint32_t hand = tsGetElementById(g_view, 0, id.c_str(), "*");
    char text[32] = "";
    tsGetElementAttributeValue(g_view, hand, "x", text, sizeof(text));
    tsDeleteElementHandle(g_view, hand);
    hands += std::string(t > 0 ? " " : "") + text;
  }
  std::printf("hands: %s\n", hands.c_str());
  std::printf("load file: %d kept=%d\n", g_load_result, g_kept ? 1 : 0);
  std::fflush(stdout);

  // The peer reports its cache once the stream ends.
  shutdown(sockets[0], SHUT_WR);
  int status = 0;
  waitpid(peer, &status, 0);
  carrier::Detach(ctx);
  close(sockets[0]);
  glueCloseEvent(ctx, now + 16);
  glueDelete(ctx);
  const bool ok = failures.load() == 0 && g_handles == start && g_load_result == 0 && g_kept &&
                  WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? 0 : 1;
}
