#pragma once

// A chip model's interrupt line as the driver sees it in tests: its state is
// the model's line, and Fire() raises the driver's handler in interrupt
// context when the driver has enabled it, unless edges are being lost. `Model` gives
// line_asserted().

#include <utility>

#include "hostsim/interrupts.h"
#include "pw_digital_io/digital_io.h"

namespace vek::sensors::testing {

template <typename Model>
class ModelLine : public pw::digital_io::DigitalInInterrupt {
 public:
  explicit ModelLine(Model& model) : model_(model) {}
  void Fire() {
    if (lose_edges) return;
    hostsim::RunAsInterrupt([&] {
      if (interrupt_enabled_ && handler_ != nullptr) handler_(pw::digital_io::State::kActive);
    });
  }

 private:
  pw::Status DoEnable(bool) override { return pw::OkStatus(); }
  pw::Result<pw::digital_io::State> DoGetState() override {
    return model_.line_asserted() ? pw::digital_io::State::kActive
                                  : pw::digital_io::State::kInactive;
  }
  pw::Status DoSetInterruptHandler(pw::digital_io::InterruptTrigger,
                                   pw::digital_io::InterruptHandler&& handler) override {
    handler_ = std::move(handler);
    return pw::OkStatus();
  }
  pw::Status DoEnableInterruptHandler(bool enable) override {
    interrupt_enabled_ = enable;
    return pw::OkStatus();
  }
  Model& model_;
  bool interrupt_enabled_ = false;
  pw::digital_io::InterruptHandler handler_;

 public:
  // While set, edges of the line are lost (the handler is not raised).
  bool lose_edges = false;
};

}  // namespace vek::sensors::testing
