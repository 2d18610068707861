/*
 * Declares two abstract interfaces and a stateless implementation of each, so code that holds a
 * reference to an interface can also run against a substitute. On the sensor side a manager yields
 * the sensor list and, given a looper, an event queue; sensors are enabled on the queue, and
 * polling the looper tells when events can be read from it. On the vud side a client is created, a
 * server's uuid is turned into a handle, and requests are sent to that handle, while connection
 * events go to a handler registered with a worker. Neither interface records how far a caller has
 * got, so results must be checked before the next step.
 */
#pragma once

// The two seams of the gestures service: the sensor NDK, looper and binder
// functions it calls (NdkWrapper), and libsensorlink (VudWrapper). Each
// operation forwards to the function of the same name; the concrete
// wrappers are the only implementations the service uses.

#include <android/binder_ibinder.h>
#include <android/looper.h>
#include <android/sensor.h>

#include <sys/types.h>
#include <memory>

#include "vud/sensorlink.h"

namespace aidl::vendor::norvale_hathwick::gestures {

// A function added here also needs an override in ConcreteNdkWrapper and in any substitute; a
// class that misses one stays abstract and cannot be instantiated.
class NdkWrapper {
 public:
  // Virtual, so that deleting an implementation through a pointer to the interface runs its own
  // destructor.
  virtual ~NdkWrapper() = default;
  // There is no matching release: the manager is shared and is not the caller's to free.
  virtual ASensorManager* ASensorManager_getInstanceForPackage(const char* package) = 0;
  // With a callback, the looper calls it with `data` when events are waiting, and `ident` is not
  // reported. With a null callback, ALooper_pollOnce returns `ident` instead. `data` is a raw
  // pointer, so what it points to must outlive the queue.
  virtual ASensorEventQueue* ASensorManager_createEventQueue(ASensorManager* manager,
                                                             ALooper* looper, int ident,
                                                             ALooper_callbackFunc callback,
                                                             void* data) = 0;
  // Returns the number of sensors, or a negative error. A result of 3 makes entries 0 to 2 of the
  // list valid. The array belongs to the manager and must not be freed.
  virtual int ASensorManager_getSensorList(ASensorManager* manager, ASensorList* list) = 0;
  virtual const char* ASensor_getStringType(ASensor const* sensor) = 0;
  // An ASensorEvent carries this handle in its `sensor` field, which is how events of several
  // sensors on one queue are told apart.
  virtual int ASensor_getHandle(ASensor const* sensor) = 0;
  // In microseconds; 0 means the sensor has no constant rate and reports when its value changes.
  virtual int ASensor_getMinDelay(ASensor const* sensor) = 0;
  // Needs the manager that created the queue. The queue pointer must not be used afterwards.
  virtual int ASensorManager_destroyEventQueue(ASensorManager* manager,
                                               ASensorEventQueue* queue) = 0;
  virtual int ASensorEventQueue_enableSensor(ASensorEventQueue* queue, ASensor const* sensor) = 0;
  virtual int ASensorEventQueue_disableSensor(ASensorEventQueue* queue, ASensor const* sensor) = 0;
  // `usec` is a period, not a frequency: 20000 asks for about 50 events a second. The sensor has
  // to be enabled on the queue first.
  virtual int ASensorEventQueue_setEventRate(ASensorEventQueue* queue, ASensor const* sensor,
                                             int32_t usec) = 0;
  // Returns how many events were written, at most `count`, or a negative error, so the sign must
  // be tested before the result is used as a length. More events than `count` may be waiting,
  // which takes further calls to drain.
  virtual ssize_t ASensorEventQueue_getEvents(ASensorEventQueue* queue, ASensorEvent* events,
                                              size_t count) = 0;
  // The looper belongs to the calling thread, and ALooper_pollOnce polls the looper of the thread
  // it runs on, so both have to be called on the same thread.
  virtual ALooper* ALooper_prepare(int opts) = 0;
  // May be called from another thread, which is how a thread blocked in ALooper_pollOnce is made
  // to return.
  virtual void ALooper_wake(ALooper* looper) = 0;
  // A timeout of 0 returns at once, a negative one waits without limit, and 250 waits at most
  // about a quarter of a second.
  virtual int ALooper_pollOnce(int timeout_ms) = 0;
  virtual bool ASensor_isWakeUpSensor(ASensor const* sensor) = 0;
  // Whether `instance` is registered (the binder is not kept).
  virtual bool AServiceManager_checkService(const char* instance) = 0;
  // The caller owns the recipient and gives it back through AIBinder_DeathRecipient_delete.
  // `on_died` receives the cookie given when linking, not the binder.
  virtual AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
      AIBinder_DeathRecipient_onBinderDied on_died) = 0;
  virtual void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) = 0;
  // The cookie is a raw pointer handed to the death callback, so its target must stay alive while
  // the link stands.
  virtual binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                               void* cookie) = 0;
  // The recipient and the cookie must be the same pair that was linked, or no link is found to
  // remove.
  virtual binder_status_t AIBinder_unlinkToDeath(AIBinder* binder,
                                                 AIBinder_DeathRecipient* recipient,
                                                 void* cookie) = 0;
};

