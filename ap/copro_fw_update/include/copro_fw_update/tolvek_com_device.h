#pragma once

// The seam under TolvekComHandler: opening the control device and issuing one
// request on it. On the host the device is a SOCK_SEQPACKET socket node under
// the path root, served by the co-processor simulator:
//   open:    connect; the node answers one packet, an int32 open status
//            (0, or an errno such as EBUSY, after which it hangs up);
//   request: one packet {uint32 request code, 32-byte argument, the words to
//            write}; answer {int32 return value, reply bytes}.
// The argument's 32-bit reply address cannot hold a 64-bit pointer, so a
// 64-bit build leaves it 0 and the reply bytes come back through the seam.

#include <cstddef>
#include <cstdint>

#include "tolvek/control.h"

// A descriptor, or the negative errno.
int tolvek_com_device_open(const char* path, int flags);
// The request's return value (negative errno on failure).
int tolvek_com_device_request(int fd, uint32_t code, const tolvek_com_arg& arg,
                              const uint8_t* write, size_t write_len, uint8_t* reply,
                              size_t reply_len);
void tolvek_com_device_close(int fd);
