// The EMG and EI settings of an operation: loaded from its children "emg"
// and "ei" when asked for, and never taken for phases.

#include <string>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/ops/generated_operations.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"

namespace vek::sensors::afe::ti::ops {
namespace {

class OperationSettingsTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
  }
  void TearDown() override {
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  Operation& Init(const char* script, OperationId id) {
    vud::VudRegistryScriptParser parser;
    EXPECT_EQ(parser.ParseRegScript(script), vud::kErrNone);
    Operation* op = registry_.GetOperationById(id);
    EXPECT_NE(op, nullptr);
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::FindNodeByPath(("/ops/" + std::to_string(id)).c_str(), &node),
              vud::kErrNone);
    EXPECT_EQ(op->Init(node.get()), vud::kErrNone);
    return *op;
  }

  pw::log_host::ScopedCapture log_;
  codegen::GeneratedOperationRegistry registry_;
};

TEST_F(OperationSettingsTest, SettingsNodesAreLoadedOnRequestAndAreNoPhases) {
  Operation& op = Init(
      "+/ops/110\ntags=1\n+/ops/110/0\ntags=1\n"
      "+/ops/110/emg\nina_gain=2.04\nrld_as_ugb=0\nconvert_adc_to_mv=1\nrbias_sw_matrix=7\n"
      "ecg_inp_matrix=1\necg_inm_matrix=2\necg_rld_matrix=3\nbia_inm=4\nbia_inp=5\nuse_bia=0\n"
      "sign_mask=1\n"
      "+/ops/110/1\ntags=1\n",
      110);
  int phases = 0;
  PhaseConfigIterator it = op.GetPhaseConfigIterator();
  while (it.Next() != nullptr) ++phases;
  EXPECT_FALSE(it.failed());
  EXPECT_EQ(phases, 2);

  emg::Config emg;
  ASSERT_EQ(op.GetEmgConfig(emg), vud::kErrNone);
  EXPECT_TRUE(emg.convert_adc_to_mv);
  EXPECT_EQ(emg.rbias_sw_matrix, 7u);
  ei::Config ei;
  EXPECT_EQ(op.GetEiConfig(ei), vud::kErrNotFound);
  EXPECT_TRUE(log_.Contains("Failed to find 'ei' node of op 110"));
}

}  // namespace
}  // namespace vek::sensors::afe::ti::ops
