#include "vek/device/palvine/sim_ml_models.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "pathroot/pathroot.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/mf_services/ml/scripted_models.h"

namespace vek::device::palvine::host {

void AttachScriptedModels() {
  const char* script = std::getenv("VEK_SIM_ML_SCRIPT");
  if (script == nullptr || *script == '\0') return;
  std::ifstream file(vek::pathroot::Resolve(script));
  if (!file) {
    std::fprintf(stderr, "ML script %s: not found, the models run on the kit\n", script);
    return;
  }
  std::string error;
  std::set<vek::ml::ModelId> signed_bytes;
  auto parsed = mf_services::ml::ScriptedModels::Parse(file, &error, &signed_bytes);
  if (!parsed.has_value()) {
    std::fprintf(stderr, "ML script %s: %s, ignored\n", script, error.c_str());
    return;
  }
  // Lives as long as the workers.
  static auto* models = new mf_services::ml::ScriptedModels;
  std::fprintf(stderr, "ML script %s: %zu models scripted\n", script, parsed->size());
  for (vek::ml::ModelId id : signed_bytes) models->AnswerInSignedBytes(id);
  models->Script(std::move(*parsed));
  system::GetMlService().SetStandIn(models);
}

}  // namespace vek::device::palvine::host
