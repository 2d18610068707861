#pragma once

// Server stub of IHealthServices: implementations derive from it.

#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h"
