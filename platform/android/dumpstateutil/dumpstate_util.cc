/*
 * Writes titled sections of a dump to a descriptor: the output of a command with a time limit, or
 * the contents of a file. Device paths are first moved under the path root, word by word for a
 * plain command and by scanning the text for a shell script. Failures are noted in the dump as
 * "***" lines as well as returned. Output written by this process itself goes through WriteFully,
 * which turns a vanished reader into an error instead of a SIGPIPE.
 */
#include "dumpstateutil/dumpstate_util.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "android-base/properties.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

extern char** environ;

namespace android::os::dumpstate {

const CommandOptions CommandOptions::DEFAULT = CommandOptions(10);

}  // namespace android::os::dumpstate

namespace vek::dumpstateutil {
namespace {

// The closing slash is part of the match, so "/database/x" is no device path, and neither is a
// bare "/data".
constexpr std::string_view kDevicePrefixes[] = {"/data/",   "/sys/",  "/d/",  "/mnt/",
                                                "/vendor/", "/proc/", "/dev/"};

bool PathCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-';
}

bool NamesDevicePath(std::string_view text) {
  // The null device is the same everywhere; a script's "2>/dev/null" keeps it.
  constexpr std::string_view kNull = "/dev/null";
  // "/dev/null" counts as the null device at the end of the text or before a character such as
  // ';', while "/dev/nullx" goes on to the prefix test.
  if (text.substr(0, kNull.size()) == kNull &&
      (text.size() == kNull.size() || !PathCharacter(text[kNull.size()]))) {
    return false;
  }
  for (std::string_view prefix : kDevicePrefixes) {
    if (text.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Characters after which a shell word may start.
bool StartsWord(char previous) { return std::strchr(" \t\n;|&(`\"'=<>", previous) != nullptr; }

// A root a shell reads as plain text wherever it is inserted.
bool ShellPlain(std::string_view root) {
  for (char c : root) {
    if (!PathCharacter(c)) return false;
  }
  return true;
}

// True for a program "sh" or one ending in "/sh", followed by "-c" and a script. A shell given a
// script file is treated as a plain command.
bool IsShell(const std::vector<std::string>& command) {
  if (command.size() < 3 || command[1] != "-c") return false;
  const std::string& program = command[0];
  return program == "sh" ||
         (program.size() >= 3 && program.compare(program.size() - 3, 3, "/sh") == 0);
}

// Copies the script and inserts the root where a word begins with a device path. With root "/r",
// "cat /d/x>/data/y" becomes "cat /r/d/x>/r/data/y", while "x/sys/y" stays, since 'x' does not
// start a word. The tests look at the input and not at the output, so an inserted root is not
// rooted again.
std::string RootedScript(const std::string& script, const std::string& root) {
  std::string out;
  out.reserve(script.size() + root.size() * 4);
  for (size_t i = 0; i < script.size(); ++i) {
    if ((i == 0 || StartsWord(script[i - 1])) &&
        NamesDevicePath(std::string_view(script).substr(i))) {
      out += root;
    }
    out += script[i];
  }
  return out;
}

// For messages only: words are not quoted, so a blank inside a word looks like a separator.
std::string Joined(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& word : command) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

bool WriteText(int fd, const std::string& text) {
  return WriteFully(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool WriteHeader(int fd, const std::string& title) {
  return WriteText(fd, "------ " + title + " ------\n");
}

}  // namespace

// Returns the number of bytes written, which is below size after an error, with the reason in
// errno. SIGPIPE is blocked for this thread during the writes, so a closed pipe shows up as EPIPE.
ssize_t WriteFully(int fd, const void* data, size_t size) {
  sigset_t pipe_set;
  sigset_t previous;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was pending before this call is not ours to remove, so the clean-up below is
  // skipped for it.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &previous);

  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // Counted as an error because repeating a write that makes no progress could loop forever.
    if (n == 0) {
      error = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == EPIPE && !was_pending) {
    // Takes back the SIGPIPE this thread raised, so none is delivered later.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Set last, as sigtimedwait may have changed errno; it is 0 after a full write.
  errno = error;
  return static_cast<ssize_t>(done);
}

std::vector<std::string> RootedCommand(const std::vector<std::string>& full_command) {
  const std::string root = pathroot::Root();
  std::vector<std::string> out = full_command;
  if (root.empty() || out.empty()) return out;
  const bool shell = IsShell(full_command);
  // The root would become part of the script's code, so one with a blank or ';' is refused with an
  // empty command. Plain commands accept it, because their words are not parsed again.
  if (shell && !ShellPlain(root)) return {};
  for (size_t i = 0; i < out.size(); ++i) {
    // Just the word after "-c" is script text; the shell's own path and later arguments are
    // handled as whole words.
    if (shell && i == 2) {
      out[i] = RootedScript(out[i], root);
    } else if (NamesDevicePath(out[i])) {
      out[i] = root + out[i];
    }
  }
  return out;
}

}  // namespace vek::dumpstateutil

namespace android::os::dumpstate {

using vek::dumpstateutil::Joined;
using vek::dumpstateutil::RootedCommand;
using vek::dumpstateutil::WriteHeader;
using vek::dumpstateutil::WriteText;

// Returns the command's exit status, or -1 if it was not started, timed out or died from a signal.
// An exit status lies in 0 to 255, so -1 cannot be mistaken for one.
int RunCommandToFd(int fd, const std::string& title, const std::vector<std::string>& full_command,
                   const CommandOptions& options) {
  if (!WriteHeader(fd, title)) return -1;
  const std::string shown = Joined(full_command);
  const std::vector<std::string> command = RootedCommand(full_command);
  if (command.empty()) {
    WriteText(fd,
              "*** command '" + shown + "' not run: no program, or a root a shell would read\n");
    return -1;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of command, which must stay alive and unchanged until the
  // spawn is done.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With empty input, a command that reads stdin sees its end at once instead of waiting until the
  // time-out.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (fd != 1) posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so the time-out stops a script's children too;
  // the signals this process ignores or blocks are the program's default.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawn_error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) {
    WriteText(fd,
              "*** command '" + shown + "' could not start: " + std::strerror(spawn_error) + "\n");
    return -1;
  }

  std::mutex mutex;
  pw::chrono::stl::ConditionVariable ended;
  bool exited = false;
  int status = 0;
  // waitpid takes no time limit, so a thread of its own blocks in it while the caller waits on the
  // condition variable with a deadline.
  std::thread reaper([&] {
    int s = 0;
    while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex);
    status = s;
    exited = true;
    ended.notify_all();
  });
  const auto deadline = pw::chrono::SystemClock::now() +
                        std::chrono::duration_cast<pw::chrono::SystemClock::duration>(
                            std::chrono::seconds(options.Timeout()));
  bool timed_out = false;
  {
    std::unique_lock lock(mutex);
    if (!ended.wait_until(lock, deadline, [&] { return exited; })) {
      timed_out = true;
      // The negative number addresses the process group, whose id equals pid because of the
      // setpgroup attribute above.
      kill(-pid, SIGKILL);
    }
  }
  // Joined after the lock is released, since the reaper needs the mutex to store the status. From
  // here on status can be read without it.
  reaper.join();
  // Tested before the status, which would otherwise report our own SIGKILL as the cause.
  if (timed_out) {
    WriteText(fd, "*** command '" + shown + "' timed out after " +
                      std::to_string(options.Timeout()) + " s, killed\n");
    return -1;
  }
  if (WIFSIGNALED(status)) {
    WriteText(fd, "*** command '" + shown + "' ended by signal " +
                      std::to_string(WTERMSIG(status)) + "\n");
    return -1;
  }
  const int code = WEXITSTATUS(status);
  if (code != 0) {
    WriteText(fd, "*** command '" + shown + "' failed: exit status " + std::to_string(code) + "\n");
  }
  return code;
}

int DumpFileToFd(int fd, const std::string& title, const std::string& path) {
  if (!WriteHeader(fd, title)) return -1;
  int file = -1;
  if (!path.empty()) {
    do {
      // O_NONBLOCK keeps the open of a FIFO without a writer from hanging the dump.
      file = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (file < 0 && errno == EINTR);
  } else {
    errno = ENOENT;
  }
  if (file < 0) {
    WriteText(fd, "*** " + path + ": " + std::strerror(errno) + "\n");
    return -1;
  }
  char buffer[8192];
  // Starts as a newline so that an empty file gets no extra line; a file ending in "5" gets one,
  // and the next header starts on its own line.
  char last = '\n';
  int result = 0;
  while (true) {
    const ssize_t n = read(file, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      WriteText(fd, "*** " + path + ": " + std::strerror(errno) + "\n");
      result = -1;
      break;
    }
    if (n == 0) break;
    // A short write means the target failed, so no message is attempted there.
    if (vek::dumpstateutil::WriteFully(fd, buffer, static_cast<size_t>(n)) != n) {
      result = -1;
      break;
    }
    last = buffer[n - 1];
  }
  close(file);
  if (result == 0 && last != '\n' && !WriteText(fd, "\n")) result = -1;
  return result;
}

bool PropertiesHelper::IsUserBuild() {
  return android::base::GetProperty("ro.build.type", "") == "user";
}

}  // namespace android::os::dumpstate