class ConcreteNdkWrapper final : public NdkWrapper {
 public:
  ASensorManager* ASensorManager_getInstanceForPackage(const char* package) override;
  ASensorEventQueue* ASensorManager_createEventQueue(ASensorManager* manager, ALooper* looper,
                                                     int ident, ALooper_callbackFunc callback,
                                                     void* data) override;
  int ASensorManager_getSensorList(ASensorManager* manager, ASensorList* list) override;
  const char* ASensor_getStringType(ASensor const* sensor) override;
  int ASensor_getHandle(ASensor const* sensor) override;
  int ASensor_getMinDelay(ASensor const* sensor) override;
  int ASensorManager_destroyEventQueue(ASensorManager* manager, ASensorEventQueue* queue) override;
  int ASensorEventQueue_enableSensor(ASensorEventQueue* queue, ASensor const* sensor) override;
  int ASensorEventQueue_disableSensor(ASensorEventQueue* queue, ASensor const* sensor) override;
  int ASensorEventQueue_setEventRate(ASensorEventQueue* queue, ASensor const* sensor,
                                     int32_t usec) override;
  ssize_t ASensorEventQueue_getEvents(ASensorEventQueue* queue, ASensorEvent* events,
                                      size_t count) override;
  ALooper* ALooper_prepare(int opts) override;
  void ALooper_wake(ALooper* looper) override;
  int ALooper_pollOnce(int timeout_ms) override;
  bool ASensor_isWakeUpSensor(ASensor const* sensor) override;
  bool AServiceManager_checkService(const char* instance) override;
  AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
      AIBinder_DeathRecipient_onBinderDied on_died) override;
  void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) override;
  binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie) override;
  binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                         void* cookie) override;
};

// Library objects are passed in by reference on each call and never stored, so their lifetimes
// stay with the caller.
class VudWrapper {
 public:
  virtual ~VudWrapper() = default;
  // `handle` is an output; its value is what TransportClient_SendRequest takes to address the
  // server.
  virtual vud::VudErr VudClientGetServer(vud::VudTransportClient& client,
                                         const vud::VudServerUuid& uuid, uint32_t* handle) = 0;
  virtual vud::VudErr VudClientMgr_Init() = 0;
  // The concrete version replaces whatever `*client` held, even on failure, and returns kErrNone
  // only with a non-null client.
  virtual vud::VudErr VudTransportClient_Create(
      std::shared_ptr<vud::VudTransportClient>* client) = 0;
  virtual vud::VudErr TransportClient_Connect(vud::VudTransportClient& client) = 0;
  virtual vud::VudErr TransportClient_Disconnect(vud::VudTransportClient& client) = 0;
  virtual vud::VudEventType& TransportClient_GetConnectionEventType(
      vud::VudTransportClient& client) = 0;
  // The callback is taken by reference and the wrapper does nothing to keep it alive; that is up
  // to the caller.
  virtual vud::VudErr TransportClient_SendRequest(vud::VudTransportClient& client, uint32_t handle,
                                                  const vud::VudRegistrySetRequest& request,
                                                  vud::VudReqSyncCallback& callback) = 0;
  virtual vud::VudErr VudWorkMgr_CreateWorker(const char* name,
                                              std::shared_ptr<vud::VudWorker>* worker) = 0;
  virtual void Worker_Stop(vud::VudWorker& worker) = 0;
  // `context` is a raw pointer that the wrapper does not keep alive. `listener` receives the
  // pointer that Event_RemoveListener needs, so the caller has to keep it along with the event
  // type.
  virtual vud::VudErr Event_AddListener(vud::VudEventType& type,
                                        const std::shared_ptr<vud::VudWorker>& worker,
                                        vud::VudEventType::Handler handler, void* context,
                                        vud::VudEventType::Listener** listener) = 0;
  virtual vud::VudErr Event_RemoveListener(vud::VudEventType& type,
                                           vud::VudEventType::Listener* listener) = 0;
};

class ConcreteVudWrapper final : public VudWrapper {
 public:
  vud::VudErr VudClientGetServer(vud::VudTransportClient& client, const vud::VudServerUuid& uuid,
                                 uint32_t* handle) override;
  vud::VudErr VudClientMgr_Init() override;
  vud::VudErr VudTransportClient_Create(std::shared_ptr<vud::VudTransportClient>* client) override;
  vud::VudErr TransportClient_Connect(vud::VudTransportClient& client) override;
  vud::VudErr TransportClient_Disconnect(vud::VudTransportClient& client) override;
  vud::VudEventType& TransportClient_GetConnectionEventType(
      vud::VudTransportClient& client) override;
  vud::VudErr TransportClient_SendRequest(vud::VudTransportClient& client, uint32_t handle,
                                          const vud::VudRegistrySetRequest& request,
                                          vud::VudReqSyncCallback& callback) override;
  vud::VudErr VudWorkMgr_CreateWorker(const char* name,
                                      std::shared_ptr<vud::VudWorker>* worker) override;
  void Worker_Stop(vud::VudWorker& worker) override;
  vud::VudErr Event_AddListener(vud::VudEventType& type,
                                const std::shared_ptr<vud::VudWorker>& worker,
                                vud::VudEventType::Handler handler, void* context,
                                vud::VudEventType::Listener** listener) override;
  vud::VudErr Event_RemoveListener(vud::VudEventType& type,
                                   vud::VudEventType::Listener* listener) override;
};

}  // namespace aidl::vendor::norvale_hathwick::gestures
