#pragma once

// The tool speaks to the sensor framework through the shared channel client;
// its own code names it as part of the tool.

#include "vud_client/channel_client.h"

namespace vek::vud_tool {

using namespace ::vek::vud_client;  // NOLINT(google-build-using-namespace)

}  // namespace vek::vud_tool
