// Turns the two low status bits of each PMIC register into twelve packed words and posts them as
// one sensor sample. On each pass ProcessSamples hands PackPmicState a reader over the PMIC, shows
// the words to the observer if one is set, and then copies their bits unchanged into the float
// array that the base class publishes. The sampling timer and the period come from the base class;
// nothing is kept here between samples.
#define PW_LOG_MODULE_NAME "PMIC_MON"

#include "vek/sensors/pmic_monitor/pmx7300/sensor.h"

#include <cfloat>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::sensors::pmic_monitor::pmx7300 {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

constexpr uint32_t kFieldBits = 10;
constexpr uint32_t kFieldsPerWord = 3;
constexpr uint32_t kReadFailed = 1u << 2;

constexpr std::array<uint16_t, kNumRegisters> MakeRegisters() {
  // Six listed addresses come first; the loop then fills slots 6 to 33 in steps of 0x100, from
  // 0xC108 to 0xDC08.
  std::array<uint16_t, kNumRegisters> r{0xE508, 0x9B08, 0x9E08, 0xA108, 0xA408, 0xA708};
  for (size_t i = 6; i < kNumRegisters; ++i) r[i] = static_cast<uint16_t>(0xC108 + (i - 6) * 0x100);
  return r;
}

}  // namespace

const std::array<uint16_t, kNumRegisters> kRegisters = MakeRegisters();
static_assert(MakeRegisters()[kNumRegisters - 1] == 0xDC08, "28 regulator registers");

StateWords PackPmicState(const pw::Function<pw::Result<uint8_t>(uint16_t)>& read) {
  StateWords words{};
  size_t state_var_index = 0;
  for (size_t j = 0; j < kNumRegisters; ++j) {
    const pw::Result<uint8_t> value = read(kRegisters[j]);
    uint32_t field = 0;
    if (value.ok()) {
      // The index sits above bit 3 and peaks at 33 << 4 = 528, so with the two state bits a field
      // stays below 1024 and fits its ten bits.
      field = (value.value() & 0x3u) | static_cast<uint32_t>(j << 4);
    } else {
      field = kReadFailed | (j != 0 ? 1u << 4 : 0u);
    }
    // OR works because the words start at zero and each field has its own bits. Register 7 reading
    // 0x02 gives 0x72, shifted by 10 into word 2.
    words[state_var_index] |= field << (kFieldBits * (j % kFieldsPerWord));
    if (j % kFieldsPerWord == kFieldsPerWord - 1) {
      ++state_var_index;
      PW_CHECK(state_var_index <= kNumStateVars, "state_var_index <= kNumStateVars");
    }
  }
  return words;
}

Pmx7300Sensor::Pmx7300Sensor(hardware::pmic::Pmx7300& pmic)
    : SensorBase("PMIC State Monitor", "Norvale", 79, FLT_MAX, false, false), pmic_(pmic) {
  min_delay_ns = kMinDelayNs;
}

VudErr Pmx7300Sensor::Init(vud::VudRegistryNode* node) {
  if (node == nullptr) {
    PW_LOG_ERROR("NULL registry node");
    return vud::kErrInvalidArg;
  }
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  // The listener needs a node, so it is registered only once the base Init has succeeded and left
  // one in place.
  if (this->node() != nullptr) err = RegisterConfigurationListener();
  return err;
}

VudErr Pmx7300Sensor::StartSampling() {
  const VudErr err = StartSampleTimer(static_cast<uint64_t>(period_ns()));
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to start pmx7300 monitor", Err(err));
  return err;
}

VudErr Pmx7300Sensor::StopSampling() {
  StopSampleTimer();
  return vud::kErrNone;
}

void Pmx7300Sensor::ProcessSamples(uint64_t timestamp_ns) {
  const StateWords words =
      PackPmicState([this](uint16_t address) { return pmic_.ReadRegister(address); });
  if (observer_) observer_(words);
  float values[kNumStateVars];
  static_assert(sizeof(values) == sizeof(words));
  // A byte copy keeps the bit patterns; a numeric conversion to float would round large words and
  // lose fields.
  std::memcpy(values, words.data(), sizeof(values));
  const VudErr err =
      ProcessSampleEvent(values, kNumStateVars, timestamp_ns, vud::kVudSampleAccuracyHigh);
  if (err != vud::kErrNone) PW_LOG_ERROR("post sample failed, %d", Err(err));
}

}  // namespace vek::sensors::pmic_monitor::pmx7300
