// Store and retrieve of a 118 KB and a 16 MB calibration file through
// libvmfiletransfer's client, the OVRTR router and the file server (each on
// its own thread, as in the simulated SoC), against a plain copy of the
// same file (read it, write another) measured in the same run.
// Counters: "store_MBps", "retrieve_MBps", "copy_MBps" and
// "ratio_store_to_copy", "ratio_retrieve_to_copy" (time over copy time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "composer/shared_memory_allocator.h"
#include "tdmx/vm_file_transfer.h"
#include "testing/intervm_fixture.h"
#include "vek_bench/drives.h"

// Each iteration stores one file through the client, retrieves it under another local name and
// copies it plainly, summing the three times apart. The counters are worked out once the loop has
// ended, from the mean time per iteration. The retrieve asks for the name that the store has just
// put on the server, so the two can't change places. Router and server are set up before the
// client, which is shut down while both still exist.
VEK_BENCH_DRIVES(
    "store and retrieve of calibration files through libvmfiletransfer's client, the OVRTR router "
    "and the file server, each on its own thread",
    "a plain copy of the same file");

namespace {

using Clock = std::chrono::steady_clock;

void WriteBytes(const std::string& path, size_t size) {
  std::vector<char> bytes(size);
  // The product is shifted first and then cut to a char, so bits 24 to 31 remain, whether size_t
  // has 32 or 64 bits. For i = 1 that is 0x9E3779B1 >> 24 = 0x9E.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the first store opens the file.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// The reference: the file read whole and written to another, as a plain
// copy in this machine would.
bool PlainCopy(const std::string& from, const std::string& to, std::vector<char>& buffer) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && out >= 0;
  ssize_t got = 0;
  // ok is tested before the read, so nothing more is read after a short write. The loop also ends
  // at end of file (0) or on a read error (-1), and the return tells these apart by got == 0.
  while (ok && (got = read(in, buffer.data(), buffer.size())) > 0) {
    ok = write(out, buffer.data(), static_cast<size_t>(got)) == got;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok && got == 0;
}

void BM_StoreAndRetrieve(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  // Locals are destroyed in reverse order, so the server goes before the router, and the root that
  // holds the files goes last.
  vek::pathroot::TempRoot root("vmft_bench");
  tdmx::testing::RouterThread router;
  tdmx::testing::TestServer server(tdmx::kVmFileServerService, tdmx::testing::FileServer());
  composer::SharedMemoryAllocator allocator;
  auto client = GetVmFileTransferClientFactIntf()->CreateVmFileTransferClient(
      tdmx::IpcServer{tdmx::kVmFileServerService, 1, 1, nullptr}, &allocator);
  if (client == nullptr || client->Init() != 0) {
    state.SkipWithError("no client");
    return;
  }
  const std::string local = root.path() + "/calib.bin";
  const std::string back = root.path() + "/back.bin";
  const std::string copy = root.path() + "/copy.bin";
  WriteBytes(local, size);
  std::vector<char> buffer(1 << 20);

  tdmx::GenericPayload store;
  tdmx::VMFileTransferStoreInput* store_input = nullptr;
  // CreatePayload points store_input at the record inside the payload. What is written through it
  // below is what SetParameter sends, and the same payload serves all iterations.
  store.CreatePayload(store_input);
  store_input->local_path = local;
  tdmx::GenericPayload retrieve;
  tdmx::VMFileTransferRetrieveInput* retrieve_input = nullptr;
  retrieve.CreatePayload(retrieve_input);
  retrieve_input->server_name = "calib.bin";
  retrieve_input->local_path = back;

  Clock::duration store_time{}, retrieve_time{}, copy_time{};
  for (auto _ : state) {
    // The four readings bound three adjoining intervals, so t1 and t2 each end one step and start
    // the next.
    auto t0 = Clock::now();
    int stored = client->SetParameter(tdmx::VMFileTransferParamsStore, store);
    auto t1 = Clock::now();
    int retrieved = client->SetParameter(tdmx::VMFileTransferParamRetrieve, retrieve);
    auto t2 = Clock::now();
    bool copied = PlainCopy(local, copy, buffer);
    auto t3 = Clock::now();
    if (stored != 0 || retrieved != 0 || !copied) {
      state.SkipWithError("a transfer failed");
      break;
    }
    // Reached only when all three steps succeeded, so a failed iteration adds to none of the sums.
    store_time += t1 - t0;
    retrieve_time += t2 - t1;
    copy_time += t3 - t2;
  }
  client->Deinit();
  const double n = static_cast<double>(state.iterations());
  auto seconds = [n](Clock::duration d) { return std::chrono::duration<double>(d).count() / n; };
  // MB here means 10^6 bytes: the 118 KiB file counts as 0.120832 MB and the 16 MiB one as
  // 16.777216 MB.
  const double mb = static_cast<double>(size) / 1e6;
  const double copy_s = seconds(copy_time);
  state.counters["store_MBps"] = mb / seconds(store_time);
  state.counters["retrieve_MBps"] = mb / seconds(retrieve_time);
  state.counters["copy_MBps"] = mb / copy_s;
  // Time over time, so 2.0 means the store took twice as long as the copy. The iteration count
  // cancels out.
  state.counters["ratio_store_to_copy"] = copy_s > 0 ? seconds(store_time) / copy_s : 0.0;
  state.counters["ratio_retrieve_to_copy"] = copy_s > 0 ? seconds(retrieve_time) / copy_s : 0.0;
}
BENCHMARK(BM_StoreAndRetrieve)
    ->ArgName("bytes")
    ->Arg(118 * 1024)
    ->Arg(16 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
