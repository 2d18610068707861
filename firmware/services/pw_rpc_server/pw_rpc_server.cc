// Brings up connections and services, takes them down in the opposite order, and in between hands
// each data-link event to the connection it belongs to.
#define PW_LOG_MODULE_NAME "RPCSRV"

#include "vek/mf_services/pw_rpc_server.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services {

using shared::data_link::McuDataLinkRpcConnection;

void PwRpcServer::Setup() {
  for (McuDataLinkRpcConnection& connection : connections_) connection.Open();
  for (pw::rpc::Service& service : services_) server_.RegisterService(service);
}

void PwRpcServer::Teardown() {
  for (pw::rpc::Service& service : services_) server_.UnregisterService(service);
  for (McuDataLinkRpcConnection& connection : connections_) connection.Close();
}

void PwRpcServer::Dispatch(const msgframework::Message* msg) {
  // The connections post just this one type, so any other is a programming error and fatal.
  PW_CHECK(msg->Type() == MessageType::kRpcEventFromDataLink,
           "PwRpcServer does not support message %d", static_cast<int>(msg->Type()));
  // The constructor gave connection i the value i, so the value indexes the list directly; with
  // two connections, 2 is already fatal.
  const uint32_t index = msg->Value();
  PW_CHECK(index < connections_.size(), "No RPC connection %u", static_cast<unsigned>(index));
  connections_[index].ProcessRpcEvent(static_cast<McuDataLinkRpcConnection::Event>(msg->Cookie()));
}

}  // namespace vek::mf_services
