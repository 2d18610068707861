// Data-link sessions on the link to the MCU, against the link's own byte
// rate on the same channel in the same run.
//
// Two processes, as on the watch: the MCU's end (data_link_mcu_end: the
// link service on the simulated MCU and the render link's data link as the
// firmware builds it, with the application processor's link driver and its
// channel nodes beside it) and this program, the application processor's
// "Renderer" session (CreateVekDataLink, on "/dev/pellak_render").
//
// In turn, each iteration times:
//   raw      255-byte messages written to "/dev/pellak_render" by a program
//            and counted by the MCU's channel listener;
//   session  packets of 200, 1024 and 4096 bytes written on the session and
//            read (and dropped) by the MCU's session client.
// Each batch ends with a message the MCU answers with the count it took; a
// batch of n and one of 3n are timed and their difference is the time of
// 2n, so that the answer's round trip and the first transaction's wait drop
// out.
//
// The ceiling of each packet size is worked out from the frame layout and
// the MCU's receive window (see Ceiling below) and the raw run's frame rate;
// the payload rate is printed against it and against the raw byte rate.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "krm/llc/frame.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pathroot/pathroot.h"
#include "vek/shared/data_link/datagram.h"
#include "vek_bench/drives.h"
#include "vek_bench/in_turn.h"

VEK_BENCH_DRIVES(
    "the application processor's Renderer data-link session (CreateVekDataLink on "
    "/dev/pellak_render, through the link driver's channel node and the link to the simulated "
    "MCU) into the MCU's render data link, whose client reads and drops 200, 1024 and 4096-byte "
    "packets",
    "255-byte messages written to the same node and counted by the MCU's channel listener in "
    "the same run (the raw byte rate), and the ceiling that the frame layout and the MCU's "
    "receive window allow at that frame rate");

namespace {

using namespace std::chrono_literals;
using vek::shared::data_link::DataLink;
using Clock = std::chrono::steady_clock;

constexpr const char* kNode = "/dev/pellak_render";
constexpr size_t kRawMessage = 255;
constexpr size_t kPacketSizes[] = {200, 1024, 4096};
// Payload of the shorter batch of each kind (the longer is three times it).
constexpr size_t kBatchBytes = 96 * 1024;
constexpr auto kLimit = 30s;

// --- The MCU's end --------------------------------------------------------------------

// The processors: with two or more CPUs allowed, this program is held on
// the first and the MCU's end on the second, as the two processors of the
// watch each run their own side; with one, both share it.
struct Cpus {
  int ap = -1;
  int mcu = -1;
};
Cpus HoldCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return {};
  Cpus cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &allowed)) continue;
    if (cpus.ap < 0) {
      cpus.ap = c;
    } else {
      cpus.mcu = c;
      break;
    }
  }
  if (cpus.mcu < 0) cpus.mcu = cpus.ap;
  return cpus;
}
void HoldOn(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof(set), &set);
}
Cpus g_cpus;

