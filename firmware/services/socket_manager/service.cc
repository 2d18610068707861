#define PW_LOG_MODULE_NAME "SocketMgr"

#include "vek/mf_services/socket_manager/service.h"

#include <utility>

#include "pw_log/log.h"
#include "record_message.h"

namespace vek::mf_services::socket_manager {
namespace {

using msgframework::Message;

}  // namespace

pw::Status Service::StartSocketOffload(StartSocketOffloadParams&& params) {
  return PostPrivate(RecordMessage(kStartSocketOffload, std::move(params)));
}

pw::Status Service::SocketWriteRequest(SocketWriteRequestParameters&& params) {
  return PostPrivate(RecordMessage(kSocketWriteRequest, std::move(params)));
}

pw::Status Service::SocketClose(const SocketCloseParameters& params) {
  return PostPrivate(RecordMessage(kSocketClose, SocketCloseParameters(params)));
}

void Service::Dispatch(const Message* message) {
  if (LacksRecord(*message, kStartSocketOffload, kSocketClose)) {
    PW_LOG_ERROR("msg_type %d without its record", static_cast<int>(message->Type()));
    return;
  }
  switch (message->Type()) {
    case kStartSocketOffload: {
      StartSocketOffloadParams& params = message->PayloadAs<StartSocketOffloadParams>();
      const pw::Status status = backend_.StartSocketOffload(params.socket_id, params.endpoint_id,
                                                            params.acl_connection_handle,
                                                            params.rx_config, params.tx_config);
      if (!status.ok()) {
        PW_LOG_ERROR("Start Socket Offload failed: %s, Socket ID: %llu, Endpoint ID: %llu",
                     status.str(), static_cast<unsigned long long>(params.socket_id),
                     static_cast<unsigned long long>(params.endpoint_id));
      }
      if (params.completion != nullptr) {
        params.completion(status, params.request_tag, params.socket_id);
      }
      return;
    }
    case kSocketWriteRequest: {
      SocketWriteRequestParameters& params = message->PayloadAs<SocketWriteRequestParameters>();
      backend_.SocketWriteRequest(params.socket_id, std::move(params.payload));
      return;
    }
    case kSocketClose:
      backend_.SocketClose(message->PayloadAs<SocketCloseParameters>().socket_id);
      return;
    default:
      PW_LOG_ERROR("msg_type not defined: %d", static_cast<int>(message->Type()));
      return;
  }
}

}  // namespace vek::mf_services::socket_manager
