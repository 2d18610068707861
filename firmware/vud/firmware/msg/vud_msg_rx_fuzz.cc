// The incoming message path: envelope verification, fragment reassembly,
// batch unpacking and verification of every request and response payload.
// The input is a sequence of link messages, each preceded by a length byte,
// fed through one receiver so reassembly state carries across messages.
#include <cstddef>
#include <cstdint>

#include "vud/vud_msg.h"
#include "vud/vud_msg_frag.h"

namespace {

class FuzzReceiver : public vud::VudMsgReceiver {
 protected:
  vud::VudErr DispatchMsg(const vud::VudMsg* msg, bool) override {
    if (msg->msg_type() == vud::VudMsgType::Req) {
      const vud::VudMsgReq* req;
      if (vud::VudMsgGet(msg->data(), &req) != vud::kErrNone) return vud::kErrInvalidMsg;
      const vud::VudMsgRegistrySetReq* set;
      if (vud::VudMsgGet(req->data(), &set) == vud::kErrNone) {
        const char* path;
        vud::VudFlatBuffersGetCString(set->node_path(), &path);
        if (set->prop_list()) {
          for (const auto* prop : *set->prop_list()) {
            const char* text;
            vud::VudFlatBuffersGetCString(prop->name(), &text);
            vud::VudFlatBuffersGetCString(prop->value(), &text);
          }
        }
      }
      const vud::VudMsgGetServerReq* get;
      vud::VudMsgGet(req->data(), &get);
    } else if (msg->msg_type() == vud::VudMsgType::Resp) {
      const vud::VudMsgResp* resp;
      vud::VudMsgGet(msg->data(), &resp);
    }
    return vud::kErrNone;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReceiver rx;
  while (size > 0) {
    size_t n = data[0];
    ++data;
    --size;
    if (n > size) n = size;
    rx.ProcessMsg(data, n, true);
    data += n;
    size -= n;
  }
  return 0;
}
