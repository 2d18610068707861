// Sample transforms by level, requantisation and axis tables of a sensor,
// with their requests.

#include "vud/vud_sensor_transform.h"

#include <cmath>
#include <cstring>
#include <new>

// Keeps at most one affine transform per level for a sensor and runs them over sample events in
// rising level order. SetTransform and ClearTransform change a level and its summary (highest
// level, accuracy per level) under the mutex that ApplyTransforms also takes, then send a
// configuration event once the lock is released. Requests from a peer are checked here and end in
// those same two methods. Signed axis tables are a separate mapping with their own storage, and
// take no part in the levels.
#define PW_LOG_MODULE_NAME "VUD"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_server.h"

namespace vud {
namespace {

// The getter takes no sensor, so the lock is not tied to one. A null mutex stops the program here,
// before a guard could use it.
VudMutex* Mutex() {
  VudMutex* m = VudSensorTransformMutex();
  PW_CHECK(m != nullptr);
  return m;
}

// Returns a block the caller must release with VudFree, or null when allocation fails. `n` counts
// floats, not bytes: a 3 x 3 matrix passes 9 and gets 36 bytes.
float* CopyFloats(const float* src, uint32_t n) {
  auto* p = static_cast<float*>(VudAlloc(kVudHeapLowPower, 4 * n));
  if (p != nullptr && n != 0) std::memcpy(p, src, 4 * size_t{n});
  return p;
}

}  // namespace

// --- VudSensorTransform ------------------------------------------------------

VudSensorTransform::~VudSensorTransform() { VudFree(data_); }

// Keeps matrix, offset and working space in one block of dim * (dim + 2) floats. For dim 3 that is
// 15: 0-8 the matrix by rows, 9-11 the offset, 12-14 the space Apply works in. Every failing
// return comes before the stored data is touched, so an earlier transform survives an error.
// `matrix` and `offset` must hold dim * dim and dim floats; their lengths are not known here.
VudErr VudSensorTransform::Set(uint16_t dim, const float* matrix, const float* offset,
                               uint8_t accuracy) {
  if (dim > kVudMaxTransformDim) {
    PW_LOG_ERROR("Dim: %d is over the size 3.", static_cast<int>(dim));
    return kErrInvalidArg;
  }
  // Zero is no way to clear a level; ClearTransform drops the whole object instead.
  if (dim == 0) return kErrInvalidArg;
  if (dim != dim_) {
    if (dim_ != 0) {
      PW_LOG_INFO("Dimension: %d is different than original: %d", static_cast<int>(dim),
                  static_cast<int>(dim_));
    }
    const size_t bytes = size_t{dim} * (dim + 2u) * sizeof(float);
    auto* data = static_cast<float*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(bytes)));
    if (data == nullptr) {
      PW_LOG_ERROR("Failed to allocate %zu bytes for transform matrix.", bytes);
      return kErrNoMem;
    }
    // Freed only once the new block exists, so a failed allocation leaves the old transform
    // usable. An unchanged dimension skips all this and overwrites the block in place.
    VudFree(data_);
    data_ = data;
    dim_ = dim;
  }
  std::memcpy(data_, matrix, sizeof(float) * dim * dim);
  std::memcpy(data_ + dim * dim, offset, sizeof(float) * dim);
  accuracy_ = accuracy;
  return kErrNone;
}

// Computes matrix * (values - offset) in place and leaves values past dim alone. With matrix {0,
// 1, 1, 0}, offset {1, 1} and values {3, 5}, the differences are {2, 4} and the result is {4, 2}.
void VudSensorTransform::Apply(float* values) {
  const uint32_t d = dim_;
  const float* m = data_;
  const float* b = data_ + d * d;
  float* x = data_ + d * d + d;
  // The differences are stored first because `values` is overwritten row by row while later rows
  // still need every input. The space belongs to the object, so two calls at once would mix their
  // samples; ApplyTransforms holds the mutex around the call.
  for (uint32_t i = 0; i < d; ++i) x[i] = values[i] - b[i];
  for (uint32_t r = 0; r < d; ++r) {
    float y = 0;
    for (uint32_t c = 0; c < d; ++c) y += m[r * d + c] * x[c];
    values[r] = y;
  }
}

