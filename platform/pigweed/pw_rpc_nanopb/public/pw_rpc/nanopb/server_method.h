#pragma once

// Synchronous unary methods whose request and response are nanopb
// messages: the adapter decodes the request payload into the request
// struct, runs the implementation's member function and encodes its
// response struct as the response payload.
//
//   class Impl : public pw::rpc::Service {
//     pw::Status Method(const Request& request, Response& response);
//   };
//   NanopbUnaryMethod<Impl, Request, Response, &Impl::Method,
//                     Request_fields, Response_fields>(method_id)

#include <cstdint>

#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_rpc/service.h"

namespace pw::rpc {

template <typename Impl, typename Request, typename Response,
          Status (Impl::*kMethod)(const Request&, Response&), const pb_msgdesc_t* kRequestFields,
          const pb_msgdesc_t* kResponseFields>
constexpr Method NanopbUnaryMethod(uint32_t id) {
  return Method(id, [](Service& service, ConstByteSpan request_bytes, ByteSpan response_bytes) {
    Request request{};
    pb_istream_t input = pb_istream_from_buffer(
        reinterpret_cast<const pb_byte_t*>(request_bytes.data()), request_bytes.size());
    if (!pb_decode(&input, kRequestFields, &request)) return MethodResult{Status::DataLoss(), 0};
    Response response{};
    const Status status = (static_cast<Impl&>(service).*kMethod)(request, response);
    pb_ostream_t output = pb_ostream_from_buffer(
        reinterpret_cast<pb_byte_t*>(response_bytes.data()), response_bytes.size());
    if (!pb_encode(&output, kResponseFields, &response)) {
      return MethodResult{Status::Internal(), 0};
    }
    return MethodResult{status, output.bytes_written};
  });
}

}  // namespace pw::rpc
