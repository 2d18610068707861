#pragma once

// What the Bluetooth end-to-end tests ask of the controller simulator and
// the programs around it: the commands the simulator got (its command log
// over the control socket), their hex text, those of one opcode, a program
// started with its output in a log and its input a pipe, and a property
// file under the simulation root.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bt_controller/wire.h"

namespace vek::e2e::bt {

using Bytes = std::vector<uint8_t>;

// The commands the simulator got, oldest first.
inline std::vector<Bytes> CommandLog(const std::filesystem::path& socket) {
  std::vector<Bytes> commands;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl,
                               {static_cast<uint8_t>(bt_sim::wire::ControlOp::kCommandLog)})) {
    bt_sim::wire::FrameReader reader;
    uint8_t buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      reader.Append(buffer, static_cast<size_t>(n));
      if (auto frame = reader.Next()) {
        const Bytes& b = frame->bytes;
        size_t at = 3;
        const size_t count = b.size() >= 3 ? (b[1] | (b[2] << 8)) : 0;
        for (size_t i = 0; i < count && at + 2 <= b.size(); ++i) {
          const size_t size = b[at] | (b[at + 1] << 8);
          at += 2;
          if (at + size > b.size()) break;
          commands.emplace_back(b.begin() + at, b.begin() + at + size);
          at += size;
        }
        break;
      }
    }
  }
  ::close(fd);
  return commands;
}

inline std::string Hex(const Bytes& bytes) {
  std::string text;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof(byte), "%02X ", b);
    text += byte;
  }
  return text;
}

inline std::vector<Bytes> WithOpcode(const std::vector<Bytes>& commands, uint16_t opcode) {
  std::vector<Bytes> found;
  for (const Bytes& command : commands) {
    if (command.size() >= 3 && command[0] == 0x01 && (command[1] | (command[2] << 8)) == opcode) {
      found.push_back(command);
    }
  }
  return found;
}

// A program with arguments under the root; its output in `log`, its
// standard input the read end of a pipe whose write end is `*input`.
inline pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& root,
                   const std::filesystem::path& log, int* input) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(fds[0]);
  *input = fds[1];
  return pid;
}

inline void SetProperty(const std::filesystem::path& root, const std::string& name,
                        const std::string& value) {
  std::filesystem::create_directories(root / "dev/__properties__");
  std::ofstream(root / "dev/__properties__" / name, std::ios::trunc) << value;
}

}  // namespace vek::e2e::bt
