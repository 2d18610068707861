#pragma once

// The modem messaging client library's calls that the data-services module
// makes on an open client. Here a client is connected to an in-process
// service (the simulated modem or a test). Requests, responses and
// indications travel in the library's wire form (ovmi_tlv.h): the client
// encodes each request record, the service answers with an encoded
// response, and indications arrive encoded until the receiver decodes them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct ovmi_client_struct;
using ovmi_client_type = ovmi_client_struct*;
using ovmi_txn_handle = uint32_t;

enum ovmi_client_error_type : int {
  OVMI_NO_ERR = 0,
  OVMI_INTERNAL_ERR = -1,
  OVMI_SERVICE_ERR = -2,
};

// A service definition: which modem service a client is opened for.
struct ovmi_idl_service_object {
  uint32_t library_version;
  uint32_t idl_version;
  uint32_t idl_minor_version;
  uint32_t service_id;
  uint32_t max_msg_len;
  uint16_t n_requests;
  uint16_t n_responses;
  uint16_t n_indications;
};
using ovmi_idl_service_object_type = const ovmi_idl_service_object*;

struct ovmi_client_os_params {
  int unused;
};

constexpr int OVMI_IDL_INDICATION = 2;

using ovmi_client_ind_cb = void (*)(ovmi_client_type client, unsigned int msg_id, void* ind_buf,
                                    unsigned int ind_buf_len, void* ind_cb_data);

using ovmi_client_recv_msg_async_cb = void (*)(ovmi_client_type client, unsigned int msg_id,
                                               void* resp, unsigned int resp_len, void* cb_data,
                                               ovmi_client_error_type transp_err);

int ovmi_client_send_msg_async(ovmi_client_type client, unsigned int msg_id, void* req,
                               unsigned int req_len, void* resp, unsigned int resp_len,
                               ovmi_client_recv_msg_async_cb cb, void* cb_data,
                               ovmi_txn_handle* txn);

// Opens a client of the service (instance 0xFFFF: any) whose indications go
// to `ind_cb`; 0 and the handle, or an error when no such service runs.
int ovmi_client_init_instance(ovmi_idl_service_object_type service, int instance,
                              ovmi_client_ind_cb ind_cb, void* ind_cb_data,
                              ovmi_client_os_params* os_params, uint32_t timeout,
                              ovmi_client_type* handle);
int ovmi_client_send_msg_sync(ovmi_client_type client, unsigned int msg_id, void* req,
                              unsigned int req_len, void* resp, unsigned int resp_len,
                              unsigned int timeout_msecs);
int ovmi_client_release(ovmi_client_type client);
// Decodes a received message of `type` (2: indication) into its record;
// fails on a malformed message or a record of another size.
int ovmi_client_message_decode(ovmi_client_type client, int type, unsigned int msg_id,
                               const void* buf, unsigned int len, void* out, unsigned int out_len);

namespace ovmi::testing {

// A service clients can open (by service id): `requests` serves synchronous
// requests (the encoded request in, the encoded response out), `async` the
// asynchronous ones (the encoded request). Both return the transport result.
using SyncService = std::function<int(unsigned int msg_id, const uint8_t* req, unsigned int req_len,
                                      std::vector<uint8_t>& resp)>;
// An in-process service behind a client: returns the transport result of one
// encoded request (0 = sent).
using Service = std::function<int(unsigned int msg_id, const uint8_t* req, unsigned int req_len)>;
void registerService(uint32_t service_id, SyncService requests, Service async);
void unregisterService(uint32_t service_id);
// Sends an encoded indication to every client of the service; returns how
// many got it.
int indicate(uint32_t service_id, unsigned int msg_id, const void* buf, unsigned int len);

ovmi_client_type connect(Service service);
void disconnect(ovmi_client_type client);

}  // namespace ovmi::testing
