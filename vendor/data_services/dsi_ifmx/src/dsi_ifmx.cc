#include "dsi_ifmx/dsi_ifmx.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "diag/msg.h"

#define DSI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The process identity printed in every line, filled on first use.
char l2s_proc_name[50];
int l2s_pid;

constexpr size_t kRequestSize = 288;
constexpr size_t kResponseSize = 928;
constexpr size_t kLineSize = 512;
constexpr uint32_t kStatusSuccess = 1;

// Daemon request record.
constexpr size_t kReqPid = 0, kReqTxn = 4, kReqCommand = 12, kReqLookupKind = 16, kReqLink = 20,
                 kReqMtuArgument = 24, kReqLookupId = 32, kReqLookupMask = 36, kReqProfile = 40,
                 kReqProfile3gpp2 = 41, kReqTechPref = 42, kReqExtTechPref = 44, kReqIpFamily = 48,
                 kReqApn = 52, kReqDatagin = 204, kReqBuApnName = 212, kReqBuApnType = 216,
                 kReqApnType = 220, kReqApnTypeMask = 224, kReqPortForwarding = 260,
                 kReqOemProxy = 264;
constexpr size_t kApnSize = 151;
// Daemon response / event record.
constexpr size_t kEvMask = 0, kEvId = 8, kEvLink = 12, kEvAddrValue = 16, kEvAddr1 = 20,
                 kEvAddr1Value = 148, kEvBlock800 = 152, kEvValue1000 = 168, kEvAddr2 = 172,
                 kEvAddr2Value = 300, kEvAddr3 = 304, kEvAddr4 = 432, kEvDeviceName = 560,
                 kEvMtu = 576, kEvValue200 = 588, kEvStatus = 608, kEvValue616 = 616,
                 kEvRouteAnswer = 832, kEvPortForwarding = 860, kEvOemProxy = 880, kEvFlowId = 888,
                 kEvFlowType = 892, kEvValue896 = 896, kEvValue912 = 912, kEvValue916 = 916,
                 kEvHandle = 904;
constexpr size_t kAddressBlock = 128;
constexpr size_t kDeviceName = 16;
constexpr uint32_t kResponseDeviceNameValid = 0x40;
constexpr uint32_t kResponseMtuValid = 0x100;
// DSI route lookup request.
constexpr size_t kDsiId = 0, kDsiMask = 4, kDsiProfile = 8, kDsiProfile3gpp2 = 9, kDsiTechPref = 10,
                 kDsiExtTechPref = 12, kDsiIpFamily = 16, kDsiApn = 20, kDsiDatagin = 172,
                 kDsiBuApnName = 176, kDsiBuApnType = 180, kDsiApnType = 184, kDsiApnTypeMask = 192;
// DSI answers.
constexpr size_t kAnsDeviceName = 904, kAnsDeviceValid = 924, kAnsStatus = 616, kAnsValue = 624;

std::mutex dsi_ifmx_txn_mutex;
uint32_t g_txn = 0;

uint32_t get32(const void* base, size_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}
void put32(void* base, size_t offset, uint32_t value) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(value));
}
void copy(void* to, size_t to_offset, const void* from, size_t from_offset, size_t size) {
  std::memcpy(static_cast<uint8_t*>(to) + to_offset,
              static_cast<const uint8_t*>(from) + from_offset, size);
}

void pid_setup() {
  if (l2s_pid != 0) {
    return;
  }
  l2s_pid = static_cast<int>(getpid());
  FILE* comm = std::fopen("/proc/self/comm", "r");
  if (comm != nullptr) {
    if (std::fgets(l2s_proc_name, sizeof(l2s_proc_name), comm) != nullptr) {
      l2s_proc_name[strcspn(l2s_proc_name, "\n")] = '\0';
    }
    std::fclose(comm);
  }
}

__attribute__((format(printf, 1, 2))) void dsiLog(const char* format, ...) {
  pid_setup();
  char text[kLineSize];
  const int prefix = std::snprintf(text, sizeof(text), "%s[%d] ", l2s_proc_name, l2s_pid);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + prefix, sizeof(text) - static_cast<size_t>(prefix), format, args);
  va_end(args);
  msg_sprintf(text);
}

