// Fuzz target: arbitrary FIFO batches into the FIFO reader, on the optical
// or the mixed state, in any FIFO mode, with or without the ambient tag.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "afe_fifo_fuzz_env.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/acquisition_state.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/afe/ti/phase_manager.h"

namespace {

using namespace vek::sensors::afe::ti;

// Registers in memory; reads of the FIFO take the input's bytes, swapped
// into memory order as the register access does.
class InputIo : public vek::sensors::IoBase {
 public:
  // The input is borrowed, not copied, so it has to outlive this object; the fuzz entry point
  // passes everything after the set-up byte.
  InputIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  vud::VudErr ReadReg(uint16_t address, uint8_t* out, uint32_t length) override {
    if (address == 0xFF) {
      const uint32_t width = size_bytes_;
      // A read moves whole words, so a tail shorter than one word is left unwritten in `out`.
      for (uint32_t i = 0; i + width <= length; i += width) {
        uint8_t wire[4] = {};
        // Once the input is used up the missing bytes read as zero, so a FIFO read never fails.
        // With five bytes left and a width of 3, the first word takes three bytes and the second
        // takes two plus a zero.
        for (uint32_t b = 0; b < width; ++b) wire[b] = at_ < size_ ? data_[at_++] : 0;
        IoImplBase::ToggleEndianness(out + i, wire, static_cast<uint8_t>(width));
      }
      return vud::kErrNone;
    }
    // Each register holds 24 bits and is handed out as three bytes, lowest first, moving on to the
    // next address every third byte. A 6-byte read at 0x6D therefore gives 0x6D and then 0x6E; the
    // mask wraps past 0xFF to 0.
    for (uint32_t i = 0; i < length; ++i) out[i] = regs_[(address + i / 3) & 0xFF] >> (8 * (i % 3));
    return vud::kErrNone;
  }
  vud::VudErr WriteReg(uint16_t address, const uint8_t* in, uint32_t length) override {
    // This is the inverse of the register read: three bytes, lowest first, make one register. A
    // null `in` stores zeros, and a tail of one or two bytes is ignored.
    for (uint32_t i = 0; i + 3 <= length; i += 3) {
      regs_[(address + i / 3) & 0xFF] =
          in == nullptr ? 0 : in[i] | in[i + 1] << 8 | uint32_t{in[i + 2]} << 16;
    }
    return vud::kErrNone;
  }
  // Pages are not modelled, so a write on page 1 lands in the same 256 entries as one on page 0.
  vud::VudErr ChangeRegisterPage(uint8_t) override { return vud::kErrNone; }
  void SetRegisterSize(uint8_t size) override { size_bytes_ = size; }
  uint8_t GetRegisterSize() override { return size_bytes_; }
  vud::VudErr EnableReadMode(bool) override { return vud::kErrNone; }
  vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  vud::VudErr Deinit() override { return vud::kErrNone; }

 private:
  const uint8_t* data_;
  size_t size_;
  // The position in the input is kept across FIFO reads, so a second batch goes on where the first
  // stopped.
  size_t at_ = 0;
  uint8_t size_bytes_ = 3;
  uint32_t regs_[256] = {};
};

}  // namespace

