/*
 * Connects clients to services living in the same process, passing each message through the TLV
 * encoding on its way. A client comes either from a registered service id or directly from a
 * callback; sending encodes the request and calls the service on the caller's thread, and a
 * synchronous send then decodes the answer into the caller's record. One mutex guards the table of
 * services and the set of clients that can receive indications, and it is not held while service
 * or indication callbacks run.
 */
#include "ovmi_client.h"

#include "ovmi_tlv.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Holds its own copies of the service callbacks, so replacing or unregistering a service leaves
// clients that are already open working with the old ones. A client made by connect has only the
// asynchronous callback, and synchronous sends on it fail with OVMI_INTERNAL_ERR.
struct ovmi_client_struct {
  ovmi::testing::Service service;
  uint32_t service_id = 0;
  ovmi::testing::SyncService requests;
  ovmi_client_ind_cb ind_cb = nullptr;
  void* ind_cb_data = nullptr;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<uint32_t, std::pair<ovmi::testing::SyncService, ovmi::testing::Service>> services;
  // Only clients opened by ovmi_client_init_instance are entered here; those from connect get no
  // indications.
  std::set<ovmi_client_type> clients;
};

// Never destroyed: clients may be released while the process exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

int ovmi_client_init_instance(ovmi_idl_service_object_type service, int, ovmi_client_ind_cb ind_cb,
                              void* ind_cb_data, ovmi_client_os_params*, uint32_t,
                              ovmi_client_type* handle) {
  if (service == nullptr || handle == nullptr) {
    return OVMI_INTERNAL_ERR;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.services.find(service->service_id);
  if (it == r.services.end()) {
    return OVMI_SERVICE_ERR;
  }
  // The initializers follow the member order of the struct, which puts the asynchronous callback
  // first, while the registered pair holds the synchronous one first.
  auto* client = new ovmi_client_struct{it->second.second, service->service_id, it->second.first,
                                        ind_cb, ind_cb_data};
  // The handle is written before the lock is released, and indicate picks its targets under the
  // same lock, so an indication cannot reach the new client before its owner has the handle.
  r.clients.insert(client);
  *handle = client;
  return OVMI_NO_ERR;
}

int ovmi_client_send_msg_sync(ovmi_client_type client, unsigned int msg_id, void* req,
                              unsigned int req_len, void* resp, unsigned int resp_len,
                              unsigned int) {
  if (client == nullptr || !client->requests) {
    return OVMI_INTERNAL_ERR;
  }
  std::vector<uint8_t> wire;
  if (!ovmi::tlv::encode(msg_id, ovmi::tlv::Kind::kRequest, req, req_len, wire)) {
    return OVMI_INTERNAL_ERR;
  }
  std::vector<uint8_t> answer;
  int rc = client->requests(msg_id, wire.data(), static_cast<unsigned int>(wire.size()), answer);
  // A transport error is passed on unchanged and leaves the caller's response record untouched.
  if (rc != 0) {
    return rc;
  }
  if (!ovmi::tlv::decode(msg_id, ovmi::tlv::Kind::kResponse, answer.data(), answer.size(), resp,
                         resp_len)) {
    return OVMI_INTERNAL_ERR;
  }
  return OVMI_NO_ERR;
}

int ovmi_client_release(ovmi_client_type client) {
  if (client == nullptr) {
    return OVMI_INTERNAL_ERR;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Removal comes before deletion under the lock, so a later indicate cannot pick up a dangling
  // pointer.
  r.clients.erase(client);
  delete client;
  return OVMI_NO_ERR;
}

int ovmi_client_message_decode(ovmi_client_type client, int type, unsigned int msg_id,
                               const void* buf, unsigned int len, void* out, unsigned int out_len) {
  if (client == nullptr || type != OVMI_IDL_INDICATION) {
    return OVMI_INTERNAL_ERR;
  }
  return ovmi::tlv::decode(msg_id, ovmi::tlv::Kind::kIndication, static_cast<const uint8_t*>(buf),
                           len, out, out_len)
             ? OVMI_NO_ERR
             : OVMI_INTERNAL_ERR;
}

int ovmi_client_send_msg_async(ovmi_client_type client, unsigned int msg_id, void* req,
                               unsigned int req_len, void* resp, unsigned int resp_len,
                               ovmi_client_recv_msg_async_cb cb, void* cb_data,
                               ovmi_txn_handle* txn) {
  if (client == nullptr || !client->service) {
    return OVMI_INTERNAL_ERR;
  }
  std::vector<uint8_t> wire;
  if (!ovmi::tlv::encode(msg_id, ovmi::tlv::Kind::kRequest, req, req_len, wire)) {
    return OVMI_INTERNAL_ERR;
  }
  int rc = client->service(msg_id, wire.data(), static_cast<unsigned int>(wire.size()));
  if (rc != 0) {
    return rc;
  }
  // The handle is just the message id, so two requests with the same id get equal handles.
  if (txn != nullptr) {
    *txn = msg_id;
  }
  if (cb != nullptr) {
    // The callback runs before this function returns, on the same thread, so a lock the caller
    // holds is still held inside it. A failed send never reaches it.
    cb(client, msg_id, resp, resp_len, cb_data, OVMI_NO_ERR);
  }
  return OVMI_NO_ERR;
}

namespace ovmi::testing {

ovmi_client_type connect(Service service) {
  auto* client = new ovmi_client_struct{};
  client->service = std::move(service);
  return client;
}

void registerService(uint32_t service_id, SyncService requests, Service async) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.services[service_id] = {std::move(requests), std::move(async)};
}

void unregisterService(uint32_t service_id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.services.erase(service_id);
}

int indicate(uint32_t service_id, unsigned int msg_id, const void* buf, unsigned int len) {
  // Targets are gathered under the lock but called after it is released; the mutex is not
  // recursive, so a callback that opened a client would otherwise deadlock.
  std::vector<ovmi_client_type> targets;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (ovmi_client_type c : r.clients) {
      if (c->service_id == service_id && c->ind_cb != nullptr) {
        targets.push_back(c);
      }
    }
  }
  for (ovmi_client_type c : targets) {
    c->ind_cb(c, msg_id, const_cast<void*>(buf), len, c->ind_cb_data);
  }
  return static_cast<int>(targets.size());
}

// Meant for clients from connect: one opened by ovmi_client_init_instance must go through
// ovmi_client_release, which also takes it out of the registry.
void disconnect(ovmi_client_type client) { delete client; }

}  // namespace ovmi::testing