uint32_t nextTransaction() {
  std::lock_guard<std::mutex> lock(dsi_ifmx_txn_mutex);
  return ++g_txn;
}

// The request and response records of one command, zeroed; freed on every
// path.
struct Exchange {
  uint8_t* request = static_cast<uint8_t*>(std::calloc(1, kRequestSize));
  uint8_t* response = static_cast<uint8_t*>(std::calloc(1, kResponseSize));
  ~Exchange() {
    std::free(request);
    std::free(response);
  }
  bool allocated(const char* function) const {
    if (request == nullptr) {
      dsiLog("%s(): failed to allocate request buffer", function);
    }
    if (response == nullptr) {
      dsiLog("%s(): failed to allocate response buffer", function);
    }
    return request != nullptr && response != nullptr;
  }
  bool send(ifmx_client_hndl handle, uint32_t command) {
    return ifmx_send_client_cmd(handle, command, request, response) != -1;
  }
  bool succeeded() const { return get32(response, kEvStatus) == kStatusSuccess; }
};

struct EventName {
  uint32_t id;
  const char* text;
  int payload_code;  // -1: not written
  int dsi_event;     // -1: not written
};

constexpr EventName kEvents[] = {
    {1, "EVENT_CLIENT_CMD received", 15, -1},
    {2, "EVENT_IFACE_UP received", 1, 1},
    {3, "EVENT_IFACE_DOWN received", 2, 2},
    {4, "EVENT_IFACE_RECONFIGURED received", 3, 5},
    {5, "EVENT_IFACE_DELADDR received", 12, 8},
    {6, "EVENT_IFACE_NEWADDR received", 11, 7},
    {7, "EVENT_MTU_UPDATE received", 16, 19},
    {8, "EVENT_EXT_IP_CONFIG received", 3, 5},
    {9, "EVENT_FLOW_ACTIVATED received", 4, 6},
    {10, "EVENT_FLOW_DELETED received", 5, 6},
    {11, "EVENT_FLOW_MODIFIED received", 6, 6},
    {12, "EVENT_FLOW_SUSPENDED received", 7, 6},
    {13, "EVENT_FLOW_ENABLED received", 8, 6},
    {14, "EVENT_FLOW_DISABLED received", 9, 6},
    {15, "Event_PDU_AVAILABLE received", -1, 20},
    {16, "Event_PDU_PROMOTION received", -1, 21},
    {17, "Event_PDU_RELEASE received", -1, 22},
    {18, "Event_PDU_RECONFIGURE received", -1, 23},
    {19, "DSI_IFMX_OEMPRXY_IFACE_UP received", -1, 28},
    {20, "DSI_IFMX_OEMPRXY_IFACE_DOWN received", -1, 29},
    {29, "Event_OP_FAILED received", -1, 2},
    {30, "DSI_IFMX_USER_CMD received", 15, -1},
};

// Payload offsets.
constexpr size_t kPayMask = 0, kPayCode = 4, kPayLink = 8, kPayFlowId = 12, kPayFlowType = 16,
                 kPayAddrValue = 20, kPayAddr1 = 24, kPayAddr1Value = 152, kPayBlock800 = 156,
                 kPayFlag400 = 172, kPayValue1000 = 176, kPayAddr2 = 180, kPayAddr2Value = 308,
                 kPayAddr3 = 312, kPayAddr4 = 440, kPayDeviceName = 568, kPayMtu = 584,
                 kPayValue200 = 600, kPayValue876 = 876, kPayFlag880 = 880, kPayValue884 = 884,
                 kPayValue928 = 928;

}  // namespace