class McuEnd {
 public:
  bool Start(const std::string& root) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return false;
    const std::string log = root + "/mcu_end.log";
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      HoldOn(g_cpus.mcu);
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log_fd >= 0) ::dup2(log_fd, 2);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      ::execl(VEK_DATA_LINK_MCU_END, VEK_DATA_LINK_MCU_END, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = ::fdopen(to_child[1], "w");
    from_ = ::fdopen(from_child[0], "r");
    return Line() == "ready";
  }
  ~McuEnd() {
    if (to_ != nullptr) {
      std::fputs("quit\n", to_);
      std::fclose(to_);
    }
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
  }
  std::string Command(const char* command) {
    std::fprintf(to_, "%s\n", command);
    std::fflush(to_);
    return Line();
  }

 private:
  std::string Line() {
    char line[256];
    if (std::fgets(line, sizeof(line), from_) == nullptr) return "";
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

struct DriverStats {
  uint64_t transactions = 0;
  uint64_t data_to_mcu = 0;
  uint64_t cpu_us = 0;    // the MCU's end's
  uint64_t switches = 0;  // the MCU's end's context switches
};

DriverStats Stats(McuEnd& mcu) {
  DriverStats stats;
  unsigned long long transactions = 0;
  unsigned long long to_mcu = 0;
  unsigned long long from_mcu = 0;
  unsigned long long cpu_us = 0;
  unsigned long long switches = 0;
  if (std::sscanf(mcu.Command("stats").c_str(),
                  "transactions %llu data_to_mcu %llu data_from_mcu %llu cpu_us %llu switches %llu",
                  &transactions, &to_mcu, &from_mcu, &cpu_us, &switches) == 5) {
    stats.transactions = transactions;
    stats.data_to_mcu = to_mcu;
    stats.cpu_us = cpu_us;
    stats.switches = switches;
  }
  return stats;
}

// The count in the MCU's answer ('A', 4 bytes little-endian), if `bytes` is one.
std::optional<uint32_t> AnswerCount(const uint8_t* bytes, size_t size) {
  if (size != 5 || bytes[0] != 'A') return std::nullopt;
  return static_cast<uint32_t>(bytes[1] | bytes[2] << 8 | bytes[3] << 16 |
                               static_cast<uint32_t>(bytes[4]) << 24);
}

void Fill(uint8_t* data, size_t size, uint32_t seed) {
  data[0] = 'D';
  for (size_t i = 1; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
}

// --- Raw messages on the node ------------------------------------------------------------

class RawChannel {
 public:
  bool Open() {
    fd_ = vek::pathroot::OpenNode(kNode, O_RDWR);
    return fd_ >= 0;
  }
  ~RawChannel() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Sends `n` messages and the end mark, and waits for the MCU's count.
  std::optional<double> Batch(uint32_t n) {
    uint8_t message[kRawMessage];
    const auto start = Clock::now();
    for (uint32_t i = 0; i < n; ++i) {
      Fill(message, sizeof(message), i);
      if (::send(fd_, message, sizeof(message), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(sizeof(message))) {
        return std::nullopt;
      }
    }
    const uint8_t end = 'E';
    if (::send(fd_, &end, 1, MSG_NOSIGNAL) != 1) return std::nullopt;
    const auto deadline = start + kLimit;
    while (Clock::now() < deadline) {
      uint8_t answer[256];
      const ssize_t got = ::recv(fd_, answer, sizeof(answer), 0);
      if (got <= 0) return std::nullopt;
      // Anything else is what the session before sent after its close.
      if (const std::optional<uint32_t> count = AnswerCount(answer, static_cast<size_t>(got))) {
        if (*count != n + 1) {
          std::fprintf(stderr, "raw batch: the MCU counted %u of %u messages\n", *count, n + 1);
          return std::nullopt;
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      }
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
};

// --- The session -------------------------------------------------------------------------

// The application processor's Renderer link used as the display offload
// service's transport uses it: one write at a time, the next one made from
// the completion of the last, on the link's thread.
class Session final : public DataLink::Client {
 public:
  Session()
      : link_(vek::shared::data_link::CreateVekDataLink(
            vek::shared::data_link::VekDataLink::kRenderer)) {}
  ~Session() override {
    if (open_) Close();
  }

  bool Open() {
    open_ = true;
    link_->Open(*this);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return connected_; });
  }
  bool Close() {
    link_->Close();
    open_ = false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return !connected_; });
  }

  // Writes `n` packets of `size` bytes and the end mark, and waits for the
  // MCU's count.
  std::optional<double> Batch(size_t size, uint32_t n) {
    {
      std::lock_guard lock(mutex_);
      answers_.clear();
      size_ = size;
      to_write_ = n;
      written_ = 0;
      failed_ = false;
    }
    const auto start = Clock::now();
    if (!WriteNext()) return std::nullopt;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kLimit, [&] { return !answers_.empty() || failed_; }) || failed_) {
      return std::nullopt;
    }
    const auto end = Clock::now();
    if (answers_.front() != n + 1) {
      std::fprintf(stderr, "session batch: the MCU read %u of %u packets\n", answers_.front(),
                   n + 1);
      return std::nullopt;
    }
    return std::chrono::duration<double, std::nano>(end - start).count();
  }

 private:
  // The next packet of the batch, or its end mark after the last.
  bool WriteNext() {
    size_t size;
    uint32_t index;
    bool end;
    {
      std::lock_guard lock(mutex_);
      if (written_ > to_write_) return true;  // the end mark is out
      end = written_ == to_write_;
      size = end ? 1 : size_;
      index = written_++;
    }
    std::optional<pw::multibuf::MultiBuf> buffer = link_->GetWriteBuffer(size);
    if (buffer.has_value()) {
      auto* bytes = reinterpret_cast<uint8_t*>(buffer->ContiguousSpan()->data());
      Fill(bytes, size, index);
      if (end) bytes[0] = 'E';
      if (link_->Write(std::move(*buffer)).ok()) return true;
    }
    Fail();
    return false;
  }
  void Fail() {
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }

  void HandleConnectionStatus(bool connected) override {
    {
      std::lock_guard lock(mutex_);
      connected_ = connected;
    }
    changed_.notify_all();
    if (connected) ArmRead();
  }
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    if (!result.ok()) return;
    const std::optional<uint32_t> count =
        AnswerCount(reinterpret_cast<const uint8_t*>(result->data()), result->size());
    if (count.has_value()) {
      {
        std::lock_guard lock(mutex_);
        answers_.push_back(*count);
      }
      changed_.notify_all();
    }
    ArmRead();
  }
  void HandleWriteResult(pw::Status status) override {
    if (!status.ok()) {
      Fail();
      return;
    }
    WriteNext();
  }
  void ArmRead() {
    read_buffer_.resize(link_->max_receive_packet_size_bytes());
    (void)link_->Read(pw::ByteSpan(read_buffer_.data(), read_buffer_.size()));
  }

  std::unique_ptr<DataLink> link_;
  bool open_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  size_t size_ = 0;
  uint32_t to_write_ = 0;
  uint32_t written_ = 0;  // packets handed to the link, the end mark included
  bool failed_ = false;
  std::deque<uint32_t> answers_;
  std::vector<std::byte> read_buffer_;
};

