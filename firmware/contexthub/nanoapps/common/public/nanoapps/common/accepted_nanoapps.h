#pragma once

// The nanoapps a publisher accepts registrations from, by app id, with
// their instance ids looked up on first use and cached until the instance
// stops. Event thread only.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "chre/util/fixed_size_vector.h"

namespace chre::common {

struct RegisteredNanoapp {
  uint64_t app_id;
  uint32_t instance_id;
  bool instance_id_cached;
};

template <size_t N>
class AcceptedNanoapps {
 public:
  // Fills the list once; later calls keep it.
  void Fill(const uint64_t (&app_ids)[N]) {
    if (!entries_.empty()) return;
    for (uint64_t id : app_ids) entries_.push_back({id, 0, false});
  }

  // Whether `sender` is the running instance of an accepted app id.
  bool Matches(uint32_t sender) {
    for (RegisteredNanoapp& entry : entries_) {
      if (!entry.instance_id_cached) {
        chreNanoappInfo info;
        if (chreGetNanoappInfoByAppId(entry.app_id, &info)) {
          entry.instance_id = info.instanceId;
          entry.instance_id_cached = true;
        }
      }
      if (entry.instance_id_cached && entry.instance_id == sender) return true;
    }
    return false;
  }

  // Forgets a stopped instance; true when it was an accepted one.
  bool Forget(uint32_t instance_id) {
    for (RegisteredNanoapp& entry : entries_) {
      if (entry.instance_id_cached && entry.instance_id == instance_id) {
        entry.instance_id_cached = false;
        return true;
      }
    }
    return false;
  }

  bool empty() const { return entries_.empty(); }

 private:
  chre::FixedSizeVector<RegisteredNanoapp, N> entries_;
};

}  // namespace chre::common
