// Works per second through a three-node test graph (a source filling one
// line of a 1080p NV12 frame from an "ovcodec2" graphic pool, a node passing
// it on, a sink reading it back), one graph run of kWorks works per
// iteration, against three plain threads handing the same buffers over
// through bounded queues. Prints the graph's works per second as a share of
// the plain hand-over's.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "ovtest/VTBuffer.h"
#include "ovtest_testing/script_node.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// Compares the test graph with bare threads doing the same buffer work: Fill marks a pooled frame
// at the source and Check looks for the mark at the sink. Both benchmarks make their pool once,
// then start and finish a whole run of kWorks frames in each iteration, so setting up and ending
// the graph or the threads is timed too. Failures are gathered in an atomic counter, since they
// can arise on several threads, and turn into a benchmark error after the loop. main converts the
// times into rates.
VEK_BENCH_DRIVES(
    "works through a three-node codec test graph (a source filling NV12 frames from a graphic "
    "pool, a pass-through node, a sink)",
    "three plain threads handing the same buffers over through bounded queues");

namespace {

using ovtest::VTBuffer;
using ovtest::VTGraphicBufferPool;

constexpr int kWorks = 120;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kNv12 = 0x7FA30C04;
// More than the plain hand-over can hold at once: two queues of 4 and one buffer in each of three
// threads make 11.
constexpr uint32_t kSlots = 32;
// Queue depth of the plain hand-over: the graph's capacity for one node.
constexpr size_t kQueueDepth = 4;

std::shared_ptr<VTGraphicBufferPool> MakePool() {
  auto pool = VTGraphicBufferPool::Create("ovcodec2", 0);
  pool->setFormat(kNv12);
  pool->setResolution(kWidth, kHeight);
  pool->setMaxSlots(kSlots);
  return pool;
}

// Writes the frame number over the first line of the frame.
bool Fill(VTBuffer& buffer, int frame) {
  std::unique_ptr<VTBuffer::Mapping> mapping;
  if (buffer.map(&mapping) != ovtest::VT_OK || mapping->data() == nullptr) return false;
  // Touches 1920 bytes, not the whole frame, so that memory writes do not drown the cost of
  // handing over. The mapping is released on return, before the buffer travels on.
  std::memset(mapping->data(), frame & 0xFF, kWidth);
  return true;
}

bool Check(VTBuffer& buffer, int frame) {
  std::unique_ptr<VTBuffer::Mapping> mapping;
  if (buffer.map(&mapping) != ovtest::VT_OK || mapping->data() == nullptr) return false;
  const auto* bytes = static_cast<const unsigned char*>(mapping->data());
  // Frame numbers stay below 120, so the low byte is different for each frame of a run, and a
  // buffer still holding another frame's mark is noticed.
  return bytes[0] == (frame & 0xFF) && bytes[kWidth - 1] == (frame & 0xFF);
}

void BM_GraphOfThreeNodes(benchmark::State& state) {
  auto pool = MakePool();
  std::atomic<int> bad{0};
  int64_t works = 0;
  for (auto _ : state) {
    ovtest::testing::Script source;
    source.frames = kWorks;
    source.outputs = {{"out", "video/raw"}};
    source.process = [&](ovtest::VTSharedWorkList& inputs, ovtest::VTWorkList* outputs) {
      for (auto& input : inputs) {
        std::shared_ptr<VTBuffer> buffer;
        // If the fetch fails, the short circuit keeps Fill from dereferencing a null buffer. The
        // work is still sent on, and the sink's check returns false for its empty payload.
        if (pool->fetchBuffer(&buffer) != ovtest::VT_OK || !Fill(*buffer, input->mValue)) bad++;
        auto work = std::make_unique<ovtest::VTWork>();
        work->mValue = input->mValue;
        work->mFlags = input->mFlags;
        work->mPayload = buffer;
        outputs->push_back(std::move(work));
      }
      return ovtest::VT_OK;
    };
    ovtest::testing::Script pass;
    pass.inputs = {{"pass.in", "video/raw"}};
    pass.outputs = {{"pass.out", "video/raw"}};
    ovtest::testing::Script sink;
    sink.inputs = {{"sink.in", "video/raw"}};
    sink.check = [](const ovtest::VTSharedWork& work) {
      auto buffer = std::static_pointer_cast<VTBuffer>(work.mPayload);
      return buffer && Check(*buffer, static_cast<int>(work.mValue));
    };
    ovtest::testing::SetScript("source", source);
    ovtest::testing::SetScript("pass", pass);
    ovtest::testing::SetScript("sink", sink);

    // The edge names must match the port names given in the scripts above: "out" feeds "pass.in",
    // and "pass.out" feeds "sink.in".
    ovtest::VTGraphInfo info = ovtest::testing::MakeGraph(
        "bench", {"source", "pass", "sink"}, {{"out", {"pass.in"}}, {"pass.out", {"sink.in"}}});
    auto listener = std::make_shared<ovtest::testing::RecordingListener>();
    auto graph = ovtest::VTGraph::BuildFromGraphInfo(info, listener);
    if (!graph) {
      state.SkipWithError("graph not built");
      return;
    }
    graph->runAsync();
    // runAsync does not wait for the works, so the sink's counters are read after completion is
    // reported; earlier they could still be short of 120.
    listener->WaitComplete();
    auto* sinkNode = ovtest::testing::NodeOf(*graph, "sink");
    if (sinkNode->received != kWorks || sinkNode->rejected != 0) bad++;
    graph->stop();
    for (const auto& node : graph->nodes()) node->teardown();
    works += kWorks;
  }
  if (bad != 0) state.SkipWithError("frames lost or not filled");
  state.SetItemsProcessed(works);
}

// A bounded queue between two plain threads.
class HandOver {
 public:
  void Push(std::pair<int, std::shared_ptr<VTBuffer>> item) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks the producer while four items are waiting, which bounds the buffers in flight. Each
    // queue has one producer and one consumer, so notify_one is enough.
    not_full_.wait(lock, [&] { return items_.size() < kQueueDepth; });
    items_.push_back(std::move(item));
    not_empty_.notify_one();
  }
  std::pair<int, std::shared_ptr<VTBuffer>> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits without a time limit: the producer must push as many items as the consumer pops, or
    // the join never returns.
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    auto item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<std::pair<int, std::shared_ptr<VTBuffer>>> items_;
};