// --- configuration event -----------------------------------------------------

VudSensorTransformConfigEvent::~VudSensorTransformConfigEvent() {
  VudFree(matrix_);
  VudFree(offset_);
}

// Gives the event its own copies of the arrays, so the caller's need to last only for this call. A
// dim of 0 makes an event without arrays, which is how ClearTransform reports an emptied level.
// Failures are logged and not returned, because the transform itself has already changed by then.
void VudSensorTransformConfigEvent::Dispatch(VudSensor* sensor, int8_t level, uint32_t dim,
                                             const float* matrix, const float* offset,
                                             uint8_t accuracy) {
  VudEventType* type = sensor->transform_config_event_type();
  if (type == nullptr) return;
  auto* event = new (kVudHeapLowPower) VudSensorTransformConfigEvent();
  if (event == nullptr) {
    PW_LOG_ERROR("Failed to create a transform configuration event.");
    return;
  }
  // Takes over the reference the new event starts with, so the early return below also releases
  // the event, and its destructor frees what was copied.
  refcount::reffed_ptr<VudEvent> ref = refcount::AdoptRef<VudEvent>(event);
  event->sensor_.reset(sensor);
  event->level_ = level;
  event->dim_ = dim;
  event->accuracy_ = accuracy;
  event->time_ns_ = VudGetCurrentTimeNs();
  if (dim != 0) {
    event->matrix_ = CopyFloats(matrix, dim * dim);
    event->offset_ = CopyFloats(offset, dim);
    if (event->matrix_ == nullptr || event->offset_ == nullptr) {
      PW_LOG_ERROR("Failed to copy the transform of a transform configuration event.");
      return;
    }
  }
  type->Dispatch(event);
}

// --- per-sensor state --------------------------------------------------------

VudSensorTransformState::VudSensorTransformState() = default;

// These three are plain heap blocks owned by the state and need freeing by hand; the transforms
// are held by counted references that release themselves.
VudSensorTransformState::~VudSensorTransformState() {
  VudFree(ingest_axes);
  VudFree(additional_axes);
  VudFree(temp_sensitivity);
}

// Creates the event type for every sensor, then stops if there is no registry node. With a node,
// the calibration path is "/fac_cal" followed by the node's own path, so a node at /a/b is watched
// at /fac_cal/a/b.
VudErr VudSensor::TransformInit() {
  xf_.config_event_type.reset(VudEventType::Create(kVudHeapMain), refcount::kAdoptRef);
  if (!xf_.config_event_type) {
    PW_LOG_ERROR("Failed to create transform configuration event type for sensor \"%s\".", name());
    return kErrNoMem;
  }
  if (!node_) return kErrNone;
  VudString path;
  VudErr err = VudRegistryMgr::GetNodePath(node_.get(), &path);
  if (err == kErrNone) err = xf_.fac_cal_path.assign("/fac_cal");
  if (err == kErrNone) err = xf_.fac_cal_path.appendf("%s", path.c_str());
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to set factory calibration property name to %s.", path.c_str());
    return err;
  }
  // Registered before the first load below, so a property change that comes between the two steps
  // already has a listener.
  VudRegistryMgr::RegisterEventListener(
      &xf_.fac_cal_listener, xf_.fac_cal_path.c_str(),
      kVudRegistryMaskDescendants | kVudRegistryMaskNodeAdded | kVudRegistryMaskPropModified,
      &VudSensor::FacCalPropEventHandler, this, worker());
  if (!xf_.fac_cal_listener) return kErrUnavailable;
  // A failed load is only logged: the sensor still starts, and the listener stays in place for
  // later changes.
  if (UpdateFactoryCalibrationFromRegistry() != kErrNone) {
    PW_LOG_ERROR("Failed to update factory calibration for sensor \"%s\".", name());
  }
  return kErrNone;
}

