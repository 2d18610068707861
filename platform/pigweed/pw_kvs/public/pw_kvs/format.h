#pragma once

// The format of a store's entries: the magic number that starts each entry
// and the checksum that covers it.

#include <cstdint>

#include "pw_kvs/checksum.h"

namespace pw::kvs {

struct EntryFormat {
  uint32_t magic;
  ChecksumAlgorithm* checksum;
};

}  // namespace pw::kvs
