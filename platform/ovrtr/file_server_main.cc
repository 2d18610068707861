// vm_file_server: the other virtual machine's calibration file server
// (ovrtr/file_server.h) on the OVRTR router.
//
// Usage: vm_file_server
// Registers service 5016 version 1 instance 1 with the router under the path
// root (VEK_SIM_ROOT), prints "ready" and answers commands until killed.
#include <sys/socket.h>

#include <cstdio>
#include <vector>

#include "ovrtr/file_server.h"
#include "ovrtr/ovrtr.h"

int main(int argc, char** argv) {
  if (argc != 1) {
    fprintf(stderr, "usage: vm_file_server\n");
    return 2;
  }
  int fd = ovrtr_open(0);
  if (fd < 0 || ovrtr_new_server(fd, ovrtr::kFileServerService, 1, 1) != 0) {
    perror("vm_file_server: router");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  std::vector<uint8_t> datagram(OVRTR_MAX_DATAGRAM);
  for (;;) {
    ssize_t len = recv(fd, datagram.data(), datagram.size(), 0);
    if (len < 0) continue;
    ovrtr_packet packet;
    if (ovrtr_decode(&packet, datagram.data(), static_cast<size_t>(len)) != 0 ||
        packet.type != OVRTR_TYPE_DATA) {
      continue;
    }
    std::vector<uint8_t> answer =
        ovrtr::HandleFileCommand(static_cast<const uint8_t*>(packet.data), packet.data_len);
    if (!answer.empty()) ovrtr_sendto(fd, packet.node, packet.port, answer.data(), answer.size());
  }
}
