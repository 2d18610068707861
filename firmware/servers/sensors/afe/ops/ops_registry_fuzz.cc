// Fuzz target: "/ops" registry data (which the application processor can
// write) into the operation registry loader and the PPG operation loader.
//
// The input is registry script text whose node lines are taken relative to
// "/ops" ("+100/0" makes "/ops/100/0"); the tree is replaced by every input.
// Every operation is then loaded with its full channel mask and with only
// its first channel, and updated to its full mask again. Seeds:
// ops_registry_fuzz_seeds (the built-in registry's "/ops" lines, one operation each).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/ops/generated_operations.h"
#include "vek/sensors/afe/ti/ops/ppg_operation_loader.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"

namespace {

using namespace vek::sensors::afe::ti;

class Env : public vud::testing::SensorFixture {
 public:
  Env() {
    SetUp();
    if (vud::VudRegistryMgr::Init() != vud::kErrNone) std::abort();
  }
  void TestBody() override {}

  ops::codegen::GeneratedOperationRegistry registry;
  ops::OperationRegistryLoader loader{registry};
};

std::string Rebase(const uint8_t* data, size_t size) {
  std::string script;
  script.reserve(size + 64);
  bool line_start = true;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0') break;
    if (line_start && c == '+') {
      script += "+/ops/";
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
  refcount::reffed_ptr<vud::VudRegistryNode> old;
  if (vud::VudRegistryMgr::FindNodeByPath("/ops", &old) == vud::kErrNone) (void)old->Remove();
  old = nullptr;
  refcount::reffed_ptr<vud::VudRegistryNode> root;
  if (vud::VudRegistryMgr::AddNodeWithPath("/ops", &root) != vud::kErrNone) std::abort();
  const std::string script = Rebase(data, size);
  vud::VudRegistryScriptParser parser;
  (void)parser.ParseRegScript(script.c_str(), script.size());
  ops::Operation::ResetDefaultConfig();
  env->loader.Deinit();
  if (env->loader.Init(nullptr) != vud::kErrNone) return 0;
  PpgConfig config;
  ops::PpgOperationLoader loader(config);
  for (ops::Operation* op : env->registry.GetOperations()) {
    const uint16_t full = op->GetSupportedChannelMask();
    if (loader.Load(ops::OperationExecutionContext(op), false) == vud::kErrNone) {
      (void)loader.Update(full);
    }
    if (loader.Load(ops::OperationExecutionContext(op, full & (~full + 1)), true) ==
        vud::kErrNone) {
      (void)loader.Update(full);
    }
    loader.Reset();
  }
  return 0;
}
