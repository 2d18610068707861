#pragma once

// Data datagrams of whole packets, as both links send them: the first
// datagram is the packet header and up to 252 bytes, each continuation its
// type byte and up to 254 bytes. For tests and fuzz seeds.

#include <algorithm>
#include <vector>

#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/testing/bytes.h"

namespace vek::shared::data_link::testing {

inline std::vector<Bytes> DataDatagrams(pw::ConstByteSpan packet) {
  std::vector<Bytes> out;
  Bytes first(kFirstDatagramHeaderSize);
  EncodeDataPacketHeader(static_cast<uint16_t>(packet.size()), first);
  size_t at = std::min(packet.size(), kMaxFirstPayload);
  first.insert(first.end(), packet.begin(), packet.begin() + static_cast<long>(at));
  out.push_back(std::move(first));
  while (at < packet.size()) {
    const size_t n = std::min(packet.size() - at, kMaxContinuationPayload);
    Bytes next{std::byte(static_cast<uint8_t>(DatagramType::kDataContinuation))};
    next.insert(next.end(), packet.begin() + static_cast<long>(at),
                packet.begin() + static_cast<long>(at + n));
    out.push_back(std::move(next));
    at += n;
  }
  return out;
}

}  // namespace vek::shared::data_link::testing
