// Fuzz target: an operation's "emg" and "ei" registry nodes (registry data
// the application processor can write) into their loaders.
//
// The input is registry script text whose node lines are taken relative to
// an operation's node ("+ei/3" makes "/ops/110/ei/3"); the tree is replaced
// by every input. The "emg" and "ei" nodes, when present, are loaded into
// fresh records. Seeds: emg_ei_config_fuzz_seeds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/ei/ei_config.h"
#include "vek/sensors/afe/ti/emg/emg_config.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"

namespace {

using namespace vek::sensors::afe::ti;

constexpr char kOperationPath[] = "/ops/110";

class Env : public vud::testing::SensorFixture {
 public:
  Env() {
    SetUp();
    if (vud::VudRegistryMgr::Init() != vud::kErrNone) std::abort();
  }
  void TestBody() override {}
};

std::string Rebase(const uint8_t* data, size_t size) {
  std::string script;
  script.reserve(size + 64);
  bool line_start = true;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0') break;
    if (line_start && c == '+') {
      script += std::string("+") + kOperationPath + "/";
    } else {
      script += c;
    }
    line_start = c == '\n';
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pw::log_host::ScopedCapture quiet;
  static Env* env = new Env();
  (void)env;
  refcount::reffed_ptr<vud::VudRegistryNode> old;
  if (vud::VudRegistryMgr::FindNodeByPath(kOperationPath, &old) == vud::kErrNone) {
    (void)old->Remove();
  }
  old = nullptr;
  refcount::reffed_ptr<vud::VudRegistryNode> op;
  if (vud::VudRegistryMgr::AddNodeWithPath(kOperationPath, &op) != vud::kErrNone) std::abort();
  const std::string script = Rebase(data, size);
  vud::VudRegistryScriptParser parser;
  (void)parser.ParseRegScript(script.c_str(), script.size());
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  if (op->FindChild("emg", &node) == vud::kErrNone) {
    emg::Config config;
    (void)config.Init(*node);
  }
  if (op->FindChild("ei", &node) == vud::kErrNone) {
    ei::Config config;
    if (config.Init(*node) == vud::kErrNone &&
        config.state_machine_configs.size() > ei::Config::kMaxStateMachineConfigs) {
      std::abort();
    }
  }
  return 0;
}
