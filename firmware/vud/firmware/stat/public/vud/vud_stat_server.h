#pragma once

// The statistics server: lists the statistics tables, reads rows of one
// table with their column descriptions and resets a table's counters.

#include "vud/vud_server.h"
#include "vud/vud_stat.h"

namespace vud {

inline constexpr VudUuid kVudStatServerUuid = {
    {0xeaf879cfu, 0x404743eeu, 0xb6205253u, 0xbffe73b9u}};

class VudStatServer : public VudServer {
 public:
  // A reply that may be partial carries at most this many rows.
  static constexpr int32_t kMaxPartialRows = 10;

  VudStatServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessGetRowsReq(VudServerReq* req);
  VudErr ProcessListReq(VudServerReq* req);
  VudErr ProcessResetReq(VudServerReq* req);
};

}  // namespace vud
