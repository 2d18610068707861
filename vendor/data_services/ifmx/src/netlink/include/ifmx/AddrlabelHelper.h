#pragma once

// Requests on the kernel's address label table: add and delete one entry,
// pick a label that is not in use, and purge the entry of an address with
// every entry sharing its label. Labels 1 and 20 and above are the ones this
// system hands out; 0 and 2-19 are left alone. Results are 0 or -1.

#include <sys/socket.h>

#include <cstdint>

namespace Ifmx {

struct addrlabelPurgeCtx {
  struct sockaddr_storage* addr;
  uint32_t prefixLen;
  uint32_t label;  // 0 = none found
  uint32_t ifindex;
};

int addrlabelAdd(struct sockaddr_storage* prefix, uint32_t prefixLen, uint32_t label,
                 uint32_t ifindex);
int addrlabelDel(struct sockaddr_storage* prefix, uint32_t prefixLen, uint32_t label,
                 uint32_t ifindex);
int addrlabelGenerate(int family, bool fixed, uint32_t* label);
int addrlabelPurge(struct sockaddr_storage* addr, uint32_t prefixLen, uint32_t ifindex);

}  // namespace Ifmx