DSI_EXPORT int dsiTranslateIfmxEvent(const void* event_info, void* payload, uint8_t* dsi_event) {
  if (event_info == nullptr || payload == nullptr || dsi_event == nullptr) {
    dsiLog("%s(): invalid params!", __func__);
    return -1;
  }
  const uint32_t id = get32(event_info, kEvId);
  const EventName* name = nullptr;
  for (const EventName& candidate : kEvents) {
    if (candidate.id == id) {
      name = &candidate;
    }
  }
  if (name == nullptr) {
    dsiLog("we don't handle event %d at present", static_cast<int>(id));
    return -1;
  }
  dsiLog("%s", name->text);
  if (name->payload_code >= 0) {
    put32(payload, kPayCode, static_cast<uint32_t>(name->payload_code));
  }
  if (name->dsi_event >= 0) {
    *dsi_event = static_cast<uint8_t>(name->dsi_event);
  }
  auto* out = static_cast<uint8_t*>(payload);
  if (id >= 9 && id <= 14) {
    copy(payload, kPayLink, event_info, kEvLink, 4);
    copy(payload, kPayFlowId, event_info, kEvFlowId, 4);
    copy(payload, kPayFlowType, event_info, kEvFlowType, 1);
    copy(payload, kPayDeviceName, event_info, kEvDeviceName, kDeviceName);
    char device[kDeviceName + 1] = {};
    std::memcpy(device, out + kPayDeviceName, kDeviceName);
    dsiLog("payload code %u", get32(payload, kPayCode));
    dsiLog("link %u", get32(payload, kPayLink));
    dsiLog("flow id %u", get32(payload, kPayFlowId));
    dsiLog("flow type %u", out[kPayFlowType]);
    dsiLog("device name %s", device);
  } else if (id >= 15 && id <= 18) {
    copy(payload, kPayValue876, event_info, kEvValue616, 4);
    copy(payload, kPayAddr1, event_info, kEvAddr1, 2);
    copy(payload, kPayValue200, event_info, kEvValue200, 4);
  } else if (id == 29) {
    copy(payload, kPayLink, event_info, kEvLink, 4);
    copy(payload, kPayValue876, event_info, kEvValue616, 4);
    copy(payload, kPayValue928, event_info, kEvValue896, 4);
  }
  const uint32_t mask = get32(event_info, kEvMask);
  uint32_t payload_mask = get32(payload, kPayMask);
  if ((mask & 0x2) != 0) {
    payload_mask |= 0x1;
    copy(payload, kPayLink, event_info, kEvLink, 4);
  }
  if ((mask & 0x40) != 0) {
    payload_mask |= 0x40;
    copy(payload, kPayDeviceName, event_info, kEvDeviceName, kDeviceName);
  }
  if ((mask & 0x4) != 0) {
    payload_mask |= 0x1004;
    copy(payload, kPayAddr1, event_info, kEvAddr1, kAddressBlock);
    copy(payload, kPayAddr1Value, event_info, kEvAddr1Value, 4);
    copy(payload, kPayAddrValue, event_info, kEvAddrValue, 4);
  }
  if ((mask & 0x800) != 0) {
    payload_mask |= 0x2004;
    copy(payload, kPayBlock800, event_info, kEvBlock800, 16);
  }
  if ((mask & 0x1000) != 0) {
    payload_mask |= 0x800;
    const uint32_t value = get32(event_info, kEvValue1000);
    put32(payload, kPayValue1000, value > 3 ? 3 : value);
  }
  if ((mask & 0x8) != 0) {
    payload_mask |= 0x8;
    copy(payload, kPayAddr2, event_info, kEvAddr2, kAddressBlock);
    copy(payload, kPayAddr2Value, event_info, kEvAddr2Value, 4);
  }
  if ((mask & 0x10) != 0) {
    payload_mask |= 0x10;
    copy(payload, kPayAddr3, event_info, kEvAddr3, kAddressBlock);
  }
  if ((mask & 0x20) != 0) {
    payload_mask |= 0x20;
    copy(payload, kPayAddr4, event_info, kEvAddr4, kAddressBlock);
  }
  if ((mask & 0x100) != 0) {
    payload_mask |= 0x200;
    copy(payload, kPayMtu, event_info, kEvMtu, 12);
  }
  if ((mask & 0x200) != 0) {
    payload_mask |= 0x400;
    copy(payload, kPayValue200, event_info, kEvValue200, 4);
  }
  if ((mask & 0x400) != 0) {
    out[kPayFlag400] = 1;
  }
  if ((mask & 0x10000) != 0) {
    copy(payload, kPayValue876, event_info, kEvValue912, 4);
  }
  if ((mask & 0x20000) != 0) {
    out[kPayFlag880] = 1;
    copy(payload, kPayValue884, event_info, kEvValue916, 4);
  }
  put32(payload, kPayMask, payload_mask);
  return 0;
}