// --- The ceiling ---------------------------------------------------------------------------

// The MCU's render link: two received packets of 4096 bytes queued, each
// behind its 3-byte header; a window of one datagram per 255 bytes of that
// storage, granted again once 90 % of it is free.
constexpr size_t kMcuReceiveStorage = 2 * (4096 + vek::shared::data_link::kFirstDatagramHeaderSize);
constexpr size_t kWindow = kMcuReceiveStorage / vek::shared::data_link::kMaxDatagramSize;
constexpr size_t kRegrant = kWindow * 9 / 10;

// One packet on the channel: its datagrams, each a length byte and the
// datagram on the channel's stream.
struct Layout {
  size_t datagrams;
  size_t stream_bytes;
};
Layout LayoutOf(size_t packet) {
  const size_t datagrams = vek::shared::data_link::DatagramsForPacketSize(packet);
  const size_t datagram_bytes = packet + vek::shared::data_link::kFirstDatagramHeaderSize +
                                (datagrams - 1) * vek::shared::data_link::kContinuationHeaderSize;
  return {datagrams, datagram_bytes + datagrams};
}

// Packet payload per transaction that the layout and the window allow, in
// the steady state, as a share of a frame's payload. Each transaction the
// application processor's frame takes up to a frame of the channel's stream
// of datagrams it holds tokens for; the MCU frees each datagram as it
// arrives (its client reads at once), and once it has freed kRegrant since
// its last grant its SYNC goes in its frame of the next transaction. The
// new tokens are first used `first_use` transactions after the one that
// brought the last datagram freed: 2 at the earliest (the transaction after
// the SYNC's); 3 when the driver, having no data, first runs the EMPTY
// transaction that collects the acknowledgement of its last DATA frame, as
// it does at once, before the application processor can have answered.
double WindowedShare(size_t packet, int first_use) {
  const Layout layout = LayoutOf(packet);
  // Where each datagram of a packet ends on the stream, from the packet's start.
  std::vector<uint64_t> ends;
  size_t left = packet + vek::shared::data_link::kFirstDatagramHeaderSize;
  uint64_t at = 0;
  for (size_t d = 0; d < layout.datagrams; ++d) {
    const size_t header = d == 0 ? 0 : vek::shared::data_link::kContinuationHeaderSize;
    const size_t body = std::min(left, vek::shared::data_link::kMaxDatagramSize - header);
    left -= body;
    at += 1 + header + body;
    ends.push_back(at);
  }
  auto end_of = [&](uint64_t index) {
    return index / layout.datagrams * layout.stream_bytes + ends[index % layout.datagrams];
  };
  constexpr int kTransactions = 4000;
  constexpr int kWarm = 1000;
  uint64_t tokens_end = kWindow;  // datagrams the application processor may send
  uint64_t sent = 0;              // stream bytes sent
  uint64_t received = 0;          // datagrams whole at the MCU
  uint64_t freed_since_grant = 0;
  std::deque<std::pair<int, uint64_t>> grants;  // (first transaction of use, tokens_end)
  uint64_t sent_at_warm = 0;
  for (int t = 0; t < kTransactions; ++t) {
    while (!grants.empty() && grants.front().first <= t) {
      tokens_end = std::max(tokens_end, grants.front().second);
      grants.pop_front();
    }
    const uint64_t allowed = end_of(tokens_end - 1);
    sent += std::min<uint64_t>(krm_llc_kMaxPayload, allowed > sent ? allowed - sent : 0);
    while (end_of(received) <= sent) {
      ++received;
      if (++freed_since_grant >= kRegrant) {
        grants.push_back({t + first_use, received + kWindow});
        freed_since_grant = 0;
      }
    }
    if (t == kWarm) sent_at_warm = sent;
  }
  const double stream_per_transaction =
      static_cast<double>(sent - sent_at_warm) / (kTransactions - 1 - kWarm);
  return stream_per_transaction / krm_llc_kMaxPayload * static_cast<double>(packet) /
         static_cast<double>(layout.stream_bytes);
}

