#pragma once

// The controller's power as the kernel sees it: the Bluetooth rfkill
// switch, the driver's low-power mode and its waking node, and the
// driver's receive wakelock time. Node paths come from the HAL
// configuration; every node is reached through SystemCallWrapper.

namespace bluetooth_hal::transport {

class PowerManager {
 public:
  // Highest rfkill number searched for the Bluetooth switch.
  static constexpr int kMaxRfkillNumber = 255;

  PowerManager() = default;
  virtual ~PowerManager();
  PowerManager(const PowerManager&) = delete;
  PowerManager& operator=(const PowerManager&) = delete;

  // Switches the controller on or off; true on success or when no
  // Bluetooth rfkill switch exists (the HAL does not control the power).
  virtual bool PowerControl(bool enable);
  // Enables the driver's low-power mode and wakes the controller.
  virtual bool SetupLowPowerMode();
  virtual void TeardownLowPowerMode();
  // Write the waking node; true when low-power mode is not set up.
  virtual bool ResumeFromLowPowerMode();
  virtual bool SuspendToLowPowerMode();
  virtual bool IsLowPowerModeSetupCompleted() const { return waking_fd_ >= 0; }
  // Passes the receive wakelock time to the driver; 0 does nothing.
  virtual bool ConfigRxWakelockTime(int milliseconds);

 private:
  int waking_fd_ = -1;
};

}  // namespace bluetooth_hal::transport
