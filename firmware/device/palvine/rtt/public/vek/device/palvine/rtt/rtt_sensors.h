#pragma once

// The board's raise-to-talk sensors on the algorithm worker: "RaiseToTalk"
// over the raise-to-talk algorithm (model 4 of the board's low-latency table
// on its machine-learning service) and "RttStateSensor", whose listener the
// audio gesture handler calls.

#include "vek/device/palvine/wear/wear_sensors.h"

namespace vek::sensors::rtt {
class RttStateListener;
}  // namespace vek::sensors::rtt

namespace vek::device::palvine::rtt {

wear::NamedVirtualDeviceMgr& RaiseToTalkMgr();
wear::NamedVirtualDeviceMgr& RttStateMgr();
// The state sensor, as the gesture handler's listener.
vek::sensors::rtt::RttStateListener& RttStateListener();

}  // namespace vek::device::palvine::rtt