// --- The run -------------------------------------------------------------------------------

// This process's CPU time so far, in nanoseconds.
double OwnCpuNs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
}

// What one kind of batch measured: each iteration's 2n (the longer batch
// less the shorter), and the link driver's counts and both processes' CPU
// time over them in the last iteration.
struct Kind {
  size_t size;
  uint32_t n;
  std::vector<double> short_ns;
  std::vector<double> long_ns;
  double transactions = 0;  // per message or packet
  double data_frames = 0;   // DATA frames to the MCU, per message or packet
  double mcu_cpu = 0;       // share of the time
  double mcu_switches = 0;  // the MCU's end's context switches per transaction
  double ap_cpu = 0;

  std::vector<double> TwoN() const {
    std::vector<double> two_n;
    for (size_t i = 0; i < long_ns.size(); ++i) two_n.push_back(long_ns[i] - short_ns[i]);
    return two_n;
  }
  // Payload bytes per second of the median 2n.
  double Rate() const { return 2.0 * n * size / vek::bench::Median(TwoN()) * 1e9; }
};

uint32_t CountFor(size_t size) { return static_cast<uint32_t>((kBatchBytes + size - 1) / size); }

Kind g_raw{kRawMessage, CountFor(kRawMessage)};
std::vector<Kind> g_sessions = [] {
  std::vector<Kind> kinds;
  for (size_t size : kPacketSizes) kinds.push_back({size, CountFor(size)});
  return kinds;
}();
bool g_failed = false;
std::unique_ptr<vek::pathroot::TempRoot> g_root;
std::unique_ptr<McuEnd> g_mcu;

