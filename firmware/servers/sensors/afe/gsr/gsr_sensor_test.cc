// The EDA sensor without a device: loading "gsr", grouping FIFO words into
// samples of eight readings, the electrode bias register, and the EMG and
// EI settings records loaded from registry nodes.

#include <string>
#include <vector>

#include "../afe_test_support.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/ei/ei_config.h"
#include "vek/sensors/afe/ti/emg/emg_config.h"
#include "vek/sensors/afe/ti/gsr/gsr_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry_script.h"

namespace vek::sensors::afe::ti {
namespace {

using testing::FakeAfeIo;

// Values are kept as text because the registry script carries text. The tests later compare them
// with the parsed numbers, so a change here must be matched in the expectations below.
constexpr const char* kGsrKeys[][2] = {
    {"ina_gain", "2.04"},    {"switch_rate", "2"},       {"adc_num_of_averages", "4"},
    {"pulse_width", "125"},  {"convert_adc_to_mv", "0"}, {"rbias_sw_matrix", "1193046"},
    {"ecg_inp_matrix", "2"}, {"ecg_inm_matrix", "3"},    {"ecg_rld_matrix", "4"},
    {"rbias", "25000000"},
};

// The "gsr" node with every key but `missing`.
std::string GsrNode(const std::string& missing = "") {
  // A "+path" line opens a node and the "key=value" lines after it belong to that node, so the
  // path has to come first.
  std::string script = "+/dev/afe4510/0/gsr\n";
  for (const auto& kv : kGsrKeys) {
    // Compared as std::string against the key's text, so contents count and not pointers.
    if (missing != kv[0]) script += std::string(kv[0]) + "=" + kv[1] + "\n";
  }
  return script;
}

// Gets its register access in the constructor, before Init can run, so bias writes land in the
// fake. It keeps a pointer to the fake, which must therefore outlive the sensor.
class TestGsrSensor final : public gen2::afe4510::gsr::SensorImpl {
 public:
  explicit TestGsrSensor(FakeAfeIo& io) { set_register_access(&io); }
  using gsr::Sensor::HandleFifoSample;
};

// Runs the sensor's whole path on the test's side: Start() loads a node and initialises the
// sensor, Word() feeds it FIFO words, cache_.Flush() delivers finished records and LastValues()
// reads back the latest one.
class GsrTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    worker_ = NewWorker("afe");
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the sensor goes while its worker and the registry still exist. A
    // test that has already reset the sensor skips this block.
    if (sensor_.has_value()) {
      sensor_->Deinit();
      Settle();
      sensor_.reset();
    }
    worker_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  // Uses EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void. A
  // bad script or path is recorded as a failure, but the test goes on with whatever node the
  // lookup left.
  refcount::reffed_ptr<vud::VudRegistryNode> Load(const std::string& script, const char* path) {
    vud::VudRegistryScriptParser parser;
    EXPECT_EQ(parser.ParseRegScript(script.c_str()), vud::kErrNone);
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::FindNodeByPath(path, &node), vud::kErrNone);
    return node;
  }
  // Hands Init's error back instead of asserting on it, so tests can also start a sensor from a
  // broken node. The cache is attached even when Init fails, and emplace replaces a sensor left
  // from an earlier call.
  vud::VudErr Start(const std::string& script) {
    auto node = Load(script, "/dev/afe4510/0/gsr");
    sensor_.emplace(io_);
    sensor_->set_worker(worker_);
    const vud::VudErr err = sensor_->Init(node.get());
    sensor_->SetSampleCache(&cache_);
    return err;
  }
  void Word(int32_t value, uint64_t t) {
    FifoSample sample;
    sample.value = value;
    sample.timestamp_ns = t;
    sensor_->OnFifoSample(sample);
  }
  // Copies just the `count` values that are filled, so one vector comparison checks both the
  // length and the contents.
  std::vector<float> LastValues() {
    const auto& s = sensor_->last_sample();
    return std::vector<float>(s.values, s.values + s.count);
  }

  // Members are destroyed in reverse order: the sensor, declared last, goes before the cache and
  // the fake registers it points to, and the log capture goes after all of them.
  pw::log_host::ScopedCapture log_;
  FakeAfeIo io_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
  cache::AsyncSampleCache<gsr::Sample, 5> cache_{"Galvanic Skin Response"};
  std::optional<TestGsrSensor> sensor_;
};

