/*
 * Passes daemon events on to one function, whose address travels as the registration's user_data
 * and is cast back in vh_event_client_callback. vhInitVhEventClient must succeed before
 * vhCmdQueryDropCount will send anything, and vhDeInitVhEventClient resets both globals so that a
 * later init registers anew. Events and queries use separate temporary buffers that are freed
 * before each function returns.
 */
#include "dsi_ifmx/vh_ifmx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/msg.h"

// Keeps a function exported even if the library is built with hidden visibility as the default.
#define VH_EXPORT extern "C" __attribute__((visibility("default")))

__attribute__((visibility("default"))) bool is_vh_client_init = false;
__attribute__((visibility("default"))) ifmx_client_hndl vh_clnt_hndl = nullptr;

namespace {

constexpr size_t kEventSize = 928;
// Byte offsets into the daemon's event record.
constexpr size_t kEvMask = 0, kEvId = 8, kEvLink = 12, kEvDeviceName = 560, kEvMtu = 576;
constexpr size_t kCommandSize = 28;
constexpr uint32_t kDropCountCommand = 100;
constexpr const char kDataLinkPrefix[] = "rmnet_data";

// One row maps a daemon event number to its log text and the number the caller sees. vh_event must
// not be 0, because the callback uses 0 to mean that no row matched.
struct VhEvent {
  uint32_t id;
  const char* text;
  int vh_event;
};
constexpr VhEvent kEvents[] = {
    {21, "EVENT_VENDOR_HOOK_IFMX_RESTART received", 1},
    {22, "EVENT_VENDOR_HOOK_IFACEUP received", 2},
    {23, "EVENT_VENDOR_HOOK_IFACEDOWN received", 3},
    {24, "EVENT_VENDOR_HOOK_RECONFIG received", 4},
    {25, "EVENT_VENDOR_HOOK_MTU_UPDATE received", 5},
    {26, "EVENT_VENDOR_HOOK_MODEM_IS received", 6},
    {27, "EVENT_VENDOR_HOOK_MODEM_OOS received", 7},
};

// The format attribute lets the compiler check arguments against the format string. Text beyond
// 511 characters is cut off.
__attribute__((format(printf, 1, 2))) void vhLog(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  msg_sprintf(text);
}

uint32_t get32(const uint8_t* base, size_t offset) {
  uint32_t value;
  std::memcpy(&value, base + offset, sizeof(value));
  return value;
}

}  // namespace

VH_EXPORT int vhInitVhEventClient(void* user_data) {
  vhLog("%s(): Initializing Ifmx client for VH", __func__);
  // A repeated call succeeds without registering again, so its user_data is ignored and the first
  // function stays in use.
  if (is_vh_client_init) {
    return 0;
  }
  vh_clnt_hndl = vh_event_client_register(vh_event_client_callback, user_data, 0);
  if (vh_clnt_hndl == nullptr) {
    vhLog("%s(): failed to register client!", __func__);
    return -1;
  }
  // Set only after registration succeeded, so a failed attempt can simply be repeated.
  is_vh_client_init = true;
  return 0;
}

