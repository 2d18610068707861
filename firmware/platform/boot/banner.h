#pragma once

namespace vek::boot {

// Five info lines: the board name in block letters.
void PrintBootBanner();
// "Hardware Version: %s", "Software Version: %s", "Application Name: %s".
void PrintVersion();

}  // namespace vek::boot
