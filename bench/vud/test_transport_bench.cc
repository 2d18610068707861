// The test server's transport tests as measurements.
//
// In process: the loopback series (1000 test messages of 1000 bytes built
// by the producer, through a loopback transport into the consumer, which
// checks each) as a ratio to a memcpy of the same 1000 payloads, measured
// in the same run.
//
// End to end (after the benchmarks, when the host image and the link
// driver were built beside this program): the two run as processes, and
// 1000 test messages of 200 bytes go from the application processor's side
// to the MCU over "/dev/pellak"; the MCU's transport time of the series is
// set against the link's raw frame rate measured in the same run, with
// 255-byte link messages that the MCU drops at its first look (empty
// message batches), ended by an echo that comes back behind them (the
// difference of a run of 1000 and one of 3000, so that the echo's round
// trip drops out); then the payload alone of series of 200 and 1024 bytes
// against that raw byte rate, with where the other link bytes go (the test
// table, the message envelope, the fragment tables and the length bytes).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "vek_bench/time_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pathroot/pathroot.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_req.h"
#include "vud/vud_server.h"
#include "vud/vud_test_transport.h"
#include "vud/vud_transport.h"
#include "vud_tool/bandwidth.h"
#include "vud_tool/channel_client.h"

VEK_BENCH_DRIVES(
    "the test server's loopback series through a loopback transport, and end to end 200-byte test "
    "messages from the application processor to the MCU over /dev/pellak",
    "a memcpy of the same payloads, and the link's raw frame rate measured in the same run");