// Builds a new register store, reader and acquisition states for each input, starts them as a
// driver would, and then feeds the rest of the input through as FIFO words. Set-up errors end the
// run with 0, because only the decoding of batches is of interest here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Being static, the log capture is made on the first input and then stays for the whole process.
  static pw::log_host::ScopedCapture quiet;
  // The set-up byte must exist; with a size of 0, `size - 1` below would wrap to a huge length.
  if (size < 1) return 0;
  const uint8_t setup = data[0];
  InputIo io(data + 1, size - 1);
  gen2::afe4510::AdcRdyInterruptImpl interrupt(io, 0, Interrupt::kTypeStatus, false);
  gen2::afe4510::FifoImpl fifo(io, interrupt);
  SamplingConfigRegistry registry;
  PpgConfig ppg_config;
  ppg_config.phase_count = 1;
  ppg_config.active_phase_mask = 1;
  gen2::PhaseManagerImpl phases(io);
  phases.SetPpgConfig(&ppg_config);
  gen2::afe4510::ClockModeRegistry clocks(io);
  ops::NoOperationManager operations;
  gen2::afe4510::PpgAcquisitionState ppg(io, phases, registry, clocks);
  gen2::afe4510::MixedAcquisitionState mixed(io, phases, registry, clocks, operations);

  constexpr int64_t kMs = 1000000;
  AcquisitionStateBase* state = &ppg;
  // The values are period, batch time, words a frame and time slots. One second holds 100 PPG
  // frames of 4 words and 200 GSR words, 600 in all, which is more than the 345 words the
  // threshold test steps down below.
  registry.config(SensorType::kPpg) = {10 * kMs, 1000 * kMs, 4, 2};
  SensorMask sensors = SensorBit(SensorType::kPpg) | SensorBit(SensorType::kGsr);
  registry.config(SensorType::kGsr) = {5 * kMs, 1000 * kMs, 1, 0};
  // The mixed state replaces the sensor mask rather than adding to it: GSR drops out although its
  // configuration stays in the registry, and PPG keeps the settings made above.
  if (setup & testing::kFuzzMixedState) {
    state = &mixed;
    registry.config(SensorType::kEcg) = {2 * kMs, 1000 * kMs, 1, 1};
    registry.config(SensorType::kEi) = {10 * kMs, 1000 * kMs, 1, 1};
    sensors =
        SensorBit(SensorType::kPpg) | SensorBit(SensorType::kEcg) | SensorBit(SensorType::kEi);
  }
  // The mask must be set before `Configure`, and the state configured before the reader starts on
  // it.
  state->SetEffectiveSensorMask(sensors);
  if (state->Configure() != vud::kErrNone) return 0;
  if (fifo.Init() != vud::kErrNone) return 0;
  (void)fifo.SetFifoMode(setup & testing::kFuzzModeMask);
  (void)fifo.SetUseAmbientDacAlertTag((setup & testing::kFuzzAmbientTag) != 0);
  if (fifo.Start(*state) != vud::kErrNone) return 0;
  uint64_t checksum = 0;
  for (SensorType type : {SensorType::kPpg, SensorType::kGsr, SensorType::kEcg, SensorType::kEi,
                          SensorType::kBia, SensorType::kEmg}) {
    // Callbacks are also registered for sensors that are not in the mask. The lambda holds
    // `checksum` by reference, so it must live as long as the reader can call back.
    fifo.RegisterSampleCallback(type, [&checksum](const FifoSample& sample) {
      // Reading the fields puts the decoded results to use. The cast keeps the sum unsigned: a
      // value of -16 adds 4294967280, and any wrap-around is well defined.
      checksum += sample.timestamp_ns + static_cast<uint32_t>(sample.value) + sample.extra +
                  sample.flags.start_of_frame + sample.flags.last_in_batch;
    });
  }
  const uint32_t width = (setup & testing::kFuzzModeMask) == 0 ? 3 : 4;
  // Bytes that don't fill a word are dropped from the count: 121 bytes in mode 0 give 120 / 3 = 40
  // words. If the first read takes them all, the second batch sees the one or two (up to three in
  // the other modes) left over, then zeros.
  const uint32_t words = static_cast<uint32_t>((size - 1) / width);
  // Sample times run back from this interrupt time, and 2 s leaves room for a batch of 1 s.
  fifo.UpdateInterruptTimes(2000 * kMs, true);
  // The callbacks decode what the read has stored, so they run only after it succeeds.
  if (fifo.ReadSamples(words) == vud::kErrNone) (void)fifo.RunSampleCallbacks(words);
  // A second batch of another size rescans the last positions.
  if (fifo.ReadSamples(words / 2) == vud::kErrNone) (void)fifo.RunSampleCallbacks(words / 2);
  // Both arms give 0, the value libFuzzer expects; the comparison merely gives `checksum` a
  // reader.
  return checksum == 1 ? 0 : 0;
}
