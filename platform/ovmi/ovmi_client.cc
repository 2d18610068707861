#include "ovmi_client.h"

struct ovmi_client_struct {
  ovmi::testing::Service service;
};

int ovmi_client_send_msg_async(ovmi_client_type client, unsigned int msg_id, void* req,
                               unsigned int req_len, void* resp, unsigned int resp_len,
                               ovmi_client_recv_msg_async_cb cb, void* cb_data,
                               ovmi_txn_handle* txn) {
  if (client == nullptr || !client->service) {
    return OVMI_INTERNAL_ERR;
  }
  int rc = client->service(msg_id, req, req_len);
  if (rc != 0) {
    return rc;
  }
  if (txn != nullptr) {
    *txn = msg_id;
  }
  if (cb != nullptr) {
    cb(client, msg_id, resp, resp_len, cb_data, OVMI_NO_ERR);
  }
  return OVMI_NO_ERR;
}

namespace ovmi::testing {

ovmi_client_type connect(Service service) { return new ovmi_client_struct{std::move(service)}; }

void disconnect(ovmi_client_type client) { delete client; }

}  // namespace ovmi::testing
