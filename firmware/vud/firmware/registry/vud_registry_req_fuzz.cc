// Registry requests from a peer, handed to the registry server through the
// server manager as a transport would. The input is a sequence of records
// (see vud_fuzz_records.h): the selector picks get, set, remove, load
// script, produce script, produce one node's script or echo, the payload is
// the request table. The tree is emptied and the device identity cleared
// after every input. Seeds: vud_registry_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_fuzz_records.h"
#include "vud/vud_registry_script.h"
#include "vud_registry_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Env = vud::testing::VudRegistryFuzzEnv;
  static Env* env = new Env();
  vud::testing::ForEachFuzzRequest(data, size, vud::testing::kRegistryFuzzReqTypes,
                                   [](int32_t type, int32_t id, const uint8_t* req,
                                      size_t req_size) { env->Deliver(type, id, req, req_size); });
  Env::ClearRegistry();
  vud::VudRegistryScriptParser::SetDevCdtInfo(0);
  vud::VudRegistryScriptParser::SetDevMlbInfo(0);
  return 0;
}
