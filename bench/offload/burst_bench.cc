// Bursts of pipe-test messages between two engines (two threads, one
// socketpair) through the offload carrier, against writing frames of the
// same sizes to a raw socketpair whose reader only drains them. Each run of
// 200 messages ends with the peer's one acknowledgement in both cases.
// "bytes_per_second" is the carrier's link throughput; "ratio_carrier_to_raw"
// is the carrier's throughput over the raw writes' (1.0 would mean the
// engines add nothing to the copy through the kernel).
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "glue/glue.h"
#include "offload/carrier/socket_carrier.h"
#include "offload/offload.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "bursts of pipe-test messages between two engines through the offload carrier over a "
    "socketpair",
    "frames of the same sizes written to a raw socketpair whose reader only drains them");

extern "C" int __android_log_set_minimum_priority(int priority);

namespace {

namespace carrier = pruli::offload_carrier;
constexpr int kMessages = 200;

// A high-power engine on this thread and a low-power one on its own thread.
class Link {
 public:
  Link() {
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    hipower_ = NewEngine(fds_[0], false);
    lopower_thread_ = std::thread([this] {
      lopower_ = NewEngine(fds_[1], true);
      while (carrier::Pump(lopower_) == 1) {
      }
      Delete(lopower_);
    });
  }
  ~Link() {
    shutdown(fds_[0], SHUT_WR);
    lopower_thread_.join();
    Delete(hipower_);
    close(fds_[0]);
    close(fds_[1]);
  }
  // One burst and its acknowledgement; false when the link failed.
  bool Burst(int size) {
    if (offload_burst_test(hipower_, size, kMessages, 1, 0, 0, 0) != 0) return false;
    while (glueGetPipeTest(hipower_) != 0) {
      if (carrier::Pump(hipower_) != 1) return false;
    }
    return true;
  }

 private:
  static gluecontext* NewEngine(int fd, bool lopower) {
    gluecontext* ctx = glueCreate(nullptr);
    glueInitMultithreadingMutex(ctx);
    if (lopower) glueEnable(ctx, kGlueFeatureLowPowerRole, 1);
    carrier::EngineOptions options;
    options.capable = !lopower;
    carrier::Attach(ctx, fd, options);
    offload_create(ctx);
    return ctx;
  }
  static void Delete(gluecontext* ctx) {
    carrier::Detach(ctx);
    offload_delete(ctx);
    glueDelete(ctx);
  }
  int fds_[2];
  gluecontext* hipower_ = nullptr;
  gluecontext* lopower_ = nullptr;
  std::thread lopower_thread_;
};

// The same frames written to a raw socketpair; the reader drains and
// answers once per run.
class RawLink {
 public:
  explicit RawLink(int size) : record_(size + kPipeTestRecordHead, kPipeTestDataByte) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    reader_ = std::thread([this, size] {
      std::vector<uint8_t> header, payload;
      int in_run = 0;
      while (carrier::ReceiveFrame(fds_[1], header, payload) == 1) {
        if (++in_run == kMessages) {
          uint8_t ack = 1;
          if (write(fds_[1], &ack, 1) != 1) break;
          in_run = 0;
        }
      }
      (void)size;
    });
  }
  ~RawLink() {
    shutdown(fds_[0], SHUT_WR);
    reader_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  bool Run() {
    uint8_t header[kTivroHeaderSize] = {};
    for (int i = 0; i < kMessages; ++i) {
      if (carrier::SendFrame(fds_[0], header, sizeof(header), record_.data(),
                             static_cast<uint32_t>(record_.size())) != 0) {
        return false;
      }
    }
    uint8_t ack;
    return read(fds_[0], &ack, 1) == 1;
  }

 private:
  int fds_[2];
  std::vector<uint8_t> record_;
  std::thread reader_;
};

int64_t RunBytes(int size) {
  return static_cast<int64_t>(kMessages) *
         (static_cast<int>(kTivroHeaderSize) + kPipeTestRecordHead + size);
}

void BM_CarrierBurst(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Link link;
  for (auto _ : state) {
    if (!link.Burst(size)) state.SkipWithError("burst failed");
  }
  state.SetBytesProcessed(state.iterations() * RunBytes(size));
}
BENCHMARK(BM_CarrierBurst)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RawSocketpair(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  RawLink raw(size);
  for (auto _ : state) {
    if (!raw.Run()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * RunBytes(size));
}
BENCHMARK(BM_RawSocketpair)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Carrier and raw runs in alternation; the counter is the ratio of their
// throughputs (the raw run's time over the carrier's).
void BM_RatioCarrierToRaw(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Link link;
  RawLink raw(size);
  using Clock = std::chrono::steady_clock;
  Clock::duration carrier_time{}, raw_time{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = link.Burst(size);
    auto t1 = Clock::now();
    ok = raw.Run() && ok;
    auto t2 = Clock::now();
    if (!ok) state.SkipWithError("link failed");
    carrier_time += t1 - t0;
    raw_time += t2 - t1;
  }
  double seconds = std::chrono::duration<double>(carrier_time).count();
  state.counters["bytes_per_second"] =
      seconds > 0 ? state.iterations() * RunBytes(size) / seconds : 0.0;
  state.counters["ratio_carrier_to_raw"] =
      carrier_time.count() > 0
          ? static_cast<double>(raw_time.count()) / static_cast<double>(carrier_time.count())
          : 0.0;
}
BENCHMARK(BM_RatioCarrierToRaw)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
