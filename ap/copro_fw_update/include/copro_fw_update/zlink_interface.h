#pragma once

// A packet channel to the co-processor, as the update, misc-data and dump
// code use it. One implementation, tolvek_zlink, talks to the kernel's ZLINK
// packet devices.

#include <cstddef>
#include <cstdint>
#include <functional>

enum zlink_interface_error {
  ZLINK_OPEN_FAILED = 0,  // the channel device cannot be opened
  ZLINK_IO_ERROR = 1,     // a poll, read or write failed
  ZLINK_RECONNECTED = 2,  // the channel hung up (co-processor restart); a reopen was tried
};

struct zlink_conn_config {
  const char* name;           // channel name; the device is "/dev/" + name
  uint32_t initial_read_len;  // bytes asked for by the first read of a packet
};

using zlink_event_cb = std::function<void(const uint8_t* data, size_t length)>;
using zlink_error_cb = std::function<void(zlink_interface_error error)>;

struct zlink_register_cb {
  zlink_event_cb event_cb;
  zlink_error_cb error_cb;
};

class zlink_interface {
 public:
  virtual int register_cb(zlink_event_cb event_cb, zlink_error_cb error_cb) = 0;
  virtual int send_request(const uint8_t* data, size_t length) = 0;
  virtual int read_response(uint8_t* buffer, size_t length) = 0;
  virtual int connect_interface(bool start_reader) = 0;
  virtual void disconnect_interface() = 0;
  virtual ~zlink_interface() = default;
};