DSI_EXPORT int dsiTranslateRouteLookupRequest(uint32_t kind, const void* dsi_request,
                                              void* ifmx_request) {
  if (dsi_request == nullptr || ifmx_request == nullptr) {
    dsiLog("%s(): invalid params!", __func__);
    return -1;
  }
  const uint32_t mask = get32(dsi_request, kDsiMask);
  uint32_t copied = 0;
  put32(ifmx_request, kReqLookupKind, kind);
  copy(ifmx_request, kReqLookupId, dsi_request, kDsiId, 4);
  copy(ifmx_request, kReqDatagin, dsi_request, kDsiDatagin, 4);
  struct Field {
    uint32_t bit;
    size_t from;
    size_t to;
    size_t size;
  };
  const Field fields[] = {
      {0x1, kDsiTechPref, kReqTechPref, 1},         {0x2, kDsiProfile, kReqProfile, 1},
      {0x8, kDsiIpFamily, kReqIpFamily, 4},         {0x10, kDsiProfile3gpp2, kReqProfile3gpp2, 1},
      {0x20, kDsiExtTechPref, kReqExtTechPref, 4},  {0x80, kDsiApnType, kReqApnType, 4},
      {0x100, kDsiApnTypeMask, kReqApnTypeMask, 8}, {0x200, kDsiBuApnName, kReqBuApnName, 4},
      {0x400, kDsiBuApnType, kReqBuApnType, 4},
  };
  for (const Field& field : fields) {
    if ((mask & field.bit) != 0) {
      copy(ifmx_request, field.to, dsi_request, field.from, field.size);
      copied |= field.bit;
    }
  }
  if ((mask & 0x4) != 0) {
    char* apn = static_cast<char*>(ifmx_request) + kReqApn;
    std::memset(apn, 0, kApnSize);
    strncpy(apn, static_cast<const char*>(dsi_request) + kDsiApn, kApnSize - 1);
    copied |= 0x4;
  }
  put32(ifmx_request, kReqLookupMask, copied);
  return 0;
}