VH_EXPORT void vh_event_client_callback(void* event_info, void* user_data) {
  vhLog(">>>vh_ifmx_cb ENTRY");
  if (event_info == nullptr) {
    vhLog("*** NULL info rcvd ***");
    vhLog(">>>vh_ifmx_cb EXIT with err");
    return;
  }
  auto* record = static_cast<uint8_t*>(std::malloc(kEventSize));
  if (record == nullptr) {
    vhLog("%s(): failed to allocate memory!", __func__);
    vhLog("*** Invalid event rcvd ***");
    vhLog(">>>vh_ifmx_cb EXIT with err");
    return;
  }
  std::memcpy(record, event_info, kEventSize);
  // Zeroed memory matters: fields whose mask bit is absent reach the caller as 0.
  auto* out = static_cast<vh_ifmx_event_info*>(std::calloc(1, sizeof(vh_ifmx_event_info)));
  if (out == nullptr) {
    vhLog("%s(): failed to allocate memory", __func__);
    std::free(record);
    return;
  }
  vhLog("%s(): converting the event", __func__);
  const uint32_t id = get32(record, kEvId);
  int vh_event = 0;
  for (const VhEvent& event : kEvents) {
    if (event.id == id) {
      vh_event = event.vh_event;
      vhLog("%s", event.text);
    }
  }
  // An unknown event is still delivered, as number 0 with an empty record, so the caller's
  // function has to expect 0.
  if (vh_event == 0) {
    vhLog("we don't handle event %d at present", static_cast<int>(id));
  } else {
    // The mask bits are translated, not copied: 0x2 becomes 0x1, 0x40 stays, and 0x100 becomes
    // 0x200. A daemon mask of 0x142 therefore yields 0x241.
    const uint32_t mask = get32(record, kEvMask);
    if ((mask & 0x2) != 0) {
      out->field_mask |= 0x1;
      out->link = get32(record, kEvLink);
    }
    if ((mask & 0x40) != 0) {
      out->field_mask |= 0x40;
      std::memcpy(out->device_name, record + kEvDeviceName, sizeof(out->device_name));
    }
    if ((mask & 0x100) != 0) {
      out->field_mask |= 0x200;
      std::memcpy(out->mtu, record + kEvMtu, sizeof(out->mtu));
    }
  }
  vhLog("%s(): event converted", __func__);
  auto callback = reinterpret_cast<vh_ifmx_event_cb>(user_data);
  if (callback != nullptr) {
    callback(vh_event, out);
  }
  vhLog("%s %d", "vhIfmxCb Recieved event ", vh_event);
  vhLog(vh_event != 0 ? ">>>vh_ifmx_cb EXIT with suc" : ">>>vh_ifmx_cb EXIT with err");
  std::free(out);
  std::free(record);
}

VH_EXPORT int vhDeInitVhEventClient() {
  vhLog("%s(): de-initializing Ifmx client for VH", __func__);
  // Without a registration there is nothing to release and the result is still 0, so calling this
  // twice is harmless. The handle is released before it is cleared, as the release needs its
  // value.
  if (is_vh_client_init) {
    vh_event_client_release(vh_clnt_hndl);
    is_vh_client_init = false;
    vh_clnt_hndl = nullptr;
  }
  return 0;
}

VH_EXPORT int vhCmdQueryDropCount(const char* device, uint8_t* first, uint8_t* second) {
  vhLog("%s: %s", __func__, device != nullptr ? device : "*");
  if (!is_vh_client_init) {
    vhLog("Client not initialized");
    return -1;
  }
  auto* request = static_cast<uint8_t*>(std::calloc(1, kCommandSize));
  auto* response = static_cast<uint8_t*>(std::calloc(1, kCommandSize));
  // One of the two may have been allocated; free accepts null, so both can be passed to it.
  if (request == nullptr || response == nullptr) {
    vhLog("No memory");
    std::free(request);
    std::free(response);
    return -1;
  }
  std::memcpy(request + 12, &kDropCountCommand, sizeof(kDropCountCommand));
  const size_t prefix = sizeof(kDataLinkPrefix) - 1;
  const bool data_link = device != nullptr && std::strncmp(device, kDataLinkPrefix, prefix) == 0;
  // 255 remains for a null device, for another interface name, and for the data link prefix
  // without a clean decimal number after it.
  uint8_t link = 255;
  if (data_link) {
    char* end = nullptr;
    const long number = std::strtol(device + prefix, &end, 10);
    // Requires at least one digit and nothing after the number. Links are sent one higher than the
    // name says, so rmnet_data3 becomes 4; the upper limit keeps the sum within one byte.
    if (end != device + prefix && *end == '\0' && number >= 0 && number < 255) {
      link = static_cast<uint8_t>(number + 1);
    }
  }
  request[16] = link;
  request[17] = 1;
  // Depends on the prefix alone: rmnet_datax sends 0 here together with link 255, while a null
  // device sends 1.
  request[18] = data_link ? 0 : 1;
  int result = -1;
  // The reply counts only if sending worked, it repeats the command number at 12, and byte 19 is
  // at least 2, matching the two counters read from 20 and 21. Otherwise the caller's outputs keep
  // their old values.
  if (vh_event_send_client_cmd(vh_clnt_hndl, request, response) != 0 ||
      get32(response, 12) != kDropCountCommand || response[19] < 2) {
    vhLog("VH command (%d) failed", static_cast<int>(kDropCountCommand));
  } else {
    // Either output may be null when the caller wants just one counter.
    if (first != nullptr) {
      *first = response[20];
    }
    if (second != nullptr) {
      *second = response[21];
    }
    result = 0;
  }
  std::free(request);
  std::free(response);
  return result;
}
