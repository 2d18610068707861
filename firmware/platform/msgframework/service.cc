/*
 * Implements the posting helpers, which all end in the router's DoPost and need a router to be set
 * first.
 */
#include "vek/msgframework/service.h"

namespace vek::msgframework {

pw::Status VirtualRouter::Reply(const Message* request, Message* reply) {
  reply->Cookie(request->Cookie());
  return DoPost(request->SourceId(), request->DestinationId(), reply);
}

pw::Status Service::Post(const ServiceIdSet& destinations, Message&& message) {
  for (ServiceId destination : destinations) {
    // One message object serves all destinations, as DoPost restamps it and the queue copies it.
    // If the second of three ids fails, the first keeps its copy and the third gets none.
    pw::Status status = router_->DoPost(destination, id_, &message);
    if (!status.ok()) return status;
  }
  return pw::OkStatus();
}

pw::Status Service::Post(ServiceId destination, Message&& message) {
  return router_->DoPost(destination, id_, &message);
}

pw::Status Service::PostPrivate(Message&& message) { return router_->DoPost(id_, id_, &message); }

pw::Status Service::Reply(const Message& request, Message&& reply) {
  return router_->Reply(&request, &reply);
}

}  // namespace vek::msgframework