// The listener and the injection timer are shut down before their pointers are dropped. The null
// checks cover a sensor without a node, for which TransformInit registers no listener.
void VudSensor::TransformDeinit() {
  if (xf_.fac_cal_listener) xf_.fac_cal_listener->Deinit();
  xf_.fac_cal_listener = nullptr;
  ClearTempCompSensor();
  if (inj_.timer) inj_.timer->Cancel();
  inj_.timer = nullptr;
  xf_.config_event_type = nullptr;
}

// --- transforms --------------------------------------------------------------

VudErr VudSensor::SetTransform(int8_t level, uint32_t dim, const float* matrix, const float* offset,
                               uint8_t accuracy) {
  // The level indexes xf_.transforms below, so both ends are checked before anything else.
  if (level < 0 || level > kVudTransformLevelRuntime) {
    PW_LOG_ERROR("Transform level %d out of range.", static_cast<int>(level));
    return kErrOutOfRange;
  }
  if (dim > kVudMaxTransformDim) {
    PW_LOG_ERROR("Dim: %d is over the size 3.", static_cast<int>(dim));
    return kErrInvalidArg;
  }
  // Refuses an offset of more than twice the range on either side: with max_range 16, an offset of
  // 32 passes and -33 does not. A max_range that is not positive turns the check off.
  if (max_range > 0) {
    for (uint32_t i = 0; i < dim; ++i) {
      if (std::fabs(offset[i]) > 2 * max_range) {
        // A bad stored calibration must not block start-up: ignore it.
        PW_LOG_ERROR("%s: Bad calibration data: level %d, dim %d/%d offset %f", name(),
                     static_cast<int>(level), static_cast<int>(i), static_cast<int>(dim),
                     static_cast<double>(offset[i]));
        // Success here does not mean the transform was stored: the level keeps what it had and no
        // event is sent.
        return kErrNone;
      }
    }
  }
  {
    // Covers both the slot and the recomputed summary, so ApplyTransforms cannot meet a new
    // transform with an old highest level.
    VudLockGuard lock(Mutex());
    refcount::reffed_ptr<VudSensorTransform>& slot = xf_.transforms[level];
    const bool created = !slot;
    if (created) {
      slot.reset(new (kVudHeapMain) VudSensorTransform(), refcount::kAdoptRef);
      if (!slot) {
        PW_LOG_ERROR("Failed to create a VUD sensor sample transform.");
        return kErrNoMem;
      }
    }
    VudErr err = slot->Set(static_cast<uint16_t>(dim), matrix, offset, accuracy);
    if (err != kErrNone) {
      // Removes the empty object made by this call, since RecomputeTransformLevels counts every
      // slot that is not null. A transform that was there before stays, unchanged.
      if (created) slot = nullptr;
      return err;
    }
    RecomputeTransformLevels();
  }
  // Sent outside the lock, so listeners do not run with the mutex held. It uses the caller's
  // arrays because the slot may have changed again by now.
  VudSensorTransformConfigEvent::Dispatch(this, level, dim, matrix, offset, accuracy);
  return kErrNone;
}

// Clearing a level that is already empty succeeds too, and still sends the event with dim 0.
VudErr VudSensor::ClearTransform(int8_t level) {
  if (level < 0 || level > kVudTransformLevelRuntime) return kErrOutOfRange;
  {
    VudLockGuard lock(Mutex());
    xf_.transforms[level] = nullptr;
    RecomputeTransformLevels();
  }
  VudSensorTransformConfigEvent::Dispatch(this, level, 0, nullptr, nullptr, 0);
  return kErrNone;
}