void BM_PlainThreadHandOver(benchmark::State& state) {
  auto pool = MakePool();
  std::atomic<int> bad{0};
  int64_t works = 0;
  for (auto _ : state) {
    // Declared before the threads and destroyed after the joins, since the threads use the queues
    // by reference.
    HandOver first, second;
    std::thread source([&] {
      for (int frame = 0; frame < kWorks; frame++) {
        std::shared_ptr<VTBuffer> buffer;
        if (pool->fetchBuffer(&buffer) != ovtest::VT_OK || !Fill(*buffer, frame)) bad++;
        // Pushed even after a failed fetch, so the later threads still get their 120 items. Moving
        // gives up the source's reference to the buffer.
        first.Push({frame, std::move(buffer)});
      }
    });
    std::thread pass([&] {
      for (int frame = 0; frame < kWorks; frame++) second.Push(first.Pop());
    });
    std::thread sink([&] {
      for (int frame = 0; frame < kWorks; frame++) {
        auto [index, buffer] = second.Pop();
        // The queues keep their order, so an index that differs from the loop's count means a lost
        // or misplaced frame.
        if (!buffer || index != frame || !Check(*buffer, frame)) bad++;
      }
    });
    source.join();
    pass.join();
    sink.join();
    works += kWorks;
  }
  if (bad != 0) state.SkipWithError("frames lost or not filled");
  state.SetItemsProcessed(works);
}

// The work runs on other threads, so wall time is measured instead of the benchmark thread's CPU
// time. UseRealTime also adds the "/real_time" suffix that main needs to find the results.
BENCHMARK(BM_GraphOfThreeNodes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainThreadHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  auto graph = ns.find("BM_GraphOfThreeNodes/real_time");
  auto plain = ns.find("BM_PlainThreadHandOver/real_time");
  if (graph != ns.end() && plain != ns.end() && graph->second > 0 && plain->second > 0) {
    // The time is in nanoseconds per iteration, and an iteration is 120 works: 60 ms, or
    // 60,000,000 ns, gives 2000 works per second.
    const double graphRate = kWorks / (graph->second * 1e-9);
    const double plainRate = kWorks / (plain->second * 1e-9);
    std::printf(
        "works per second, 1080p frames through three nodes: graph %.0f, plain "
        "hand-over %.0f, ratio %.3f\n",
        graphRate, plainRate, graphRate / plainRate);
  }
  return 0;
}