namespace {

constexpr uint32_t kCount = 1000;
constexpr uint32_t kLoopbackSize = 1000;
constexpr uint32_t kLinkSize = 200;
constexpr uint32_t kLargeLinkSize = 1024;

// The framework on the host kernel, made once.
class Env : public vud::testing::VudTestEnv {
 public:
  Env() {
    SetUp();
    if (vud::VudReqMgr::Init() != vud::kErrNone || vud::VudServerMgr::Init() != vud::kErrNone ||
        vud::VudTransportMgr::Init() != vud::kErrNone) {
      std::abort();
    }
  }
  void TestBody() override {}
};

void BM_MemcpySeries(benchmark::State& state) {
  std::vector<uint8_t> src(kLoopbackSize);
  vud::VudFillIncrementalPattern(src.data(), kLoopbackSize);
  std::vector<uint8_t> dst(kLoopbackSize);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kCount; ++i) {
      std::memcpy(dst.data(), src.data(), kLoopbackSize);
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_MemcpySeries);

void BM_LoopbackSeries(benchmark::State& state) {
  static Env* env = new Env();
  (void)env;
  refcount::reffed_ptr<vud::VudWorker> worker;
  (void)vud::VudWorkMgr::GetDefaultWorker(&worker);
  uint64_t anomalies = 0;
  for (auto _ : state) {
    refcount::reffed_ptr<vud::VudTestTransportConsumer> consumer;
    refcount::reffed_ptr<vud::VudLoopbackTransportClient> client;
    refcount::reffed_ptr<vud::VudTestTransportProducer> producer;
    if (vud::VudTestTransportConsumer::Create(&consumer, kCount - 1, kLoopbackSize) !=
            vud::kErrNone ||
        vud::VudLoopbackTransportClient::Create(&client) != vud::kErrNone ||
        client->Connect() != vud::kErrNone ||
        vud::VudTestTransportProducer::Create(worker, &producer, client, kCount - 1,
                                              kLoopbackSize) != vud::kErrNone) {
      state.SkipWithError("set-up failed");
      break;
    }
    producer->Run();
    vud::VudTestTransportConsumer::Result r;
    if (consumer->WaitForResult(r) != vud::kErrNone) {
      state.SkipWithError("the series did not arrive whole");
      break;
    }
    anomalies += r.seqnum_reordered + r.seqnum_duplicate + r.seqnum_gap + r.timestamp_decrement +
                 r.buffer_size_mismatch + r.buffer_corruption;
    client->Disconnect();
  }
  state.counters["anomalies"] = static_cast<double>(anomalies);
}
BENCHMARK(BM_LoopbackSeries)->Unit(benchmark::kMicrosecond);

#if defined(VEK_MCU_FIRMWARE) && defined(VEK_LINK_DRIVER)

// A child process under the simulation root, on the wall clock.
class Child {
 public:
  Child(const char* program, const std::string& root, const std::string& log) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (std::freopen(log.c_str(), "a", stdout) != nullptr) ::dup2(::fileno(stdout), 2);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      ::setenv("VEK_SIM_REALTIME", "1", 1);
      ::execl(program, program, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

size_t EnvelopeSize(const std::vector<uint8_t>& data);

// The size of a fragment message of `n` data bytes of a `total`-byte message.
size_t FragmentSize(size_t total, size_t offset, size_t n) {
  const std::vector<uint8_t> data(n, 0);
  flatbuffers::FlatBufferBuilder frag(n + 64);
  frag.Finish(vud::CreateVudMsgFrag(frag, 1, static_cast<int32_t>(total),
                                    static_cast<int32_t>(offset), frag.CreateVector(data)));
  return EnvelopeSize(
      std::vector<uint8_t>(frag.GetBufferPointer(), frag.GetBufferPointer() + frag.GetSize()));
}

// One message as the tool sends it: a length byte per link message; above
// 255 bytes, fragments that each fill a link message but the last.
struct Wire {
  size_t bytes = 0;     // on the channel, length bytes included
  size_t messages = 0;  // link messages
};
Wire WireOf(size_t envelope) {
  constexpr size_t kLink = vek::vud_tool::ChannelClient::kMaxLinkMessage;
  if (envelope <= kLink) return {envelope + 1, 1};
  size_t chunk = kLink - (FragmentSize(envelope, 0, 1) - 1);
  Wire wire;
  for (size_t offset = 0; offset < envelope;) {
    const size_t n = std::min(chunk, envelope - offset);
    const size_t size = FragmentSize(envelope, offset, n);
    if (size > kLink) {
      chunk -= size - kLink;
      continue;
    }
    wire.bytes += size + 1;
    ++wire.messages;
    offset += n;
  }
  return wire;
}
size_t WireBytes(size_t envelope) { return WireOf(envelope).bytes; }

size_t EnvelopeSize(const std::vector<uint8_t>& data) {
  flatbuffers::FlatBufferBuilder fbb(data.size() + 64);
  fbb.Finish(vud::CreateVudMsg(fbb, vud::VudMsgType::Test, fbb.CreateVector(data)));
  return fbb.GetSize();
}

// 255 bytes that the MCU's transport reads as an empty batch and drops.
std::vector<uint8_t> EmptyBatchPayload() {
  flatbuffers::FlatBufferBuilder batch(64);
  batch.Finish(vud::CreateVudMsgBatch(batch));
  std::vector<uint8_t> data(batch.GetBufferPointer(), batch.GetBufferPointer() + batch.GetSize());
  while (true) {
    flatbuffers::FlatBufferBuilder fbb(300);
    fbb.Finish(vud::CreateVudMsg(fbb, vud::VudMsgType::Batch, fbb.CreateVector(data)));
    if (fbb.GetSize() >= vek::vud_tool::ChannelClient::kMaxLinkMessage) break;
    data.push_back(0);
  }
  data.pop_back();
  return data;
}

void RunEndToEnd() {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  const fs::path root = fs::temp_directory_path() / ("vek_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  ::chmod(root.c_str(), 0700);
  vek::pathroot::ScopedRoot scoped(root.string());
  {
    Child firmware(VEK_MCU_FIRMWARE, root.string(), (root / "processes.log").string());
    Child driver(VEK_LINK_DRIVER, root.string(), (root / "processes.log").string());
    for (int i = 0; i < 600 && !fs::exists(root / "dev" / "pellak"); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    std::string error;
    std::unique_ptr<vek::vud_tool::ChannelClient> client;
    int32_t handle = 0;
    for (int i = 0; i < 100 && handle == 0; ++i) {
      client = vek::vud_tool::ChannelClient::Open(vek::vud_tool::ChannelNode(1), &error);
      if (client != nullptr && client->GetServer(*vek::vud_tool::FindKnownServer("Test Services"),
                                                 &handle) != vud::kErrNone) {
        handle = 0;
        client.reset();
        std::this_thread::sleep_for(100ms);
      }
    }
    if (handle == 0) {
      std::printf("\nend to end: the test server did not answer (%s)\n", error.c_str());
      return;
    }

    // The series, as the tool runs it.
    auto series = [&](uint32_t size) {
      std::ostringstream out;
      vek::vud_tool::BandwidthOptions options;
      options.count = kCount;
      options.size = size;
      options.from_mcu = false;
      options.loopback = false;
      const int status = vek::vud_tool::RunBandwidth(*client, options, out);
      const std::string text = out.str();
      const size_t at = text.find("transport_time_ns ");
      if (status != 0 || at == std::string::npos) {
        std::printf("\nend to end: the series of %u bytes failed:\n%s", size, text.c_str());
        return -1.0;
      }
      return std::stod(text.substr(at + 18));
    };
    const double series_ns = series(kLinkSize);
    const double large_ns = series(kLargeLinkSize);
    if (series_ns < 0 || large_ns < 0) return;

    // The raw frame rate: link messages the MCU drops at once, then an echo
    // that comes back behind them; a run of n and one of 3n, so that the
    // echo's round trip and the first transaction's wait cancel out.
    const std::vector<uint8_t> batch = EmptyBatchPayload();
    auto raw_run = [&](uint32_t n) {
      const auto start = std::chrono::steady_clock::now();
      for (uint32_t i = 0; i < n; ++i) (void)client->SendRaw(vud::VudMsgType::Batch, batch);
      std::vector<uint8_t> answer;
      if (client->Echo(handle, {1, 2, 3}, &answer) != vud::kErrNone) return -1.0;
      return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
    };
    const double short_ns = raw_run(kCount);
    const double long_ns = raw_run(3 * kCount);
    if (short_ns < 0 || long_ns < 0) {
      std::printf("\nend to end: the echo after the raw messages failed\n");
      return;
    }
    const double raw_ns = long_ns - short_ns;
    // Both series as link messages (a frame carries 1024 bytes of them).
    constexpr double kFramePayload = 1024;
    const double raw_wire = 2.0 * kCount * WireBytes(EnvelopeSize(batch));
    const double ns_per_byte = raw_ns / raw_wire;
    const size_t test_msg = EnvelopeSize(vek::vud_tool::BuildTestMsg(0, 1, kLinkSize));
    const double series_wire = static_cast<double>(kCount) * WireBytes(test_msg);
    std::printf(
        "\nend to end: %u test messages of %u bytes to the MCU: %.0f ns from first to last "
        "arrival (%.0f link bytes);\n  raw link: %.0f frames/s of %.0f bytes; series / raw time "
        "of the same bytes = %.2f\n",
        kCount, kLinkSize, series_ns, series_wire, 1e9 / (ns_per_byte * kFramePayload),
        kFramePayload, series_ns / (series_wire * ns_per_byte));
    // Payload only, against the raw byte rate of the same run.
    const double raw_rate = 1e9 / ns_per_byte;
    for (const auto& [size, ns] :
         {std::pair{kLinkSize, series_ns}, std::pair{kLargeLinkSize, large_ns}}) {
      const double payload_rate = static_cast<double>(kCount) * size * 1e9 / ns;
      const std::vector<uint8_t> test = vek::vud_tool::BuildTestMsg(0, 1, size);
      const size_t envelope = EnvelopeSize(test);
      const Wire wire = WireOf(envelope);
      std::printf(
          "  payload of %u-byte messages (%zu link bytes each, at most %.0f %%): %.3f MB/s, %.0f "
          "%% "
          "of the raw %.3f MB/s (target: 90 %%)\n"
          "    where the bytes go: test table %zu, its envelope %zu, %zu link message(s) with "
          "%zu bytes of fragment tables and %zu length bytes\n",
          size, wire.bytes, 100.0 * size / static_cast<double>(wire.bytes), payload_rate / 1e6,
          100.0 * payload_rate / raw_rate, raw_rate / 1e6, test.size() - size,
          envelope - test.size(), wire.messages, wire.bytes - wire.messages - envelope,
          wire.messages);
    }
  }
  fs::remove_all(root);
}

#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  {
    // The framework's own logs stay out of the report.
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    pw::log_host::SetSink(nullptr);
  }
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto ref = ns.find("BM_MemcpySeries");
  const auto loop = ns.find("BM_LoopbackSeries");
  if (ref != ns.end() && loop != ns.end() && ref->second > 0) {
    std::printf(
        "\nloopback series of %u x %u bytes: %.0f ns, %.1f x memcpy of the payloads (%.0f ns)\n",
        kCount, kLoopbackSize, loop->second, loop->second / ref->second, ref->second);
  }
#if defined(VEK_MCU_FIRMWARE) && defined(VEK_LINK_DRIVER)
  RunEndToEnd();
#endif
  return 0;
}