// The caller must hold the mutex. accuracy[i] becomes the lowest nonzero accuracy of levels 0 to
// i, with zero skipped as not given. If level 0 has 3, level 1 is empty and level 2 has 2, the
// first three entries are 3, 3, 2.
void VudSensor::RecomputeTransformLevels() {
  xf_.highest_level = kVudTransformLevelNone;
  uint8_t acc = 0;
  for (uint32_t i = 0; i < kVudTransformLevels; ++i) {
    const VudSensorTransform* t = xf_.transforms[i].get();
    if (t != nullptr) {
      xf_.highest_level = static_cast<int8_t>(i);
      const uint8_t a = t->accuracy();
      if (a != 0 && (acc == 0 || a < acc)) acc = a;
    }
    xf_.accuracy[i] = acc;
  }
  // Release order means that a reader which loads the flag with acquire order also sees the levels
  // written above.
  xf_.any.store(xf_.highest_level != kVudTransformLevelNone, std::memory_order_release);
}

// Runs level 0 up to the lowest of the requested level, the highest one set and the cap: with
// level 2, highest 3 and cap 1, levels 0 and 1 run. If the cap or the highest level is the "none"
// value, the limit stays at "none".
void VudSensor::ApplyTransforms(int8_t level, bool requantize, VudSampleEventNew* event) {
  VudLockGuard lock(Mutex());
  const uint8_t a = level >= 0 && level <= 3 ? xf_.accuracy[level] : 0;
  int limit = kVudTransformLevelNone;
  if (xf_.level_cap != kVudTransformLevelNone && xf_.highest_level != kVudTransformLevelNone) {
    limit = level;
    if (xf_.highest_level < limit) limit = xf_.highest_level;
    if (xf_.level_cap < limit) limit = xf_.level_cap;
  }
  for (int i = 0; i <= limit; ++i) {
    VudSensorTransform* t = xf_.transforms[i].get();
    if (t == nullptr) continue;
    // A transform wider than the sample would read past its values.
    if (t->dim() <= event->count) t->Apply(event->values);
    // Zero means the event has no accuracy yet and takes this one; otherwise the lower value wins.
    // An event at 3 with a level at 2 ends at 2, while a level at 0 changes nothing.
    if (event->accuracy == 0) {
      event->accuracy = a;
    } else if (a != 0 && a < event->accuracy) {
      event->accuracy = a;
    }
    // Rounding comes right after level 0, so higher levels work on rounded readings and their own
    // results are not rounded. Without a transform at level 0 the loop has already moved on, and
    // no rounding takes place.
    if (i == 0 && requantize) UpdateRequantizeData(event);
  }
}

void VudSensor::UpdateRequantizeData(VudSampleEventNew* event) {
  if (requantization_step == 0) return;
  for (uint32_t i = 0; i < event->count; ++i) {
    event->values[i] = RequantizeCalibratedReading(event->values[i]);
  }
}

// std::remainder gives the signed distance to the nearest multiple, so this rounds to nearest and
// not down. With a step of 0.5, 1.3 has remainder -0.2 and becomes 1.5. A value halfway between
// goes to the even multiple: 1.25 becomes 1.0.
float VudSensor::RequantizeCalibratedReading(float value) const {
  if (requantization_step == 0) return value;
  const double v = value;
  return static_cast<float>(v - std::remainder(v, static_cast<double>(requantization_step)));
}

// Puts the runtime offsets behind the readings and raises the count to match. `room` is the number
// of free values after them: count 3, room 3 and a three-axis transform fill values 3 to 5 and
// give count 6. With no runtime transform, zeros are added, so the layout stays the same.
uint32_t VudSensor::AppendRuntimeCalibrationBias(VudSampleEventNew* event, uint32_t room) {
  uint32_t n = event->count < room ? event->count : room;
  VudLockGuard lock(Mutex());
  const VudSensorTransform* t = xf_.transforms[kVudTransformLevelRuntime].get();
  if (t != nullptr && t->dim() != event->count) {
    PW_LOG_DEBUG("Runtime calibration dimension %d differs from the sample's %d.",
                 static_cast<int>(t->dim()), static_cast<int>(event->count));
    // A narrower transform has fewer offsets than the sample has readings, so a two-axis one adds
    // only two values to a sample of three.
    if (t->dim() < n) n = t->dim();
  }
  for (uint32_t j = 0; j < n; ++j) {
    event->values[event->count + j] = t != nullptr ? t->offset()[j] : 0.0f;
  }
  event->count += n;
  return n;
}

