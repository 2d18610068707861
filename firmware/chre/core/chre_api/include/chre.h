#pragma once

// The nanoapp API of the runtime.

#include "chre/event.h"
#include "chre/gnss.h"
#include "chre/host_endpoint.h"
#include "chre/host_message.h"
#include "chre/nanoapp_permissions.h"
#include "chre/re.h"
#include "chre/sensor.h"
#include "chre/version.h"
