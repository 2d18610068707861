#pragma once

// The modem messaging client library's calls that the data-services module
// makes on an open client. Here a client is connected to an in-process
// service (the simulated modem or a test), which receives each request's
// decoded record and answers asynchronous requests through their callback.

#include <cstddef>
#include <cstdint>
#include <functional>

struct ovmi_client_struct;
using ovmi_client_type = ovmi_client_struct*;
using ovmi_txn_handle = uint32_t;

enum ovmi_client_error_type : int {
  OVMI_NO_ERR = 0,
  OVMI_INTERNAL_ERR = -1,
  OVMI_SERVICE_ERR = -2,
};

using ovmi_client_recv_msg_async_cb = void (*)(ovmi_client_type client, unsigned int msg_id,
                                               void* resp, unsigned int resp_len, void* cb_data,
                                               ovmi_client_error_type transp_err);

int ovmi_client_send_msg_async(ovmi_client_type client, unsigned int msg_id, void* req,
                               unsigned int req_len, void* resp, unsigned int resp_len,
                               ovmi_client_recv_msg_async_cb cb, void* cb_data,
                               ovmi_txn_handle* txn);

namespace ovmi::testing {

// An in-process service behind a client: returns the transport result of one
// request (0 = sent).
using Service = std::function<int(unsigned int msg_id, const void* req, unsigned int req_len)>;
ovmi_client_type connect(Service service);
void disconnect(ovmi_client_type client);

}  // namespace ovmi::testing