// Times a batch of n and one of 3n; false when one failed.
template <typename Batch>
bool Measure(McuEnd& mcu, Kind& kind, Batch batch, double& total_ns) {
  const DriverStats before = Stats(mcu);
  const double cpu_before = OwnCpuNs();
  const std::optional<double> short_ns = batch(kind.n);
  const double cpu_middle = OwnCpuNs();
  const DriverStats middle = Stats(mcu);
  const std::optional<double> long_ns = batch(3 * kind.n);
  const double cpu_after = OwnCpuNs();
  const DriverStats after = Stats(mcu);
  if (!short_ns || !long_ns) return false;
  kind.short_ns.push_back(*short_ns);
  kind.long_ns.push_back(*long_ns);
  const double two_n_ns = *long_ns - *short_ns;
  const auto difference = [](double b, double m, double a) { return (a - m) - (m - b); };
  const double items = 2.0 * kind.n;
  kind.transactions =
      difference(before.transactions, middle.transactions, after.transactions) / items;
  kind.data_frames = difference(before.data_to_mcu, middle.data_to_mcu, after.data_to_mcu) / items;
  kind.mcu_cpu = difference(before.cpu_us, middle.cpu_us, after.cpu_us) * 1e3 / two_n_ns;
  kind.mcu_switches =
      difference(before.switches, middle.switches, after.switches) / (kind.transactions * items);
  kind.ap_cpu = difference(cpu_before, cpu_middle, cpu_after) / two_n_ns;
  total_ns += *short_ns + *long_ns;
  return true;
}

