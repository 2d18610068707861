#pragma once

// The control sockets the platform's service manager creates for a service
// and hands over by name: the descriptor is named in the environment
// variable "ANDROID_SOCKET_<name>" (characters other than letters and
// digits become '_').

#ifdef __cplusplus
extern "C" {
#endif

// The listening descriptor handed over as `name`, or -1 when there is none
// (or it is not a socket).
int android_get_control_socket(const char* name);

#ifdef __cplusplus
}
#endif