TEST_F(GsrTest, EveryKeyIsRequiredAndTheFirstMissingOneIsNamed) {
  ASSERT_EQ(Start(GsrNode()), vud::kErrNone);
  const gsr::Config& c = sensor_->config();
  EXPECT_FLOAT_EQ(c.ina_gain, 2.04f);
  EXPECT_EQ(c.adc_num_of_averages, 4);
  EXPECT_FLOAT_EQ(c.pulse_width_us, 125.0f);
  EXPECT_EQ(c.rbias_sw_matrix, 1193046u);
  EXPECT_EQ(c.ecg_rld_matrix, 4);
  EXPECT_EQ(c.rbias_ohm, 25000000u);
  EXPECT_EQ(sensor_->GetDataVectorSize(), 8u);
  EXPECT_EQ(sensor_->type, 59);
  // Closes the sensor and registry of the good run, as each round below opens and closes its own
  // registry and should see just the node it loaded.
  sensor_->Deinit();
  sensor_.reset();
  vud::VudRegistryMgr::Deinit();

  // The matrix keys log in lower case, the others capitalised.
  const struct {
    const char* missing;
    const char* log;
  } cases[] = {{"ina_gain", "Failed to load [ina_gain]"},
               {"convert_adc_to_mv", "Failed to load [convert_adc_to_mv]"},
               {"ecg_inm_matrix", "failed to load [ecg_inm_matrix]"},
               {"rbias", "Failed to load [rbias]"}};
  // The captured log is never cleared between rounds, so every case needs a text of its own. A
  // message repeated from an earlier round would satisfy the check by itself.
  for (const auto& c : cases) {
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    EXPECT_EQ(Start(GsrNode(c.missing)), vud::kErrNotFound) << c.missing;
    EXPECT_TRUE(log_.Contains(c.log)) << c.log;
    sensor_->Deinit();
    sensor_.reset();
    vud::VudRegistryMgr::Deinit();
  }
  // TearDown deinitialises the registry once more, so one has to be open again here.
  ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
}

TEST_F(GsrTest, EightWordsMakeOneSampleStampedWithTheLast) {
  ASSERT_EQ(Start(GsrNode()), vud::kErrNone);
  // Readings 100 to 106 fill positions 0 to 6, which leaves 7 as the next free one.
  for (int i = 0; i < 7; ++i) Word(100 + i, 1000 + static_cast<uint64_t>(i));
  EXPECT_EQ(sensor_->next_position(), 7);
  // Flushing first gives the check below its meaning: the sample is absent because it is
  // incomplete, not because delivery is still pending.
  cache_.Flush();
  EXPECT_FALSE(sensor_->last_sample_valid());  // nothing whole yet
  // The eighth word completes the record and wraps the position from 7 to 0. Its stamp, 2000,
  // replaces the earlier 1000 to 1006, and the negative value shows that the sign survives the
  // conversion to float.
  Word(-5, 2000);
  EXPECT_EQ(sensor_->next_position(), 0);
  cache_.Flush();
  ASSERT_TRUE(sensor_->last_sample_valid());
  EXPECT_EQ(sensor_->last_sample().timestamp_ns, 2000u);
  EXPECT_EQ(LastValues(), (std::vector<float>{100, 101, 102, 103, 104, 105, 106, -5}));

  // Converted to mV at the configured gain.
  sensor_->mutable_config().convert_adc_to_mv = true;
  for (int i = 0; i < 8; ++i) Word(1000, 3000 + static_cast<uint64_t>(i));
  cache_.Flush();
  // The expectation calls the same conversion function, so this checks that the flag and the
  // configured gain are applied, not the formula itself.
  EXPECT_FLOAT_EQ(LastValues()[0], Sensor::ConvertAdcToMilliVolts(1000, 2.04f));

  // Without a cache the word is lost and logged; the sensor keeps going.
  sensor_->SetSampleCache(nullptr);
  // The position was 0 after the last full sample and must still be 0 afterwards: a word that
  // finds no record to go into doesn't advance it.
  Word(1, 4000);
  EXPECT_TRUE(log_.Contains("Failed to handle GSR sample: 12"));
  EXPECT_EQ(sensor_->next_position(), 0);
}