DSI_EXPORT int dsiIfmxRouteLookup(ifmx_client_hndl handle, uint32_t kind, void* answer,
                                  const void* dsi_request, int selector) {
  uint8_t* response = static_cast<uint8_t*>(std::calloc(1, kResponseSize));
  if (response == nullptr) {
    dsiLog("%s(): failed to allocate resp buffer", __func__);
    return -1;
  }
  uint8_t* request = static_cast<uint8_t*>(std::calloc(1, kRequestSize));
  if (request == nullptr) {
    dsiLog("%s(): failed to allocate req buffer", __func__);
    std::free(response);
    return -1;
  }
  int result = -1;
  if (answer != nullptr) {
    std::memset(answer, 0, DSI_IFMX_ANSWER_SIZE);
  }
  if (answer == nullptr || dsiTranslateRouteLookupRequest(kind, dsi_request, request) != 0) {
    dsiLog("%s(): failed to translate route lookup request", __func__);
  } else {
    char apn[kApnSize] = {};
    std::memcpy(apn, request + kReqApn, kApnSize - 1);
    uint64_t apn_type_mask = 0;
    std::memcpy(&apn_type_mask, request + kReqApnTypeMask, sizeof(apn_type_mask));
    dsiLog(
        "%s(): DSI route lookup %d  pmask 0x%x pi %d pi3gpp2 %d tpref %d xt_t_pref %d  ippref "
        "%d apn %s datagin %d bu_apn_name %dbu_apn_type %d apn_type %d apn_type_mask %d",
        __func__, static_cast<int>(kind), get32(request, kReqLookupMask), request[kReqProfile],
        request[kReqProfile3gpp2], request[kReqTechPref],
        static_cast<int>(get32(request, kReqExtTechPref)),
        static_cast<int>(get32(request, kReqIpFamily)), apn,
        static_cast<int>(get32(request, kReqDatagin)),
        static_cast<int>(get32(request, kReqBuApnName)),
        static_cast<int>(get32(request, kReqBuApnType)),
        static_cast<int>(get32(request, kReqApnType)), static_cast<int>(apn_type_mask));
    const uint32_t command = selector == 5 ? 1 : 5;
    if (ifmx_send_client_cmd(handle, command, request, response) == -1 ||
        get32(response, kEvStatus) != kStatusSuccess) {
      dsiLog("%s(): route lookup failed in Ifmx!", __func__);
    } else if (selector == 5) {
      copy(answer, 864, response, kEvRouteAnswer + 20, 4);
      copy(answer, 868, response, kEvRouteAnswer + 24, 4);
      copy(answer, 848, response, kEvRouteAnswer, 4);
      copy(answer, 852, response, kEvRouteAnswer + 4, 4);
      copy(answer, 856, response, kEvRouteAnswer + 8, 4);
      result = 0;
    } else if ((get32(response, kEvMask) & kResponseDeviceNameValid) != 0) {
      copy(answer, kAnsDeviceName, response, kEvDeviceName, kDeviceName);
      static_cast<uint8_t*>(answer)[kAnsDeviceValid] = 1;
      result = 0;
    } else {
      static_cast<uint8_t*>(answer)[kAnsDeviceValid] = 0;
      dsiLog("%s(): Invalid device name!", __func__);
    }
  }
  std::free(request);
  std::free(response);
  return result;
}

DSI_EXPORT void* setIfmxInfo(const void* event_info) {
  if (event_info == nullptr) {
    return nullptr;
  }
  void* copy_of = std::malloc(kResponseSize);
  if (copy_of == nullptr) {
    dsiLog("%s(): failed to allocate memory", __func__);
    return nullptr;
  }
  std::memcpy(copy_of, event_info, kResponseSize);
  return copy_of;
}

DSI_EXPORT int dsiIfmxQueryLLNetworkHndl(ifmx_client_hndl handle, uint32_t* network_handle) {
  if (handle == nullptr || network_handle == nullptr) {
    dsiLog("%s(): invalid params!", __func__);
    return -1;
  }
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  pid_setup();
  const uint32_t txn = nextTransaction();
  put32(exchange.request, kReqPid, static_cast<uint32_t>(l2s_pid));
  put32(exchange.request, kReqTxn, txn);
  put32(exchange.request, kReqCommand, 4);
  dsiLog("%s(): Sending user cmd CLIENT_CMD_QUERY_NETWORK_HANDLE for pid[%d] using txn_id[%d]",
         __func__, l2s_pid, static_cast<int>(txn));
  if (!exchange.send(handle, 4) || !exchange.succeeded()) {
    dsiLog("%s(): transaction failed!", __func__);
    network_handle[0] = 0;
    network_handle[1] = 0;
    return -1;
  }
  network_handle[0] = get32(exchange.response, kEvHandle);
  network_handle[1] = get32(exchange.response, kEvHandle + 4);
  return 0;
}