void BM_SessionsAndRawInTurn(benchmark::State& state) {
  if (g_mcu == nullptr) {
    g_root = std::make_unique<vek::pathroot::TempRoot>("vek_data_link_bench");
    g_mcu = std::make_unique<McuEnd>();
    if (!g_mcu->Start(g_root->path())) {
      state.SkipWithError("the MCU's end did not start (see its log)");
      g_failed = true;
      return;
    }
  }
  McuEnd& mcu = *g_mcu;
  auto fail = [&](const char* what) {
    state.SkipWithError(what);
    g_failed = true;
  };
  for (auto _ : state) {
    double total = 0;
    {
      if (mcu.Command("raw") != "ok") return fail("the MCU's end did not count raw messages");
      RawChannel raw;
      if (!raw.Open()) return fail("the node did not open");
      if (!raw.Batch(8)) return fail("the first raw batch was not answered");  // the channel opens
      if (!Measure(
              mcu, g_raw, [&](uint32_t n) { return raw.Batch(n); }, total)) {
        return fail("a raw batch was not answered whole");
      }
    }
    {
      if (mcu.Command("session") != "ok") return fail("the MCU's end did not open its session");
      Session session;
      if (!session.Open()) return fail("the session did not open");
      for (Kind& kind : g_sessions) {
        if (!session.Batch(kind.size, 4)) return fail("the first session batch was not answered");
        if (!Measure(
                mcu, kind, [&](uint32_t n) { return session.Batch(kind.size, n); }, total)) {
          return fail("a session batch was not answered whole");
        }
      }
      if (!session.Close()) return fail("the session did not close");
    }
    state.SetIterationTime(total * 1e-9);
  }
}
BENCHMARK(BM_SessionsAndRawInTurn)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void Report() {
  if (g_failed || g_raw.long_ns.empty()) return;
  const double frame = krm_llc_kMaxPayload;
  const double raw_rate = g_raw.Rate();
  const double stream_rate = raw_rate * (kRawMessage + 1) / kRawMessage;
  const double frame_rate = stream_rate / frame;
  std::printf(
      "\nRaw: %u x 2 messages of %zu bytes, median of %zu: %.2f MB/s of payload; on the channel "
      "%zu bytes each (a length byte): %.2f MB/s, %.0f frames/s of %.0f bytes; per message "
      "%.4f DATA frames to the MCU (%.4f if full) and %.4f transactions; CPU of the MCU's end "
      "%.0f %% (%.1f context switches a transaction), of this program %.0f %% of the time\n",
      g_raw.n, kRawMessage, g_raw.long_ns.size(), raw_rate / 1e6, kRawMessage + 1,
      stream_rate / 1e6, frame_rate, frame, g_raw.data_frames, (kRawMessage + 1) / frame,
      g_raw.transactions, 100 * g_raw.mcu_cpu, g_raw.mcu_switches, 100 * g_raw.ap_cpu);
  std::printf(
      "Ceiling terms: a frame carries %.0f bytes of the channel's stream; a datagram is at most "
      "%zu bytes and one length byte; a packet's first datagram has a %zu-byte header, each "
      "further one %zu; the MCU grants %zu datagrams (%zu bytes of receive storage / %zu) and "
      "grants again once %zu are free; a grant goes in the MCU's frame of the next transaction "
      "and is used in the one after (the ceiling), or one later behind the driver's "
      "acknowledgement transaction\n",
      frame, vek::shared::data_link::kMaxDatagramSize,
      vek::shared::data_link::kFirstDatagramHeaderSize,
      vek::shared::data_link::kContinuationHeaderSize, kWindow, kMcuReceiveStorage,
      vek::shared::data_link::kMaxDatagramSize, kRegrant);
  for (const Kind& kind : g_sessions) {
    const Layout layout = LayoutOf(kind.size);
    const double window_share = WindowedShare(kind.size, 2);
    const double acked_share = WindowedShare(kind.size, 3);
    const double ceiling = frame_rate * frame * window_share;
    const double rate = kind.Rate();
    // Each iteration's session batch against the raw batch of the same
    // iteration (the machine's load drifts between iterations): the median
    // share of the ceiling, and its spread.
    std::vector<double> shares;
    const std::vector<double> raw_two_n = g_raw.TwoN();
    const std::vector<double> two_n = kind.TwoN();
    for (size_t i = 0; i < two_n.size() && i < raw_two_n.size(); ++i) {
      const double raw_frames = 2.0 * g_raw.n * (kRawMessage + 1) / frame / raw_two_n[i];
      const double session_rate = 2.0 * kind.n * kind.size / two_n[i];
      shares.push_back(session_rate / (raw_frames * frame * window_share));
    }
    std::sort(shares.begin(), shares.end());
    std::printf(
        "Session, %zu-byte packets: %zu datagram(s), %zu bytes on the channel (%.4f payload); "
        "with the window %.4f of each frame is payload (%.4f behind the acknowledgement); ceiling "
        "%.2f MB/s at the raw frame rate\n"
        "  %u x 2 packets, median %.2f MB/s: %.1f %% of the ceiling (target: at least 90 %%), "
        "%.1f %% of the raw byte rate; per packet %.4f DATA frames to the MCU (%.4f if full) and "
        "%.4f transactions; CPU of the MCU's end %.0f %% (%.1f context switches a transaction), of "
        "this program %.0f %%\n",
        kind.size, layout.datagrams, layout.stream_bytes,
        static_cast<double>(kind.size) / layout.stream_bytes, window_share, acked_share,
        ceiling / 1e6, kind.n, rate / 1e6, 100.0 * rate / ceiling, 100.0 * rate / raw_rate,
        kind.data_frames, layout.stream_bytes / frame, kind.transactions, 100 * kind.mcu_cpu,
        kind.mcu_switches, 100 * kind.ap_cpu);
    std::printf(
        "  paired with the raw batch of the same iteration: median %.1f %% of the ceiling (%.1f to "
        "%.1f %% over %zu iterations)\n",
        100 * vek::bench::Median(shares), 100 * shares.front(), 100 * shares.back(), shares.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  g_cpus = HoldCpus();
  HoldOn(g_cpus.ap);
  std::printf("CPUs: this program on %d, the MCU's end on %d\n", g_cpus.ap, g_cpus.mcu);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_mcu.reset();
  g_root.reset();
  Report();
  return g_failed ? 1 : 0;
}
