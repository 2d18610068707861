#pragma once

// The seam under tolvek_zlink: the kernel's ZLINK packet devices. A device
// read may take a packet in several reads (what a read does not ask for
// stays for the next one); a write sends one packet. On the host each device
// is a SOCK_SEQPACKET socket node under the path root, opened non-blocking:
// a full send queue is "try again", and the peer closing (a co-processor
// restart) is a hang-up. The calls return counts, or the negative errno.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

int zlink_device_open(const char* path);
ssize_t zlink_device_read(int fd, uint8_t* buffer, size_t length);
// Forgets what is left of the packet being read.
void zlink_device_drop_packet(int fd);
// Whether part of a packet is waiting, so that a read needs no poll.
bool zlink_device_pending(int fd);
ssize_t zlink_device_write(int fd, const uint8_t* data, size_t length);
int zlink_device_close(int fd);
