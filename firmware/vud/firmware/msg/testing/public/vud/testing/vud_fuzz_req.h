#pragma once

// Requests of the framework's request fuzz targets and their seed programs:
// a link whose answers must verify and are dropped, handing a request table
// to the server manager as a transport would, and the selector byte that
// picks a request type from a target's table (and a seed's record of it).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "vud/testing/vud_fuzz_records.h"
#include "vud/vud_msg.h"
#include "vud/vud_server.h"
#include "vud/vud_transport.h"
#include "vud/vud_tx_msg.h"

namespace vud::testing {

class FuzzReqTransport : public VudTransport {
 public:
  FuzzReqTransport() : VudTransport(kVudTransportKindAp) {}
  VudErr SendMsg(VudTxMsg* msg) override {
    msg->Finish();
    const VudMsg* out = nullptr;
    if (VudMsgGet(msg->GetBufferPointer(), msg->GetSize(), &out) != kErrNone) std::abort();
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }

  // Hands a request of `type` for the server `handle`, with `payload` as its
  // table, to the server manager as if it had arrived on this link.
  void Deliver(int32_t type, uint32_t handle, int32_t req_id, const uint8_t* payload, size_t size) {
    flatbuffers::FlatBufferBuilder req(256);
    auto bytes = req.CreateVector(payload, size);
    req.Finish(CreateVudMsgReq(req, type, req_id, static_cast<int32_t>(handle), bytes));
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    const VudMsg* in = nullptr;
    if (VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in) != kErrNone) return;
    (void)VudServerMgr::ProcessReq(this, in);
  }
};

// The selector byte of `type` in a target's table of request types; a type
// missing from the table is a mistake of the seed program.
template <size_t N>
uint8_t FuzzReqSelector(const int32_t (&types)[N], int32_t type) {
  for (size_t i = 0; i < N; ++i) {
    if (types[i] == type) return static_cast<uint8_t>(i);
  }
  std::abort();
}

// A record of the request `type` with `payload` as its table, as the seed
// programs write it.
template <size_t N>
std::vector<uint8_t> FuzzReqRecord(const int32_t (&types)[N], int32_t type,
                                   const std::vector<uint8_t>& payload) {
  return FuzzRecordBytes(FuzzReqSelector(types, type), payload);
}

}  // namespace vud::testing
