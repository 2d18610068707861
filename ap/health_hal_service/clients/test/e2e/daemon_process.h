#pragma once

// A scripted context-hub daemon as a child process, with its standard output
// read line by line; closing its input ends it.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vendor::norvale_hathwick::healthservices::implementation {

// The daemon's process with its standard output read line by line.
class DaemonProcess {
 public:
  DaemonProcess(const std::string& root, const char* program, const char* argument = nullptr) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      setenv("VEK_SIM_ROOT", root.c_str(), 1);
      execl(program, program, argument, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~DaemonProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (stdout_ >= 0) close(stdout_);
  }
  // Waits (bounded) for a line holding 'text'.
  bool WaitForLine(const std::string& text) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  std::string Output() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  void Read() {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      std::lock_guard lock(mutex_);
      lines_.push_back(std::exchange(line, {}));
      cv_.notify_all();
    }
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
