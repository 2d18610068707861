#pragma once

// What a server needs of the transport a request came on: its kind and a
// way to send a finished message back.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_tx_msg.h"

namespace vud {

enum VudTransportKind : uint8_t {
  kVudTransportKindLocal = 1,
  kVudTransportKindAp = 2,  // a transport to the application processor
};

class VudTransport : public VudRefCounted {
 public:
  explicit VudTransport(VudTransportKind kind) : kind_(kind) {}
  VudTransportKind kind() const { return kind_; }
  virtual VudErr SendMsg(VudTxMsg* msg) = 0;

 private:
  VudTransportKind kind_;
};

}  // namespace vud
