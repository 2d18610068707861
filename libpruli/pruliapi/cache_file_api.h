#pragma once

// What pruliLoadFile and pruliResetCacheFile share: their flags (bit 0 the
// local cache, bit 1 the peer engine; 0 means both) and the answer while the
// link to the peer engine is down (reported, and not a failure of the call).

#include "glue/glue_types.h"
#include "pruliapi/frame.h"
#include "view/view_assets.h"

namespace pruliapi {

inline int CacheFileFlags(int flags) {
  return flags == 0 ? (kCacheFileKeep | kCacheFilePeer) : flags;
}

inline int NotConnected(const char* path, const char* function) {
  (void)Fail(__FILE__, __LINE__, kPruliBrokenPipe, "Pipe is not connected.", path, function);
  return 0;
}

}  // namespace pruliapi
