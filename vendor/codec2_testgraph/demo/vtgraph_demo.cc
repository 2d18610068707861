// vtgraph_demo: runs a codec test graph of the demonstration nodes.
//
//   vtgraph_demo [--frames N] [--share PATH FRAME]
//       source -> invert -> sink over N frames (30); the sink checks every
//       frame's checksum. With --share, the program first waits (20 s at
//       most) for one peer on the Unix socket PATH (under the path root) and
//       the sink sends it frame FRAME's descriptor with the frame number and
//       byte count.
//   vtgraph_demo --stall
//       source -> sink, the sink announcing delay 1 and keeping every work:
//       reports how many works the source made before it stopped.
//
// The log mask comes from the property "vendor.ovtest.log.msg". Exits 0 when
// every frame arrived intact (or, with --stall, when the source stopped at
// its capacity of 4).

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "demo_nodes.h"
#include "ovtest/VTGraph.h"
#include "pathroot/pathroot.h"

namespace {

using ovtest::demo::Counters;

constexpr int kPeerWaitMs = 20000;
// Capacity of a node whose downstream announces delay 1: 1 + batch 1 + 2.
constexpr int kStallCapacity = 4;
constexpr int kSettleRounds = 20;

class Listener : public ovtest::VTGraph::Listener {
 public:
  void onError(const std::string& error) override {
    std::fprintf(stderr, "graph error: %s\n", error.c_str());
    errors++;
  }
  void onComplete() override {
    std::lock_guard<std::mutex> lock(mutex);
    complete = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return complete; });
  }
  std::atomic<int> errors{0};
  std::mutex mutex;
  std::condition_variable cv;
  bool complete = false;
};

std::unique_ptr<ovtest::VTNodeDescriptor> Node(
    const char* type, const char* name, std::unordered_map<std::string, std::string> configs) {
  auto descriptor = std::make_unique<ovtest::VTNodeDescriptor>();
  descriptor->type = type;
  descriptor->name = name;
  descriptor->configs = std::move(configs);
  return descriptor;
}

// A listening socket at `path`, the first peer accepted on it; -1 on failure.
int AcceptPeer(const std::string& path) {
  const std::string resolved = vek::pathroot::Resolve(path);
  vek::pathroot::MakeParentDirs(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (resolved.size() >= sizeof(address.sun_path)) return -1;
  std::strcpy(address.sun_path, resolved.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(resolved.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 1) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  std::printf("listening on %s\n", path.c_str());
  std::fflush(stdout);
  pollfd wait{listener, POLLIN, 0};
  int peer = -1;
  if (poll(&wait, 1, kPeerWaitMs) == 1) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ::unlink(resolved.c_str());
  return peer;
}

int RunFrames(int frames, int peer, int sharedFrame) {
  if (peer >= 0) ovtest::demo::ShareFrame(peer, static_cast<uint64_t>(sharedFrame));
  ovtest::VTGraphInfo info;
  info.name = "demo";
  const std::string count = std::to_string(frames);
  info.nodes.push_back(Node("source", "source", {{"frames", count}}));
  info.nodes.push_back(Node("invert", "invert", {}));
  info.nodes.push_back(Node("sink", "sink", {}));
  info.connections = {{"source.out", {"invert.in"}}, {"invert.out", {"sink.in"}}};
  auto listener = std::make_shared<Listener>();
  auto graph = ovtest::VTGraph::BuildFromGraphInfo(info, listener);
  if (!graph) {
    std::fprintf(stderr, "graph not built\n");
    return 1;
  }
  std::printf("allocator %s\n", graph->nodes().front()->allocator().c_str());
  graph->runAsync();
  listener->Wait();
  graph->stop();
  for (const auto& node : graph->nodes()) node->teardown();
  std::printf("frames produced %d inverted %d checked %d mismatches %d shared %d\n",
              Counters().produced.load(), Counters().inverted.load(), Counters().checked.load(),
              Counters().mismatches.load(), Counters().shared.load());
  const bool intact = Counters().checked == frames && Counters().mismatches == 0 &&
                      listener->errors == 0 && (peer < 0 || Counters().shared == 1);
  return intact ? 0 : 1;
}

int RunStall() {
  ovtest::VTGraphInfo info;
  info.name = "stall";
  info.nodes.push_back(Node("source", "source", {{"frames", "100"}}));
  info.nodes.push_back(Node("sink", "sink", {{"hold", "1"}, {"delay", "1"}}));
  info.connections = {{"source.out", {"sink.in"}}};
  auto listener = std::make_shared<Listener>();
  auto graph = ovtest::VTGraph::BuildFromGraphInfo(info, listener);
  if (!graph) return 1;
  graph->runAsync();
  for (const auto& node : graph->nodes()) {
    while (node->state() < ovtest::VTNode::STATE_STARTED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Let both queues run dry: every release and schedule handled.
  for (int round = 0; round < kSettleRounds; round++) {
    for (const auto& node : graph->nodes()) ovtest::demo::Barrier(*node);
  }
  const int produced = Counters().produced;
  const int held = Counters().checked;
  graph->stop();
  for (const auto& node : graph->nodes()) node->teardown();
  std::printf("source stalled after %d works, %d held by the sink\n", produced, held);
  return produced == kStallCapacity && held == kStallCapacity ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ovtest::vtUpdateLogLevel();
  int frames = 30;
  std::string sharePath;
  int sharedFrame = 0;
  bool stall = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (arg == "--share" && i + 2 < argc) {
      sharePath = argv[++i];
      sharedFrame = std::atoi(argv[++i]);
    } else if (arg == "--stall") {
      stall = true;
    } else {
      std::fprintf(stderr, "usage: vtgraph_demo [--frames N] [--share PATH FRAME] | --stall\n");
      return 2;
    }
  }
  if (frames <= 0) return 2;
  if (stall) return RunStall();
  int peer = -1;
  if (!sharePath.empty()) {
    peer = AcceptPeer(sharePath);
    if (peer < 0) {
      std::fprintf(stderr, "no peer on %s\n", sharePath.c_str());
      return 1;
    }
  }
  const int result = RunFrames(frames, peer, sharedFrame);
  if (peer >= 0) close(peer);
  return result;
}
