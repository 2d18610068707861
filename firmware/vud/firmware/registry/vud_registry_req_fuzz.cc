// Registry requests from a peer: the first byte picks get, set, remove,
// load script, produce script or produce one node's script,
// the rest is the request payload, handed to the registry server through
// the server manager as a transport would. The tree is emptied after every
// input.
#include <cstddef>
#include <cstdint>

#include "vud_registry_fuzz_env.h"

namespace {

class NullTransport : public vud::VudTransport {
 public:
  NullTransport() : vud::VudTransport(vud::kVudTransportKindAp) {}
  vud::VudErr SendMsg(vud::VudTxMsg*) override { return vud::kErrNone; }
  vud::VudErr FlushTxMsgQueue() override { return vud::kErrNone; }
};

using Env = vud::testing::VudRegistryFuzzEnv;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  static NullTransport* transport = new NullTransport();
  (void)env;
  if (size < 1) return 0;
  static const int32_t kTypes[] = {vud::kVudReqRegistryGet,        vud::kVudReqRegistrySet,
                                   vud::kVudReqRegistryRemove,     vud::kVudReqRegistryLoadScript,
                                   vud::kVudReqRegistryProdScript, vud::kVudReqRegistryProdScriptNode};
  flatbuffers::FlatBufferBuilder req(256);
  auto payload = req.CreateVector(data + 1, size - 1);
  req.Finish(vud::CreateVudMsgReq(
      req, kTypes[data[0] % 6], 1,
      static_cast<int32_t>(vud::VudRegistryMgr::Instance()->server()->handle()), payload));
  vud::VudTxMsg msg;
  msg.SetMsgType(vud::VudMsgType::Req);
  msg.SetData(req.GetBufferPointer(), req.GetSize());
  const vud::VudMsg* in = nullptr;
  if (vud::VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in) != vud::kErrNone) return 0;
  (void)vud::VudServerMgr::ProcessReq(transport, in);
  Env::Settle();
  Env::ClearRegistry();
  return 0;
}
