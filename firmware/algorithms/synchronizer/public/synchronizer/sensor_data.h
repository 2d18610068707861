#pragma once

// The synchroniser pairs the online calibration's own samples.

#include "calibration/online_calibration/calibration_types.h"