// Copies at most `room` offsets. When it returns false, neither output has been written.
bool VudSensor::GetRuntimeCalibrationBias(float* offset, uint32_t room, uint8_t* accuracy) {
  VudLockGuard lock(Mutex());
  const VudSensorTransform* t = xf_.transforms[kVudTransformLevelRuntime].get();
  if (t == nullptr || t->offset() == nullptr) return false;
  const uint32_t n = t->dim() < room ? t->dim() : room;
  for (uint32_t j = 0; j < n; ++j) offset[j] = t->offset()[j];
  *accuracy = t->accuracy();
  return true;
}

// --- axis tables -------------------------------------------------------------

VudErr VudSensor::SetOrientationTransform(const int32_t* table, uint32_t dim, bool additional) {
  const uint32_t d = GetDataVectorSize();
  if (dim != d) {
    PW_LOG_ERROR(
        "Orientation transform dimension %d does not match the sensor  sample data "
        "count %zu.",
        static_cast<int>(dim), static_cast<size_t>(d));
    return kErrInvalidValue;
  }
  for (uint32_t i = 0; i < dim; ++i) {
    // Widened to 64 bits because negating the lowest int32_t would overflow. Entries are axis
    // numbers from 1 with a sign, so 0 fails the check below. Repeated axes are accepted: {1, 1,
    // 3} passes.
    const int64_t k = table[i] < 0 ? -int64_t{table[i]} : int64_t{table[i]};
    if (k < 1 || k > dim) {
      PW_LOG_ERROR("Invalid orientation transform index %d.", static_cast<int>(table[i]));
      return kErrInvalidValue;
    }
  }
  auto* copy = static_cast<int32_t*>(VudAlloc(kVudHeapMain, 4 * dim));
  if (copy == nullptr) {
    PW_LOG_ERROR("Failed to allocate orientation transform of dimension %d.",
                 static_cast<int>(dim));
    return kErrNoMem;
  }
  std::memcpy(copy, table, 4 * size_t{dim});
  if (additional) {
    VudFree(xf_.additional_axes);
    xf_.additional_axes = copy;
    xf_.additional_dim = dim;
  } else {
    // Moves the remap to the new table before the old one is freed, so it is not left on a freed
    // block. xf_.ingest_axes stays the owner that frees it.
    SetAxisRemap(copy);
    VudFree(xf_.ingest_axes);
    xf_.ingest_axes = copy;
  }
  return kErrNone;
}

VudErr VudSensor::UpdateOrientationFromRegistry(VudRegistryNode* node, const char* prop,
                                                bool additional) {
  if (node == nullptr) return kErrInvalidArg;
  const uint32_t d = GetDataVectorSize();
  auto* table = static_cast<int*>(VudAlloc(kVudHeapMain, 4 * d));
  if (table == nullptr) return kErrNoMem;
  VudErr err = node->GetPropArray(prop, d, table);
  if (err == kErrNone) {
    static_assert(sizeof(int) == sizeof(int32_t));
    err = SetOrientationTransform(reinterpret_cast<const int32_t*>(table), d, additional);
  } else if (err == kErrNotFound) {
    // A node without the property is normal: the current table stays in force.
    err = kErrNone;
  }
  // SetOrientationTransform keeps its own copy, so this buffer goes on every path.
  VudFree(table);
  return err;
}

void VudSensor::ApplyAdditionalAxes(VudSampleEventNew* event) const {
  const int32_t* t = xf_.additional_axes;
  const uint32_t d = xf_.additional_dim;
  // A sample shorter than the table is left as it is, and the last test keeps the copy within the
  // local array.
  if (t == nullptr || event->count < d || d > kVudMaxFifoDataCount) return;
  float in[kVudMaxFifoDataCount];
  std::memcpy(in, event->values, 4 * size_t{d});
  // Reads from the copy because an output may overwrite a value that a later entry needs. Table
  // {2, -1, 3} turns {5, 6, 7} into {6, -5, 7}.
  for (uint32_t i = 0; i < d; ++i) {
    event->values[i] = t[i] > 0 ? in[t[i] - 1] : -in[-t[i] - 1];
  }
}

