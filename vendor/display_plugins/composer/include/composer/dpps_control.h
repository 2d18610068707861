#pragma once

// The composer's DPPS control object as the game colour adapter sees it: it
// is handed over as the first word of an 8-byte payload and takes commands
// as text through its fifth virtual slot (the destructor fills the first
// two). A non-zero result is a failure. RecordingDppsControl keeps every
// command it got, for the composer simulator and the tests.

#include <string>
#include <vector>

class LumcalDppsControl {
 public:
  virtual ~LumcalDppsControl() = default;
  virtual int GetState() = 0;
  virtual int SetState(int state) = 0;
  virtual int SendCommand(const std::string& command) = 0;
};

namespace composer {

class RecordingDppsControl : public LumcalDppsControl {
 public:
  int GetState() override { return state_; }
  int SetState(int state) override {
    state_ = state;
    return 0;
  }
  int SendCommand(const std::string& command) override {
    commands_.push_back(command);
    return result_;
  }
  const std::vector<std::string>& commands() const { return commands_; }
  // The result of later commands (0 accepts them).
  void set_result(int result) { result_ = result; }

 private:
  int state_ = 0;
  int result_ = 0;
  std::vector<std::string> commands_;
};

}  // namespace composer
