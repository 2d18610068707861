#pragma once

// The board's own registry nodes, parsed right after the built-in registry
// at start-up: the sensor chips of this board that the built-in content
// does not describe.

namespace vek::device::palvine::system::sensors {

extern const char kBoardRegistry[];

}  // namespace vek::device::palvine::system::sensors
