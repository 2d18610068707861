#pragma once

// The MCU's section of the board dump: the debug-log flush, the sensor
// black box, the sensor framework's statistics twice 2 s apart, the MCU's
// metrics, five sensors' registers and the sensor registry, each from a
// device tool of "/vendor/bin/" (the black box from its nanoapp).

namespace vek::dumpstate {

// The MCU supervisor's log directory, which the board dump copies into its
// archive.
const char* getMcuLogDataPath();

// Writes the section into the report descriptor `fd`; reports no failure.
void dump(int fd);

}  // namespace vek::dumpstate
