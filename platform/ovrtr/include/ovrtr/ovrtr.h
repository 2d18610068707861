#pragma once

// The OVRTR router socket library: datagram sockets between the virtual
// machines of the SoC, addressed by (node, port), with a name service of
// (service id, version, instance). Every socket talks only to the router
// (ovrtr_router), which forwards data, answers lookups and reports servers
// that come and go.
//
// A socket is a Unix datagram socket bound under the path root in
// "/dev/socket/ovrtr/"; the router's is "/dev/socket/ovrtr/router". Every
// datagram between a socket and the router starts with a 16-byte header
// (little-endian u32 type, node, port, 0); lookups and server packets add
// u32 service, version and instance; data packets add the payload. On data
// the router sends, node and port name the sender.
//
// The calls return 0 (or a descriptor) on success and -1 with errno set on
// failure. They are thread safe: each is one system call on the socket.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  OVRTR_TYPE_DATA = 1,
  OVRTR_TYPE_HELLO = 2,
  OVRTR_TYPE_BYE = 3,
  OVRTR_TYPE_NEW_SERVER = 4,
  OVRTR_TYPE_DEL_SERVER = 5,
  OVRTR_TYPE_NEW_LOOKUP = 6,
  OVRTR_TYPE_DEL_LOOKUP = 7,
};

#define OVRTR_HEADER_SIZE 16u
#define OVRTR_CONTROL_SIZE 28u
// The largest datagram the router forwards (header included).
#define OVRTR_MAX_DATAGRAM 65536u

struct ovrtr_packet {
  int type;
  uint32_t node;  // data: sender; servers: the server's address
  uint32_t port;
  uint32_t service;  // servers only
  uint32_t version;
  uint32_t instance;
  const void* data;  // data only: the payload inside the decoded buffer
  size_t data_len;
};

// Opens a socket and announces it to the router. `port` 0 lets the router
// choose; -1 with errno ECONNREFUSED or ENOENT when no router runs.
int ovrtr_open(int port);
// Tells the router the socket is gone and closes it.
void ovrtr_close(int fd);
// Asks the router for the servers of a service: one NEW_SERVER packet per
// server now and whenever one registers, then one with node and port 0 (end
// of the current list); DEL_SERVER when one goes.
int ovrtr_new_lookup(int fd, uint32_t service, uint16_t version, uint16_t instance);
int ovrtr_remove_lookup(int fd, uint32_t service, uint16_t version, uint16_t instance);
// Registers the socket as a server of the service.
int ovrtr_new_server(int fd, uint32_t service, uint16_t version, uint16_t instance);
// Sends `len` payload bytes to (node, port) through the router.
int ovrtr_sendto(int fd, uint32_t node, uint32_t port, const void* data, size_t len);
// Decodes one datagram received from the router. -1 for one under 16
// bytes or a server packet under 28 bytes; other types decode with no body.
int ovrtr_decode(struct ovrtr_packet* packet, const void* buffer, size_t len);

#ifdef __cplusplus
}
#endif
