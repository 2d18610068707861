// Flow priority of encapsulated tunnels: the flow-priority client and the
// module's decision of when a reference adds or deletes its tunnel's flow.

#include "ifmx/ProxyPrio.h"

#include <arpa/inet.h>

#include <cstring>

#include "flowprid/flowprid_client.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {

namespace {

// Keeps one priority flow per encapsulated tunnel in the flowprid service. ModemProxy decides from
// its reference count when a tunnel's flow is added or deleted and remembers the flows in flows_;
// ProxyPrio owns the client connection and builds the requests. When the service restarts, a
// separate thread registers the client again and then runs the restart callback. ProxyPrio's
// mutex_ guards the connection and initialised_, and restarts_mutex_ guards the thread list.
// ModemProxy's own lock is taken before ProxyPrio's, as shsRestartHandler shows.
constexpr int kLogTrace = 1;
constexpr int kLogError = 4;
constexpr uint32_t kEventRestarted = 1;
constexpr uint32_t kAddFlow = 10;
constexpr uint32_t kDeleteFlow = 11;
constexpr size_t kAddLength = 128;
constexpr size_t kAddReplyLength = 2;
constexpr size_t kDeleteLength = 1024;
constexpr size_t kDeleteReplyLength = 2044;

}  // namespace

ProxyPrio::ProxyPrio(std::function<void()> restartCallback)
    : restart_callback_(std::move(restartCallback)) {
  // Held during registration, so a restart thread started by an early event waits in
  // handleFlowpridRestart until this first attempt is over.
  std::lock_guard<std::mutex> lock(mutex_);
  shscInit();
}

ProxyPrio::~ProxyPrio() {
  // Restart threads still running finish first: they use this client.
  std::vector<Restart> restarts;
  {
    std::lock_guard<std::mutex> lock(restarts_mutex_);
    // The list is emptied under its lock but joined outside it, so the lock is not held while
    // waiting for a restart to finish.
    restarts.swap(restarts_);
  }
  for (Restart& r : restarts) {
    r.thread.join();
  }
  if (initialised_) {
    flowprid_client_exit();
  }
}

// The caller holds mutex_. On failure initialised_ stays false, and later add and delete calls are
// refused with a log line.
void ProxyPrio::shscInit() {
  const int rc = flowprid_client_init(shsCallback, this);
  if (rc == 0) {
    IFMX_LOG(kLogTrace, "%s(): Inited shs client");
    initialised_ = true;
  } else {
    IFMX_LOG(kLogError, "%s(): Could not init shs client due to error %d", rc);
  }
}

void ProxyPrio::startRestartThread() {
  std::lock_guard<std::mutex> lock(restarts_mutex_);
  // Threads that have ended are joined here, so the list stays short.
  for (auto it = restarts_.begin(); it != restarts_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = restarts_.erase(it);
    } else {
      ++it;
    }
  }
  // Shared by the thread and the list entry, so the flag stays valid whichever goes first. The
  // thread sets it as its last step.
  auto done = std::make_shared<std::atomic<bool>>(false);
  restarts_.push_back({std::thread([this, done] {
                         handleFlowpridRestart();
                         done->store(true);
                       }),
                       done});
}

void ProxyPrio::shscReset() { startRestartThread(); }

void ProxyPrio::handleFlowpridRestart() {
  bool registered = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the old registration is given up, so if shscInit fails the client counts as
    // not set up.
    initialised_ = false;
    flowprid_client_exit();
    shscInit();
    registered = initialised_;
  }
  // Called after mutex_ is released: a callback that adds the flows again, as shsRestartHandler
  // does, enters shsAddFlow, which takes the same non-recursive mutex. Without a registration
  // there is nothing to add to, so it is skipped.
  if (registered && restart_callback_) {
    restart_callback_();
  }
}

void ProxyPrio::shsCallback(uint32_t event, void* /*data*/, uint32_t /*len*/, void* context) {
  if (event != kEventRestarted || context == nullptr) {
    return;
  }
  IFMX_LOG(kLogTrace, "%s(): flowprid restart detected");
  // The reconnect runs on its own thread, so the client's callback returns without waiting for it
  // or for mutex_.
  static_cast<ProxyPrio*>(context)->startRestartThread();
}

// Sends one add request and returns true only if the service accepted it. The port is expected in
// host order, as the callers convert it with ntohs, and both addresses must parse in the given
// family.
bool ProxyPrio::shsAddFlow(int family, const std::string& source, const std::string& destination,
                           uint16_t port, uint8_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t request[kAddLength] = {};
  const uint32_t flow = id;
  const int32_t fam = family;
  // The request is filled by byte offset, numbers in the machine's own byte order: flow id at 0,
  // family at 4, source at 8, destination at 24, port at 40. An IPv4 address uses 4 bytes of its
  // 16-byte slot and the rest stays zero.
  std::memcpy(request, &flow, 4);
  std::memcpy(request + 4, &fam, 4);
  bool ok = true;
  for (auto [text, offset] :
       {std::pair<const std::string*, size_t>{&source, 8}, {&destination, 24}}) {
    // Once one address has failed the other is not tried, so only the first bad text is logged.
    if (ok && inet_pton(family, text->c_str(), request + offset) != 1) {
      IFMX_LOG(kLogError, "%s(): inet_pton failed for %s", text->c_str());
      ok = false;
    }
  }
  std::memcpy(request + 40, &port, 2);
  request[44] = 253;
  request[46] = 1;
  request[47] = 1;
  request[49] = 1;
  if (ok && !initialised_) {
    IFMX_LOG(kLogError, "%s(): flowprid client is not setup");
    ok = false;
  }
  if (ok) {
    uint8_t reply[kAddReplyLength] = {};
    const int rc = flowprid_client_send(kAddFlow, request, kAddLength, reply, kAddReplyLength);
    if (rc != 0) {
      IFMX_LOG(kLogError, "%s(): Adding flow failed with error %d", rc);
      ok = false;
    }
  }
  if (ok) {
    IFMX_LOG(kLogTrace,
             "%s(): Added flow id %d successfully for ip %d source %s destination %s port %u",
             static_cast<int>(id), family, source.c_str(), destination.c_str(),
             static_cast<unsigned>(port));
    return true;
  }
  IFMX_LOG(kLogError, "%s(): Could not add flow ip %d source %s destination %s port %u", family,
           source.c_str(), destination.c_str(), static_cast<unsigned>(port));
  return false;
}

