// Registry scripts from a peer: the first two bytes are the device's
// revision and board, the rest is the script text (not NUL-terminated: the
// parser must stay inside it). Every script that parses is produced again,
// and the produced text must parse. The tree is emptied after every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vud/vud_registry_script.h"
#include "vud_registry_fuzz_env.h"

namespace {
using Env = vud::testing::VudRegistryFuzzEnv;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  (void)env;
  if (size < 2) return 0;
  vud::VudRegistryScriptParser::SetDevCdtInfo(data[0]);
  vud::VudRegistryScriptParser::SetDevMlbInfo(data[1]);
  // An exact-size copy, so reading past the text is caught by the sanitizer.
  const size_t n = size - 2;
  char* text = static_cast<char*>(std::malloc(n > 0 ? n : 1));
  if (n > 0) std::memcpy(text, data + 2, n);
  vud::VudErr err;
  {
    vud::VudRegistryScriptParser parser;
    err = parser.ParseRegScript(text, n);
  }
  std::free(text);
  if (err == vud::kErrNone) {
    vud::VudString script;
    if (vud::VudRegistryScriptProducer::ProduceRegScript(vud::VudRegistryMgr::GetRootNode(),
                                                         &script) == vud::kErrNone) {
      Env::ClearRegistry();
      vud::VudRegistryScriptParser::SetDevCdtInfo(0);
      vud::VudRegistryScriptParser::SetDevMlbInfo(0);
      vud::VudRegistryScriptParser again;
      if (again.ParseRegScript(script.c_str()) != vud::kErrNone) std::abort();
    }
  }
  Env::ClearRegistry();
  return 0;
}