DSI_EXPORT int dsiIfmxGetLinkMtu(ifmx_client_hndl handle, uint32_t link, uint32_t argument,
                                 void* answer) {
  if (handle == nullptr || answer == nullptr) {
    dsiLog("%s(): invalid params!", __func__);
    return -1;
  }
  std::memset(answer, 0, 16);
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  pid_setup();
  const uint32_t txn = nextTransaction();
  put32(exchange.request, kReqPid, static_cast<uint32_t>(l2s_pid));
  put32(exchange.request, kReqTxn, txn);
  put32(exchange.request, kReqCommand, 3);
  put32(exchange.request, kReqLink, link);
  put32(exchange.request, kReqMtuArgument, argument);
  dsiLog("%s(): Sending user cmd CLIENT_CMD_QUERY_LINK_MTUfor pid[%d] using txn_id[%d]", __func__,
         l2s_pid, static_cast<int>(txn));
  if (!exchange.send(handle, 3) || !exchange.succeeded() ||
      (get32(exchange.response, kEvMask) & kResponseMtuValid) == 0) {
    dsiLog("%s(): failed to query link mtu", __func__);
    return -1;
  }
  copy(answer, 0, exchange.response, kEvMtu, 8);
  copy(answer, 8, exchange.response, kEvMtu + 8, 4);
  return 0;
}

DSI_EXPORT int dsiIfmxLinkRelease(ifmx_client_hndl handle, uint32_t link) {
  if (handle == nullptr) {
    dsiLog("%s(): NULL client handle recieved!", __func__);
    return -1;
  }
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  put32(exchange.request, kReqLink, link);
  if (!exchange.send(handle, 2) || !exchange.succeeded()) {
    dsiLog("%s(): link release failed for link %u", __func__, link);
    return -1;
  }
  return 0;
}

DSI_EXPORT int dsiIfmxProcessPFRequest(ifmx_client_hndl handle, int request, uint32_t value,
                                       void* answer) {
  if (handle == nullptr) {
    dsiLog("%s(): NULL client hndl recieved!", __func__);
    return -1;
  }
  if (request < 2 || request > 4) {
    dsiLog("%s(): unknown request recieved %d", __func__, request);
    return -1;
  }
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  const auto command = static_cast<uint32_t>(request + 4);
  put32(exchange.request, kReqPortForwarding, value);
  if (!exchange.send(handle, command) || !exchange.succeeded()) {
    dsiLog("%s(): Port forwading enable/disable request failed failed!", __func__);
    return -1;
  }
  if (answer != nullptr) {
    put32(answer, kAnsStatus, 1);
    if (command == 8) {
      copy(answer, kAnsValue, exchange.response, kEvPortForwarding, 4);
    }
  }
  return 0;
}

DSI_EXPORT int dsiIfmxOEMProxy(ifmx_client_hndl handle, const uint8_t* data, void* answer) {
  if (handle == nullptr || data == nullptr || answer == nullptr) {
    dsiLog("%s(): One of input parameter recieved is null", __func__);
    return -1;
  }
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  std::memcpy(exchange.request + kReqOemProxy, data, 16);
  if (!exchange.send(handle, 10) || !exchange.succeeded()) {
    dsiLog("%s(): Query OEM Proxy request failed!", __func__);
    return -1;
  }
  put32(answer, kAnsStatus, 1);
  copy(answer, kAnsValue, exchange.response, kEvOemProxy, 4);
  return 0;
}

DSI_EXPORT int dsiIfmxProcessScreenState(ifmx_client_hndl handle, bool screen_on) {
  if (handle == nullptr) {
    dsiLog("%s(): NULL client hndl recieved!", __func__);
    return -1;
  }
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  if (!exchange.send(handle, screen_on ? 10 : 9) || !exchange.succeeded()) {
    dsiLog("%s(): Set Screen test failed in ifmx", __func__);
    return -1;
  }
  return 0;
}

DSI_EXPORT int dsiInitQueryIfmxWrapper(ifmx_client_hndl handle) {
  if (handle == nullptr) {
    dsiLog("%s(): null handle recieved", __func__);
    return -1;
  }
  Exchange exchange;
  if (!exchange.allocated(__func__)) {
    return -1;
  }
  if (!exchange.send(handle, 0)) {
    dsiLog("%s(): Failed to send client command!", __func__);
    return -1;
  }
  if (!exchange.succeeded()) {
    dsiLog("%s(): ifmx not ready!", __func__);
    return -1;
  }
  return 0;
}
