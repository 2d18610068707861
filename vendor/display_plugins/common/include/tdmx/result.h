#pragma once

// Result codes of every display plug-in operation: 0 or a negative errno.

namespace tdmx {

inline constexpr int kOk = 0;
inline constexpr int kNotReady = -1;      // -EPERM: the other VM's server is not ready
inline constexpr int kIoError = -5;       // -EIO
inline constexpr int kNoData = -12;       // -ENOMEM: empty payload, failed allocation
inline constexpr int kInvalid = -22;      // -EINVAL: bad argument, state or id
inline constexpr int kUnsupported = -95;  // -EOPNOTSUPP
inline constexpr int kAlready = -114;     // -EALREADY: payload already filled

}  // namespace tdmx
