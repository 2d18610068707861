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
  vud::testing::FuzzRecordReader records(data, size, 16);
  vud::testing::FuzzRecord r;
  int32_t req_id = 0;
  while (records.Next(&r)) {
    const int32_t type =
        vud::testing::kRegistryFuzzReqTypes[r.selector % vud::testing::kRegistryFuzzReqTypeCount];
    env->Deliver(type, ++req_id, r.data, r.size);
  }
  Env::ClearRegistry();
  vud::VudRegistryScriptParser::SetDevCdtInfo(0);
  vud::VudRegistryScriptParser::SetDevMlbInfo(0);
  return 0;
}
