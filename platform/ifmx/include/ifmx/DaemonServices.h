#pragma once

// Services of the data-services daemon core that modules call:
//
// ConfigurationManager  the daemon's limits and settings (set by the daemon
//                       at start, read by modules).
// CbChain               named callback chains; CbChain::SSR is notified with
//                       {modem index, state} (u32 each; state 1 = out of
//                       service, 0 = in service) when the modem restarts.
//                       Callbacks run on the notifying thread, in
//                       registration order.
// CommandQueue          runs commands one at a time. A SystemCallCommand's
//                       line is split at spaces into a program and its
//                       arguments and run directly (never through a shell);
//                       enqueue returns its exit status (127 when it cannot be
//                       started, 128 + n when signal n ended it). Every line
//                       run is recorded, the last kRecorded kept.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Ifmx {

class ConfigurationManager {
 public:
  static ConfigurationManager& getInstance();
  int getNumMaxInterfaces() const { return max_interfaces_; }
  int getNumMaxRevInterfaces() const { return max_rev_interfaces_; }
  // The LLC configuration; its first 32-bit word is the prioritisation value
  // (0 = off).
  const void* getLLCConfig() const { return &llc_config_; }

  void setNumMaxInterfaces(int value) { max_interfaces_ = value; }
  void setNumMaxRevInterfaces(int value) { max_rev_interfaces_ = value; }
  void setLLCConfig(uint32_t value) { llc_config_ = value; }

 private:
  int max_interfaces_ = 8;
  int max_rev_interfaces_ = 8;
  uint32_t llc_config_ = 0;
};

struct _CbChainBlock {
  std::string name;  // the chain's name
  std::function<void(_CbChainBlock* block, void* data)> callback;
};

class CbChain {
 public:
  static const std::string SSR;
  // `value` is kept with the registration; it is passed back to nobody.
  static void registerCb(_CbChainBlock* block, int value);
  static void unregisterCb(_CbChainBlock* block, int value);
  // Calls every block registered on the chain `name` with `data`.
  static void notify(const std::string& name, void* data);
};

class Command {
 public:
  virtual ~Command() = default;
  virtual int run() = 0;
  virtual void cleanup() {}
};

class SystemCallCommand : public Command {
 public:
  explicit SystemCallCommand(std::string line) : line_(std::move(line)) {}
  int run() override;
  const std::string& line() const { return line_; }

 private:
  std::string line_;
};

class CommandQueue {
 public:
  static constexpr size_t kRecorded = 256;
  static CommandQueue& getInstance();
  int enqueue(Command* command);
  // The lines of the SystemCallCommands run, oldest first.
  std::vector<std::string> recorded();

 private:
  std::mutex run_mutex_;
  std::mutex record_mutex_;
  std::vector<std::string> recorded_;
};

}  // namespace Ifmx