TEST_F(GsrTest, AResumeWithoutAPeriodFails) {
  ASSERT_EQ(Start(GsrNode()), vud::kErrNone);
  EXPECT_EQ(sensor_->OnResumeAfe(), vud::kErrInvalidArg);
  EXPECT_TRUE(log_.Contains("Got null GSR period"));
}

// Worked from the table: 25000000 ohms is entry 3 of kRBiasesOhm, and 0x133 holds that 3 in bits
// 0-3 and again in bits 4-7, with bit 8 set. The switch rate goes in from bit 9 as log2(rate) - 1,
// so 2 gives 0 and 8 gives 2. 6250000 is entry 15, hence 0x1FF. The last resistance isn't in the
// table and is refused.
TEST_F(GsrTest, TheBiasRegisterCodesResistanceAndSwitchRate) {
  ASSERT_EQ(Start(GsrNode()), vud::kErrNone);
  const struct {
    uint32_t rbias;
    uint8_t switch_rate;
    vud::VudErr result;
    uint32_t d5;
  } cases[] = {
      {25000000, 2, vud::kErrNone, 0x000133},
      {100000000, 2, vud::kErrNone, 0x000100},
      {6250000, 8, vud::kErrNone, 0x1FFu | 2u << 9},
      {25000000, 1, vud::kErrNone, 0x000133 | 7u << 9},  // log2(1) - 1 keeps its low three bits
      {25000001, 2, vud::kErrInvalidArg, 0},
  };
  for (const auto& c : cases) {
    // Cleared each round, so the 0 expected for the refused resistance proves that nothing was
    // written, and no round passes on the value of the one before.
    io_.SetReg(0, 0xD5, 0);
    sensor_->mutable_config().rbias_ohm = c.rbias;
    sensor_->mutable_config().switch_rate = c.switch_rate;
    EXPECT_EQ(sensor_->ConfigureElectrodeBias(), c.result) << c.rbias;
    EXPECT_EQ(io_.Reg(0, 0xD5), c.d5) << c.rbias;
    // Holds for the refused resistance too. 0xD4 isn't cleared between rounds, so that round shows
    // that the bias switches keep their setting when the resistance is rejected.
    EXPECT_EQ(io_.Reg(0, 0xD4), 1193046u);
  }
  EXPECT_TRUE(log_.Contains("Failed to find RBIAS 25000001"));

  // Bit 1 is set beforehand to show that the update keeps other bits: 0x000002 with bit 21
  // (0x200000) added gives 0x200002.
  io_.SetReg(0, 0x0A, 0x000002);
  ASSERT_EQ(sensor_->EnableEcgRxLeadImpedance(), vud::kErrNone);
  EXPECT_EQ(io_.Reg(0, 0x0A), 0x200002u);
}

// --- EMG and EI settings ----------------------------------------------------------------

constexpr char kEmgNode[] =
    "+/ops/110/emg\nina_gain=5.09\nrld_as_ugb=2\nconvert_adc_to_mv=0\nrbias_sw_matrix=65793\n"
    "ecg_inp_matrix=1\necg_inm_matrix=2\necg_rld_matrix=3\nbia_inm=4\nbia_inp=5\nuse_bia=1\n"
    "sign_mask=6\n";

// Builds a parent with the default electrode settings and `states` children named "0", "1" and so
// on. Each child's outm equals its index, so a test can tell which state it got. `extra` has to
// precede the children, because key lines attach to the node opened last.
std::string EiNode(int states, const std::string& extra = "short_rint_bia=1\n",
                   const std::string& path = "/ops/110/ei") {
  std::string script =
      "+" + path +
      "\nina_gain=2.04\noutm=1\noutp=2\ninm=3\ninp=4\ndecimation_factor=8\n"
      "decimation_ignore=1\nbase_samples=16\ncalib_samples=32\nsign_mask=3\nchannels=2\n" +
      extra;
  for (int i = 0; i < states; ++i) {
    script += "+" + path + "/" + std::to_string(i) + "\noutm=" + std::to_string(i) +
              "\noutp=1\ninm=2\ninp=3\n";
  }
  return script;
}

