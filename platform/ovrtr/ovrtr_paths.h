#pragma once

// Where the OVRTR stand-in's sockets live (system paths, under the path root).

#include <sys/un.h>

#include <string>

namespace ovrtr {

inline constexpr char kSocketFolder[] = "/dev/socket/ovrtr/";
inline constexpr char kRouterPath[] = "/dev/socket/ovrtr/router";

// The Unix address of a system path under the path root; false when the
// resolved path does not fit.
bool SocketAddress(const std::string& system_path, sockaddr_un& address);

}  // namespace ovrtr
