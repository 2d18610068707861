#pragma once

// Merges many clients' requests for one resource into one maximal request.
// A request type provides a default constructor (the "nothing requested"
// request), `bool mergeWith(const RequestType&)` (merges the other request
// in, reporting a change) and `bool isEquivalentTo(const RequestType&)`.
// Used by the sensor request manager, the BLE manager and the VSC glue; the
// caller serialises all calls.

#include <cstddef>

#include "chre/platform/assert.h"
#include "chre/util/dynamic_vector.h"

namespace chre {

template <typename RequestType>
class RequestMultiplexer {
 public:
  RequestMultiplexer() = default;
  RequestMultiplexer(const RequestMultiplexer&) = delete;
  RequestMultiplexer& operator=(const RequestMultiplexer&) = delete;
  RequestMultiplexer(RequestMultiplexer&& other) = default;
  RequestMultiplexer& operator=(RequestMultiplexer&& other) = default;

  // Appends `request` and merges it into the maximal request. False (and no
  // change) when the vector cannot grow.
  bool addRequest(const RequestType& request, size_t* index, bool* maximalRequestChanged) {
    if (!mRequests.push_back(request)) return false;
    *index = mRequests.size() - 1;
    *maximalRequestChanged = mCurrentMaximalRequest.mergeWith(request);
    return true;
  }

  // An index outside the vector is fatal.
  void updateRequest(size_t index, const RequestType& request, bool* maximalRequestChanged) {
    CHRE_ASSERT(index < mRequests.size());
    mRequests[index] = request;
    updateMaximalRequest(maximalRequestChanged);
  }

  void removeRequest(size_t index, bool* maximalRequestChanged) {
    CHRE_ASSERT(index < mRequests.size());
    mRequests.erase(index);
    updateMaximalRequest(maximalRequestChanged);
  }

  void removeAllRequests(bool* maximalRequestChanged) {
    mRequests.clear();
    updateMaximalRequest(maximalRequestChanged);
  }

  DynamicVector<RequestType>& getRequests() { return mRequests; }
  const DynamicVector<RequestType>& getRequests() const { return mRequests; }
  const RequestType& getCurrentMaximalRequest() const { return mCurrentMaximalRequest; }

 private:
  // Rebuilds the maximal request from the default by merging every request
  // in order.
  void updateMaximalRequest(bool* maximalRequestChanged) {
    RequestType maximal;
    for (size_t i = 0; i < mRequests.size(); ++i) maximal.mergeWith(mRequests[i]);
    *maximalRequestChanged = !mCurrentMaximalRequest.isEquivalentTo(maximal);
    mCurrentMaximalRequest = maximal;
  }

  DynamicVector<RequestType> mRequests;
  RequestType mCurrentMaximalRequest;
};

}  // namespace chre
