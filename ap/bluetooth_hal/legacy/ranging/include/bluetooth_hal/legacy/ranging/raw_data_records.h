#pragma once

// The text form of channel-sounding raw data that cs_replay reads: one
// record per procedure,
//
//   procedure
//   channels 2 3 4 ...            (one step channel each, 0 ... 255)
//   initiator re,im re,im ...     (one line per list, in order; the
//   reflector re,im ...            initiator's last list is its extra one)
//   end
//
// A reflector line with no values is a list without terms. Blank lines and
// lines starting with '#' are skipped.

#include <istream>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h"

namespace android::hardware::bluetooth::ranging {

// False with `error` ("line N: ...") on the first malformed line.
bool ParseRawDataRecords(
    std::istream& in,
    std::vector<::aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData>* out,
    std::string* error);

}  // namespace android::hardware::bluetooth::ranging
