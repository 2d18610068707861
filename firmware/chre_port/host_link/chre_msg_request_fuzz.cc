// Fuzz target: the data of one request of type 6 to the "ChreMsg" server,
// through the sensor framework's request path, the acknowledgement and the
// host-protocol decoder. Its seeds are host-protocol messages, written by
// chre_msg_request_fuzz_seeds (the host protocol's seed program).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chre/host_link/chre_msg_server.h"
#include "chre/host_link/vud_host_transport.h"
#include "chre_test/recorded_host_messages.h"
#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_test_env.h"

namespace {

class ChreMsgFuzzEnv : public vud::testing::VudTestEnv {
 public:
  ChreMsgFuzzEnv() {
    SetUp();
    if (vud::VudServerMgr::Init() != vud::kErrNone) std::abort();
    transport = refcount::AdoptRef(new chre::VudHostTransport());
    if (!server.Start(transport.get(), nullptr).ok()) std::abort();
    host = refcount::AdoptRef(new vud::testing::FuzzReqTransport());
    if (host->Init() != vud::kErrNone) std::abort();
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  refcount::reffed_ptr<chre::VudHostTransport> transport;
  chre::ChreMsgServer server;
  refcount::reffed_ptr<vud::testing::FuzzReqTransport> host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ChreMsgFuzzEnv* env = new ChreMsgFuzzEnv();
  chre_test::ResetRecorded();
  env->host->Deliver(6, env->transport->handle(), 1, data, size);
  env->Settle();
  return 0;
}
