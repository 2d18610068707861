/*
 * Provides process-wide services: a chain of named callbacks and a queue that runs commands one at
 * a time on the caller's thread. Both live in function-local statics, created on first use and
 * guarded by mutexes. A system call command splits its line into words and spawns the program
 * directly, and enqueue() returns its exit status.
 */
#include "ifmx/DaemonServices.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

extern char** environ;

namespace Ifmx {

const std::string CbChain::SSR = "SSR";

namespace {

struct Registration {
  _CbChainBlock* block;
  int value;
};

std::mutex& chainMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Registration>& chains() {
  static std::vector<Registration> registrations;
  return registrations;
}

}  // namespace

ConfigurationManager& ConfigurationManager::getInstance() {
  static ConfigurationManager instance;
  return instance;
}

void CbChain::registerCb(_CbChainBlock* block, int value) {
  if (block == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(chainMutex());
  chains().push_back({block, value});
}

// Removes every entry for the block, including repeated registrations, which notify() would
// otherwise call once each.
void CbChain::unregisterCb(_CbChainBlock* block, int /*value*/) {
  std::lock_guard<std::mutex> lock(chainMutex());
  auto& all = chains();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [block](const Registration& r) { return r.block == block; }),
            all.end());
}

void CbChain::notify(const std::string& name, void* data) {
  // The pointers are copied so that callbacks run without the lock and may themselves register or
  // unregister. A block must therefore stay alive until a notify() that has picked it up returns.
  std::vector<_CbChainBlock*> blocks;
  {
    std::lock_guard<std::mutex> lock(chainMutex());
    for (const Registration& registration : chains()) {
      if (registration.block->name == name) {
        blocks.push_back(registration.block);
      }
    }
  }
  for (_CbChainBlock* block : blocks) {
    if (block->callback) {
      block->callback(block, data);
    }
  }
}

int SystemCallCommand::run() {
  std::vector<std::string> words;
  std::istringstream split(line_);
  for (std::string word; split >> word;) {
    words.push_back(word);
  }
  if (words.empty()) {
    return 127;
  }
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until the spawn is done.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return 127;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return 127;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  // Death by a signal is reported as in a shell: signal 9 gives 128 + 9 = 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

CommandQueue& CommandQueue::getInstance() {
  static CommandQueue queue;
  return queue;
}

int CommandQueue::enqueue(Command* command) {
  if (command == nullptr) {
    return -1;
  }
  if (auto* system_call = dynamic_cast<SystemCallCommand*>(command)) {
    // The line is recorded before it runs, under its own mutex, so recorded() need not wait for a
    // long command.
    std::lock_guard<std::mutex> lock(record_mutex_);
    recorded_.push_back(system_call->line());
    if (recorded_.size() > kRecorded) {
      recorded_.erase(recorded_.begin());
    }
  }
  std::lock_guard<std::mutex> lock(run_mutex_);
  return command->run();
}

std::vector<std::string> CommandQueue::recorded() {
  std::lock_guard<std::mutex> lock(record_mutex_);
  return recorded_;
}

}  // namespace Ifmx
