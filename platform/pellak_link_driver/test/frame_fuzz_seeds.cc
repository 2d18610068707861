// Seeds of pellak_frame_fuzz: the frames the MCU's own link stack (MAC, LLC
// and streaming channels on the HAL simulator) sent in real sessions with a
// link driver, back to back, 1032 bytes each. The driver opens channel 18
// and sends a message as the fuzz target's driver does; the MCU answers.
//   pellak_frame_fuzz_seeds platform/pellak_link_driver/test/frame_corpus
// The sessions run on threads, so a rerun may cut the frames differently.
#include <chrono>
#include <mutex>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "mcu_link.h"
#include "pellak/link_driver.h"
#include "pellak/sim_port.h"
#include "pw_log/host_sink.h"

namespace {

constexpr uint8_t kChannel = 18;
constexpr auto kLimit = std::chrono::seconds(60);

struct Recording {
  std::mutex mutex;
  vek::fuzz::Seed frames;
  size_t count = 0;
};

// Runs one session; `replies` messages come back from the MCU on the channel.
bool Record(Recording& recording, int replies) {
  krm::test::ResetSimulatedMcu();
  krm::test::McuLink mcu;
  pellak::SimulatedMcuPort port;
  pellak::LinkDriver::Options options;
  options.capture = [&recording](const krm_llc_Frame&, const krm_llc_Frame& from_mcu) {
    std::lock_guard lock(recording.mutex);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&from_mcu);
    recording.frames.insert(recording.frames.end(), bytes, bytes + sizeof(from_mcu));
    ++recording.count;
  };
  mcu.Start();
  pellak::LinkDriver driver(port, std::move(options));
  driver.OpenChannel(kChannel);
  driver.Send(kChannel, {1, 2, 3});
  driver.Start();
  bool ok = driver.WaitFor([&] { return driver.IsConnected(kChannel); }, kLimit);
  {
    std::unique_lock lock(mcu.mutex());
    ok = ok && mcu.changed().wait_for(lock, kLimit,
                                      [&] { return !mcu.client(kChannel).received().empty(); });
  }
  for (int i = 0; ok && i < replies; ++i) {
    mcu.client(kChannel).Send(krm::test::Message(static_cast<size_t>(1 + 40 * i), uint8_t(i)));
    std::optional<pellak::Bytes> back;
    ok = driver.WaitFor([&] { return (back = driver.Receive(kChannel)).has_value(); }, kLimit);
  }
  driver.Stop();
  mcu.Stop();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  pw::log_host::ScopedCapture quiet;
  for (int replies : {0, 1, 3}) {
    Recording recording;
    if (!Record(recording, replies)) return 1;
    writer.Add("session_" + std::to_string(replies) + "_replies", recording.frames);
  }
  return writer.Finish();
}
