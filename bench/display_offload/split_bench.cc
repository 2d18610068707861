// A client's 1 MiB session message in shared memory, split by the service
// into packets of at most 4096 bytes for the render link (header, then the
// payload pieces, each serialized), against one memcpy of the same 1 MiB out
// of the same mapping. The transport under the splitter only takes the
// packets and drops them, so the figure is the splitter's own cost.
// "bytes_per_second" is the split's throughput; "ratio_split_to_memcpy" is
// its throughput over the memcpy's (1.0 would mean splitting costs no more
// than copying the bytes once).
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "display_offload_service/render_session_messages.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "a client's 1 MiB session message in shared memory split by the service into render-link "
    "packets, handed to a transport that drops them: a shortcut that leaves the link itself out",
    "one memcpy of the same 1 MiB out of the same mapping");

extern "C" int __android_log_set_minimum_priority(int priority);

namespace {

namespace offload = vendor::norvale_hathwick::displayoffload3;

constexpr size_t kMessageBytes = 1 << 20;

// Takes each packet and drops it, counting what it was given.
class SinkTransport final : public offload::DisplayOffloadTransport {
 public:
  size_t GetMaxPayloadSize() const override { return 4096; }
  void Open() override {}
  void Close() override {}
  void SetMessageHandler(offload::MessageHandler*) override {}
  pw::Status Write(std::vector<std::byte>&& message) override {
    bytes += message.size();
    ++packets;
    return pw::OkStatus();
  }
  void SetWriteCompletionCallback(WriteCompletionCallback) override {}
  size_t bytes = 0;
  size_t packets = 0;
};

// The client's shared memory: 1 MiB of a pattern in a memfd, and the
// message payload naming it.
class SharedMessage {
 public:
  SharedMessage() {
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    fd_ = ::memfd_create("split-bench", MFD_CLOEXEC);
    if (fd_ < 0 || ::ftruncate(fd_, kMessageBytes) != 0) return;
    void* address = ::mmap(nullptr, kMessageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) return;
    bytes_ = static_cast<uint8_t*>(address);
    for (size_t i = 0; i < kMessageBytes; ++i) bytes_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ::aidl::android::hardware::common::Ashmem shm;
    shm.fd.set(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    shm.size = static_cast<int64_t>(kMessageBytes);
    message_.header = {'h', 'd', 'r'};
    message_.payload = offload::aidl_do::RenderSessionMessage::Payload::make<
        offload::aidl_do::RenderSessionMessage::Payload::Tag::sharedMemory>(std::move(shm));
  }
  ~SharedMessage() {
    if (bytes_ != nullptr) ::munmap(bytes_, kMessageBytes);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return bytes_ != nullptr; }
  const uint8_t* bytes() const { return bytes_; }
  const offload::aidl_do::RenderSessionMessage& message() const { return message_; }

 private:
  int fd_ = -1;
  uint8_t* bytes_ = nullptr;
  offload::aidl_do::RenderSessionMessage message_;
};

// One message through the sender as a client's call gives it (the
// descriptor duplicated, the process-wide send lock taken, the memory
// mapped for the split); false when it did not send the whole payload.
bool Split(offload::RenderSessionMessageSender& sender, SinkTransport& sink,
           const SharedMessage& message) {
  const size_t before = sink.bytes;
  if (!sender.sendMessage(message.message()).isOk()) return false;
  return sink.bytes - before > kMessageBytes;
}

void Copy(std::vector<uint8_t>& out, const SharedMessage& message) {
  std::memcpy(out.data(), message.bytes(), kMessageBytes);
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
}

void BM_SplitSharedMemory(benchmark::State& state) {
  SharedMessage message;
  SinkTransport sink;
  auto sender = ndk::SharedRefBase::make<offload::RenderSessionMessageSender>(1, sink);
  if (!message.ok()) state.SkipWithError("no shared memory");
  for (auto _ : state) {
    if (!Split(*sender, sink, message)) state.SkipWithError("split failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
  state.counters["packets_per_message"] =
      state.iterations() > 0 ? static_cast<double>(sink.packets) / state.iterations() : 0.0;
}
BENCHMARK(BM_SplitSharedMemory)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  SharedMessage message;
  std::vector<uint8_t> out(kMessageBytes);
  if (!message.ok()) state.SkipWithError("no shared memory");
  for (auto _ : state) Copy(out, message);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Split and memcpy in alternation; the counter is the ratio of their
// throughputs (the memcpy's time over the split's).
void BM_RatioSplitToMemcpy(benchmark::State& state) {
  SharedMessage message;
  SinkTransport sink;
  auto sender = ndk::SharedRefBase::make<offload::RenderSessionMessageSender>(1, sink);
  std::vector<uint8_t> out(kMessageBytes);
  if (!message.ok()) state.SkipWithError("no shared memory");
  using Clock = std::chrono::steady_clock;
  Clock::duration split_time{}, copy_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok = Split(*sender, sink, message);
    const auto t1 = Clock::now();
    Copy(out, message);
    const auto t2 = Clock::now();
    if (!ok) state.SkipWithError("split failed");
    split_time += t1 - t0;
    copy_time += t2 - t1;
  }
  const double seconds = std::chrono::duration<double>(split_time).count();
  state.counters["bytes_per_second"] =
      seconds > 0 ? state.iterations() * static_cast<double>(kMessageBytes) / seconds : 0.0;
  state.counters["ratio_split_to_memcpy"] =
      split_time.count() > 0
          ? static_cast<double>(copy_time.count()) / static_cast<double>(split_time.count())
          : 0.0;
}
BENCHMARK(BM_RatioSplitToMemcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
