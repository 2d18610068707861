#pragma once

// A service of the RPC server: its id (the hash of its fully qualified
// name) and a table of methods, each with its id (the hash of the method's
// name) and the function that runs it. Every method is a synchronous unary
// method: it reads the request payload and writes the response payload.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_span/span.h"
#include "pw_status/status.h"

namespace pw::rpc {

class Server;
class Service;

// The outcome of a method: the call's status and the response's size.
struct MethodResult {
  Status status;
  size_t response_size = 0;
};

class Method {
 public:
  // Runs the method of `service` on `request`, writing at most
  // response.size() bytes of response.
  using Invoker = MethodResult (*)(Service& service, ConstByteSpan request, ByteSpan response);

  constexpr Method(uint32_t id, Invoker invoker) : id_(id), invoker_(invoker) {}

  uint32_t id() const { return id_; }
  MethodResult Invoke(Service& service, ConstByteSpan request, ByteSpan response) const {
    return invoker_(service, request, response);
  }

 private:
  uint32_t id_;
  Invoker invoker_;
};

class Service {
 public:
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  virtual ~Service() = default;

  uint32_t id() const { return id_; }
  const Method* FindMethod(uint32_t method_id) const {
    for (const Method& method : methods_) {
      if (method.id() == method_id) return &method;
    }
    return nullptr;
  }

 protected:
  Service(uint32_t id, span<const Method> methods) : id_(id), methods_(methods) {}

 private:
  friend class Server;
  uint32_t id_;
  span<const Method> methods_;
  Service* next_ = nullptr;
  bool registered_ = false;
};

// A method of raw bytes: `kMethod` is a member function of `Impl` taking
// the request bytes and the response buffer.
template <typename Impl, MethodResult (Impl::*kMethod)(ConstByteSpan request, ByteSpan response)>
constexpr Method RawUnaryMethod(uint32_t id) {
  return Method(id, [](Service& service, ConstByteSpan request, ByteSpan response) {
    return (static_cast<Impl&>(service).*kMethod)(request, response);
  });
}

}  // namespace pw::rpc