// --- requests ----------------------------------------------------------------

VudErr VudSensor::ProcessSetSampleTransformReq(VudServerReq* req) {
  const VudMsgSetSampleTransformReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  const uint32_t dim = msg->dim();
  // Set copies by dim alone, so the vector lengths must match it exactly. The limit on dim is
  // tested before the product, since a dim of 65536 would wrap dim * dim to 0 and match an empty
  // matrix.
  if (msg->matrix() == nullptr || msg->offset() == nullptr || dim > kVudMaxTransformDim ||
      msg->matrix()->size() != dim * dim || msg->offset()->size() != dim) {
    PW_LOG_ERROR("Received invalid set sample transform request.");
    return kErrInvalidArg;
  }
  const int32_t level = msg->level();
  // Tested before the cast, which would turn 256 into level 0. SetTransform then applies the
  // narrower range of real levels.
  if (level < INT8_MIN || level > INT8_MAX) {
    PW_LOG_ERROR("Transform level %d out of range.", static_cast<int>(level));
    return kErrOutOfRange;
  }
  err = SetTransform(static_cast<int8_t>(level), dim, msg->matrix()->data(), msg->offset()->data(),
                     static_cast<uint8_t>(msg->accuracy()));
  if (err != kErrNone) return err;
  return SendEmptyResp(req);
}

VudErr VudSensor::ProcessClrSampleTransformReq(VudServerReq* req) {
  // Clearing shares the set request's table, and only its level is read.
  const VudMsgSetSampleTransformReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  if (msg->level() < 0 || msg->level() > kVudTransformLevelRuntime) {
    PW_LOG_ERROR("Transform level %d out of range.", static_cast<int>(msg->level()));
    return kErrOutOfRange;
  }
  err = ClearTransform(static_cast<int8_t>(msg->level()));
  if (err != kErrNone) return err;
  return SendEmptyResp(req);
}

VudErr VudSensor::ProcessGetSampleTransformReq(VudServerReq* req) {
  const VudMsgGetSampleTransformReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  const int32_t level = msg->level();
  if (level < 0 || level > kVudTransformLevelRuntime) {
    PW_LOG_ERROR("Transform level %d out of range.", static_cast<int>(level));
    return kErrOutOfRange;
  }
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  {
    // The reply is built under the lock because it reads the transform's arrays directly.
    // CreateVector copies them, so sending can wait until the lock is released.
    VudLockGuard lock(Mutex());
    const VudSensorTransform* t = xf_.transforms[level].get();
    flatbuffers::Offset<flatbuffers::Vector<float>> m;
    flatbuffers::Offset<flatbuffers::Vector<float>> o;
    uint32_t dim = 0;
    int32_t accuracy = 0;
    if (t != nullptr) {
      dim = t->dim();
      accuracy = t->accuracy();
      if (dim != 0) {
        // FlatBuffers does not allow a vector to be created while a table is open, so both come
        // before the response builder.
        m = fbb.CreateVector(t->matrix(), size_t{dim} * dim);
        o = fbb.CreateVector(t->offset(), size_t{dim});
      }
    }
    VudMsgGetSampleTransformRespBuilder b(fbb);
    b.add_level(level);
    b.add_dim(dim);
    // An empty level is not an error: the reply has dim 0, accuracy 0 and no arrays.
    if (dim != 0) {
      b.add_matrix(m);
      b.add_offset(o);
    }
    b.add_accuracy(accuracy);
    fbb.Finish(b.Finish());
  }
  VudServerResp resp;
  resp.SetRespType(kVudReqGetSampleTransform);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudSensor::SendResultResp(VudServerReq* req, int32_t type, VudErr result) {
  VudServerResp resp;
  resp.SetRespType(type);
  resp.SetErr(result);
  return SendResp(req, &resp);
}

}  // namespace vud
