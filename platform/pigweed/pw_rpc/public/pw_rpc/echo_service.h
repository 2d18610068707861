#pragma once

// The echo service: "pw.rpc.EchoService", method "Echo", answers every
// request with its own message (EchoMessage { string msg = 1; }), byte for
// byte.

#include <cstring>

#include "pw_rpc/channel.h"
#include "pw_rpc/service.h"

namespace pw::rpc {

class EchoService final : public Service {
 public:
  static constexpr uint32_t kServiceId = internal::Hash("pw.rpc.EchoService");
  static constexpr uint32_t kEchoMethodId = internal::Hash("Echo");

  EchoService();

  MethodResult Echo(ConstByteSpan request, ByteSpan response) {
    if (request.size() > response.size()) return {Status::ResourceExhausted(), 0};
    if (!request.empty()) std::memcpy(response.data(), request.data(), request.size());
    return {OkStatus(), request.size()};
  }
};

namespace internal {
inline constexpr Method kEchoServiceMethods[] = {
    RawUnaryMethod<EchoService, &EchoService::Echo>(EchoService::kEchoMethodId)};
}  // namespace internal

inline EchoService::EchoService() : Service(kServiceId, internal::kEchoServiceMethods) {}

}  // namespace pw::rpc