TEST_F(GsrTest, EmgSettingsLoadInOrderUntilAKeyIsMissing) {
  auto node = Load(kEmgNode, "/ops/110/emg");
  emg::Config config;
  ASSERT_EQ(config.Init(*node), vud::kErrNone);
  EXPECT_FLOAT_EQ(config.ina_gain, 5.09f);
  EXPECT_TRUE(config.rld_as_ugb);
  EXPECT_FALSE(config.convert_adc_to_mv);
  EXPECT_EQ(config.rbias_sw_matrix, 65793u);
  EXPECT_EQ(config.bia_inp, 5);
  EXPECT_TRUE(config.use_bia);
  EXPECT_EQ(config.sign_mask, 6);

  // Editing the loaded node spares a second script. The fresh `partial` config matters: its
  // untouched fields still hold their defaults, which shows where loading stopped.
  ASSERT_EQ(node->RemoveProp("bia_inm"), vud::kErrNone);
  emg::Config partial;
  EXPECT_EQ(partial.Init(*node), vud::kErrNotFound);
  EXPECT_TRUE(log_.Contains("err 7: Failed to load [bia_inm]"));
  EXPECT_EQ(partial.ecg_rld_matrix, 3);  // read before the failure
  // bia_inp comes after the removed bia_inm, so it is still 0 although the node holds 5.
  EXPECT_EQ(partial.bia_inp, 0);
}

// Tries the empty list, the limit of 18 and one beyond it. Nineteen children are refused as a
// whole, not cut down to the first 18.
TEST_F(GsrTest, EiSettingsTakeOneStateMachinePerChildUpToEighteen) {
  const struct {
    int states;
    vud::VudErr result;
  } cases[] = {{0, vud::kErrNone}, {18, vud::kErrNone}, {19, vud::kErrInvalidValue}};
  for (const auto& c : cases) {
    // The registry stays open through all rounds, so each gets its own path: /ops/200/ei,
    // /ops/218/ei and /ops/219/ei.
    const std::string path = "/ops/" + std::to_string(200 + c.states) + "/ei";
    auto node = Load(EiNode(c.states, "short_rint_bia=1\n", path), path.c_str());
    ei::Config config;
    EXPECT_EQ(config.Init(*node), c.result) << c.states;
    if (c.result == vud::kErrNone) {
      EXPECT_EQ(config.state_machine_configs.size(), static_cast<size_t>(c.states));
      // The parent has inp=4 and every child inp=3, so a 4 here shows that the children didn't
      // overwrite the defaults.
      EXPECT_EQ(config.default_state_machine_config.inp, 4);
      EXPECT_EQ(config.base_samples, 16);
      EXPECT_EQ(config.channels, 2);
      EXPECT_TRUE(config.short_rint_bia);
      if (c.states == 18) {
        // Eighteen children count from 0, so the last one in order carries outm 17.
        EXPECT_EQ(config.state_machine_configs.back().outm, 17);
      }
    } else {
      EXPECT_TRUE(config.state_machine_configs.empty());
      EXPECT_TRUE(log_.Contains("Got too many state configs: 19"));
    }
  }
}

TEST_F(GsrTest, EiOptionalFlagAndABrokenStateKeepTheStatesBeforeIt) {
  // Without "short_rint_bia": false; with an unreadable one: the load fails.
  auto node = Load(EiNode(3, ""), "/ops/110/ei");
  ei::Config config;
  ASSERT_EQ(config.Init(*node), vud::kErrNone);
  EXPECT_FALSE(config.short_rint_bia);
  ASSERT_EQ(node->SetProp("short_rint_bia", "yes", false), vud::kErrNone);
  EXPECT_NE(config.Init(*node), vud::kErrNone);
  EXPECT_TRUE(log_.Contains("failed to load [short_rint_bia]"));
  // The unreadable flag would make the next load fail as well. With the key gone the flag is
  // optional again, and the missing "inp" is the failure seen below.
  ASSERT_EQ(node->RemoveProp("short_rint_bia"), vud::kErrNone);

  // The third state lacks "inp": two states stay.
  refcount::reffed_ptr<vud::VudRegistryNode> state;
  ASSERT_EQ(node->FindChild("2", &state), vud::kErrNone);
  ASSERT_EQ(state->RemoveProp("inp"), vud::kErrNone);
  EXPECT_EQ(config.Init(*node), vud::kErrNotFound);
  // The same config object held three states after its first load. Two now means that Init
  // rebuilds the list and doesn't append to it.
  EXPECT_EQ(config.state_machine_configs.size(), 2u);
  EXPECT_TRUE(log_.Contains("err 7: failed to load [inp]"));
}

}  // namespace
}  // namespace vek::sensors::afe::ti
