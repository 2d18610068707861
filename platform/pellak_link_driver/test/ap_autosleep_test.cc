// The application processor's autosleep on the wire: the suspend-state line
// goes high at the start, falls once the time after the last resume is up
// (traffic while awake does not hold it), and rises again when the MCU
// raises its signal or the driver starts a transaction; every other call
// reaches the wire unchanged.

#include "pellak/ap_autosleep.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellak {
namespace {

using namespace std::chrono_literals;

class FakeWire : public InitiatorPort {
 public:
  void SetInitiatorSignal(bool active) override { initiator.push_back(active); }
  bool ResponderSignal() override { return responder; }
  void SetResponderSignalListener(std::function<void(bool)> l) override { listener = l; }
  bool Transfer(const uint8_t*, uint8_t*, size_t) override { return ++transfers, true; }
  void SetApAwake(bool awake) override { line.push_back(awake); }

  // The MCU's signal changes.
  void Responder(bool active) {
    responder = active;
    if (listener) listener(active);
  }

  std::vector<bool> initiator, line;
  bool responder = false;
  int transfers = 0;
  std::function<void(bool)> listener;
};

TEST(AutosleepPortTest, SuspendsWhenItsTimeIsUpAndResumesOnEitherSignal) {
  FakeWire wire;
  AutosleepPort port(wire, 10s);
  std::vector<bool> heard;
  port.SetResponderSignalListener([&](bool active) { heard.push_back(active); });
  const auto t0 = AutosleepPort::Clock::now();
  EXPECT_FALSE(port.Tick(t0)) << "not started";
  EXPECT_TRUE(wire.line.empty());
  port.Start(t0);
  EXPECT_EQ(wire.line, (std::vector<bool>{true}));

  // Traffic while awake: passed on, and the time still runs out at 10 s.
  wire.Responder(true);
  port.SetInitiatorSignal(true);
  uint8_t tx[4] = {}, rx[4] = {};
  EXPECT_TRUE(port.Transfer(tx, rx, sizeof tx));
  port.SetInitiatorSignal(false);
  wire.Responder(false);
  EXPECT_TRUE(port.Tick(t0 + 9s));
  EXPECT_FALSE(port.Tick(t0 + 10s));
  EXPECT_EQ(wire.line, (std::vector<bool>{true, false}));
  EXPECT_FALSE(port.Tick(t0 + 20s)) << "stays suspended";
  EXPECT_EQ(wire.line.size(), 2u);

  // The MCU's wake: the line rises before the driver hears the signal, and
  // the time counts from the Tick that sees the resume.
  wire.Responder(true);
  EXPECT_EQ(wire.line, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(port.Tick(t0 + 30s));
  EXPECT_TRUE(port.Tick(t0 + 39s));
  EXPECT_FALSE(port.Tick(t0 + 40s));
  wire.Responder(false);

  // A transaction of this end (a program sending) resumes it too.
  port.SetInitiatorSignal(true);
  EXPECT_EQ(wire.line, (std::vector<bool>{true, false, true, false, true}));
  EXPECT_EQ(wire.initiator, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(port.awake());
  EXPECT_EQ(port.resumes(), 2u);
  EXPECT_EQ(wire.transfers, 1);
}

}  // namespace
}  // namespace pellak
