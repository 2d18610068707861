/*
 * Keeps a sensor's runtime state: its merged requests, sampling status, flush state and a buffer
 * with the last sample. init allocates that buffer once the sensor type is known, setLastEvent
 * fills it, and the sensor owns it until destruction or a move.
 */
#include "chre/core/sensor.h"

#include <mutex>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/memory.h"

namespace chre {

pw::sync::Mutex Sensor::mSamplingStatusMutex;

// Writes the index only when it returns true.
bool SensorRequestMultiplexer::findRequest(uint16_t instanceId, size_t* index) const {
  const DynamicVector<SensorRequest>& requests = getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].getInstanceId() == instanceId) {
      *index = i;
      return true;
    }
  }
  return false;
}

Sensor::Sensor(Sensor&& other) : PlatformSensor(std::move(other)) { moveFrom(other); }

Sensor& Sensor::operator=(Sensor&& other) {
  // Without this test a self-move would free the buffer and then keep using it.
  if (this != &other) {
    PlatformSensor::operator=(std::move(other));
    memoryFree(mLastEvent);
    moveFrom(other);
  }
  return *this;
}

Sensor::~Sensor() { memoryFree(mLastEvent); }

void Sensor::moveFrom(Sensor& other) {
  mSamplingStatus = other.mSamplingStatus;
  mLastEventValid = other.mLastEventValid;
  mLastEvent = other.mLastEvent;
  mLastEventSize = other.mLastEventSize;
  // Ownership of the buffer has passed on; the null pointer keeps the other sensor's destructor
  // from freeing it too.
  other.mLastEvent = nullptr;
  other.mLastEventValid = false;
  mRequestMultiplexer = std::move(other.mRequestMultiplexer);
  mFlushTimerHandle = other.mFlushTimerHandle;
  mFlushRequestPending.store(other.mFlushRequestPending.load());
}

void Sensor::init() {
  const size_t size = SensorTypeHelpers::getLastEventSize(getSensorType());
  // Types with size 0 get no buffer, and setLastEvent returns early for them.
  if (size == 0) return;
  mLastEvent = memoryAlloc(size);
  if (mLastEvent == nullptr) {
    FATAL_ERROR("Failed to allocate last event memory for %s", getSensorName());
  }
  mLastEventSize = size;
}

bool Sensor::getSamplingStatus(chreSensorSamplingStatus* status) const {
  CHRE_ASSERT(status != nullptr);
  // One static mutex serves all sensors and keeps a reader from seeing a half-written status.
  std::lock_guard lock(mSamplingStatusMutex);
  *status = mSamplingStatus;
  return true;
}

void Sensor::setSamplingStatus(const chreSensorSamplingStatus& status) {
  std::lock_guard lock(mSamplingStatusMutex);
  mSamplingStatus = status;
}

void Sensor::setLastEvent(const void* event) {
  CHRE_ASSERT(event != nullptr);
  const auto* header = static_cast<const chreSensorDataHeader*>(event);
  CHRE_ASSERT(header->readingCount > 0);
  if (mLastEvent == nullptr) return;
  SensorTypeHelpers::getLastSample(getSensorType(), event, mLastEvent);
  mLastEventValid = true;
}

}  // namespace chre
