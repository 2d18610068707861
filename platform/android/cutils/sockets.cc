/*
 * Finds a listening socket handed over through the environment and checks that the number really
 * names an open socket.
 */
#include "cutils/sockets.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

extern "C" int android_get_control_socket(const char* name) {
  std::string key = "ANDROID_SOCKET_";
  for (const char* c = name; *c != '\0'; ++c) {
    // "my-sock.1" becomes "ANDROID_SOCKET_my_sock_1". The cast matters because isalnum is
    // undefined for negative char values.
    key += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') return -1;
  errno = 0;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  // The end check refuses trailing text such as "7x".
  if (errno != 0 || *end != '\0' || fd < 0 || fd > 65535) return -1;
  struct stat info {};
  if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) return -1;
  return static_cast<int>(fd);
}
