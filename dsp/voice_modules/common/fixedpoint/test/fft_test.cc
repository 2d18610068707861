#include <gtest/gtest.h>

#include "vx_fixed.h"