// Returns nothing: a missing client or a refused request is only logged, and the caller carries on
// as if the flow were gone.
void ProxyPrio::shsDelFlow(uint8_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialised_) {
    IFMX_LOG(kLogError, "%s(): flowprid client is not setup");
    return;
  }
  // make_unique zeroes both arrays, so the request bytes not set below are sent as 0.
  auto request = std::make_unique<uint8_t[]>(kDeleteLength);
  auto reply = std::make_unique<uint8_t[]>(kDeleteReplyLength);
  request[0] = 1;
  const uint32_t flow = id;
  std::memcpy(request.get() + 4, &flow, 4);
  const int rc = flowprid_client_send(kDeleteFlow, request.get(), kDeleteLength, reply.get(),
                                      kDeleteReplyLength);
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): Unable to delete flow id %u", static_cast<unsigned>(id));
  } else {
    IFMX_LOG(kLogTrace, "%s(): Deleted flow id %u", static_cast<unsigned>(id));
  }
}

// Returns true also when there is nothing to do: another technology, no UDP encapsulation, or a
// tunnel that other references share. False means an address did not convert, flows_ did not fit
// the request, or the add failed.
bool ModemProxy::updateShsFlowInfo(int32_t technology,
                                   wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, bool add) {
  if (technology != WDS_TECHNOLOGY_NAME_C_IWLAN_V01) {
    IFMX_LOG(kLogTrace, "%s(): Skipping rule update for tech %d", technology);
    return true;
  }
  if (sa.udp_encap_port_valid == 0 || sa.is_udp_encaps_valid == 0 || sa.is_udp_encaps == 0) {
    IFMX_LOG(kLogTrace, "%s(): No UDP encap information present");
    return true;
  }
  auto [remote, remote_family, remote_ok] = getAddress(sa.dest_addr);
  (void)remote_family;
  if (!remote_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
    return false;
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel destination address %s", remote.c_str());
  auto [local, family, local_ok] = getAddress(sa.local_addr);
  if (!local_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel local address");
    return false;
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel local address %s", local.c_str());
  IFMX_LOG(kLogTrace, "%s(): tunnel ip family %d", family);
  const uint16_t port = sa.udp_encap_port;
  // Acts only when exactly one reference uses the tunnel, so the reference must be counted during
  // the call, on add and on delete. With two references, the first add sees 1 and creates the
  // flow, the second sees 2 and does nothing; the first delete sees 2 and keeps it, the last sees
  // 1 and removes it.
  if (getTechReference(technology, family, local, remote, port) != 1) {
    return true;
  }
  // 0 stands for "no such flow", which is why the loop passes over an entry with id 0.
  uint8_t found = 0;
  for (const auto& [id, flow] : flows_) {
    if (id != 0 && flow.family == family && flow.source == local && flow.destination == remote &&
        flow.port == port) {
      found = id;
      break;
    }
  }
  if (add) {
    if (found != 0) {
      IFMX_LOG(kLogError, "%s(): Cannot re-add existing flow %u with ip %d src %s dst %s port %u",
               static_cast<unsigned>(found), family, local.c_str(), remote.c_str(),
               static_cast<unsigned>(ntohs(port)));
      return false;
    }
    const auto id = static_cast<uint8_t>(prio_.firstFlowId() + static_cast<int>(flows_.size()));
    // The port is stored in network order, as in the record, so that the comparison above works;
    // it is converted only for the request and the logs.
    if (!flows_.emplace(id, ShsFlow{family, local, remote, port}).second) {
      IFMX_LOG(kLogError, "%s(): Could not insert into store");
      return false;
    }
    if (!prio_.shsAddFlow(family, local, remote, ntohs(port), id)) {
      // The entry goes again if the service refused the flow, so flows_ does not claim a flow that
      // was not added and a later add can try anew.
      flows_.erase(id);
      return false;
    }
    return true;
  }
  if (found == 0) {
    IFMX_LOG(kLogError, "%s(): Cannot find existing flow with ip %d src %s dst %s port %u", family,
             local.c_str(), remote.c_str(), static_cast<unsigned>(ntohs(port)));
    return false;
  }
  // Removed from the store whatever the service answers, so a restart does not bring the flow
  // back.
  flows_.erase(found);
  prio_.shsDelFlow(found);
  return true;
}

// Takes the module's mutex_, so it must not be called with it held. Each remembered flow is sent
// again under its old id, which keeps later deletes valid. A failed add is logged by shsAddFlow,
// and the flow stays in the store.
void ModemProxy::shsRestartHandler() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, flow] : flows_) {
    prio_.shsAddFlow(flow.family, flow.source, flow.destination, ntohs(flow.port), id);
  }
}

}  // namespace Ifmx
