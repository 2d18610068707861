/*
 * Carries the service's calls to the platform's sensor, looper and binder C functions and to the
 * vud library. The objects hold no data, so the order the calls need (a looper before its event
 * queue, a queue before a sensor is enabled on it) rests with the caller, and most results come
 * back just as the library gave them. A few bodies do more: the service lookup gives back the
 * reference it got, the poll drops the looper's extra outputs, and client creation and disconnect
 * settle the error code here.
 */
#include "wrappers.h"

#include <android/binder_manager.h>

namespace aidl::vendor::norvale_hathwick::gestures {

// The leading `::` in this class's bodies selects the global C function. Without it the name finds
// the member itself, and with an identical parameter list the call would recurse without end.
ASensorManager* ConcreteNdkWrapper::ASensorManager_getInstanceForPackage(const char* package) {
  return ::ASensorManager_getInstanceForPackage(package);
}
ASensorEventQueue* ConcreteNdkWrapper::ASensorManager_createEventQueue(
    ASensorManager* manager, ALooper* looper, int ident, ALooper_callbackFunc callback,
    void* data) {
  return ::ASensorManager_createEventQueue(manager, looper, ident, callback, data);
}
int ConcreteNdkWrapper::ASensorManager_getSensorList(ASensorManager* manager, ASensorList* list) {
  return ::ASensorManager_getSensorList(manager, list);
}
const char* ConcreteNdkWrapper::ASensor_getStringType(ASensor const* sensor) {
  return ::ASensor_getStringType(sensor);
}
int ConcreteNdkWrapper::ASensor_getHandle(ASensor const* sensor) {
  return ::ASensor_getHandle(sensor);
}
int ConcreteNdkWrapper::ASensor_getMinDelay(ASensor const* sensor) {
  return ::ASensor_getMinDelay(sensor);
}
int ConcreteNdkWrapper::ASensorManager_destroyEventQueue(ASensorManager* manager,
                                                         ASensorEventQueue* queue) {
  return ::ASensorManager_destroyEventQueue(manager, queue);
}
int ConcreteNdkWrapper::ASensorEventQueue_enableSensor(ASensorEventQueue* queue,
                                                       ASensor const* sensor) {
  return ::ASensorEventQueue_enableSensor(queue, sensor);
}
int ConcreteNdkWrapper::ASensorEventQueue_disableSensor(ASensorEventQueue* queue,
                                                        ASensor const* sensor) {
  return ::ASensorEventQueue_disableSensor(queue, sensor);
}
int ConcreteNdkWrapper::ASensorEventQueue_setEventRate(ASensorEventQueue* queue,
                                                       ASensor const* sensor, int32_t usec) {
  return ::ASensorEventQueue_setEventRate(queue, sensor, usec);
}
ssize_t ConcreteNdkWrapper::ASensorEventQueue_getEvents(ASensorEventQueue* queue,
                                                        ASensorEvent* events, size_t count) {
  return ::ASensorEventQueue_getEvents(queue, events, count);
}
ALooper* ConcreteNdkWrapper::ALooper_prepare(int opts) { return ::ALooper_prepare(opts); }
void ConcreteNdkWrapper::ALooper_wake(ALooper* looper) { ::ALooper_wake(looper); }
int ConcreteNdkWrapper::ALooper_pollOnce(int timeout_ms) {
  // The three null pointers decline the looper's fd, events and data outputs, so the caller sees
  // only the result code. A source whose data matters therefore has to be registered with a
  // callback.
  return ::ALooper_pollOnce(timeout_ms, nullptr, nullptr, nullptr);
}
bool ConcreteNdkWrapper::ASensor_isWakeUpSensor(ASensor const* sensor) {
  return ::ASensor_isWakeUpSensor(sensor);
}
// The lookup does not wait for the service to appear, so false means only that it was not
// registered at this moment, and true can be out of date by the time the caller acts on it.
bool ConcreteNdkWrapper::AServiceManager_checkService(const char* instance) {
  AIBinder* binder = ::AServiceManager_checkService(instance);
  if (binder == nullptr) return false;
  // The lookup hands over a strong reference. Only presence was asked for, so it is released here;
  // without this line every successful check would leak one.
  AIBinder_decStrong(binder);
  return true;
}
AIBinder_DeathRecipient* ConcreteNdkWrapper::AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied on_died) {
  return ::AIBinder_DeathRecipient_new(on_died);
}
void ConcreteNdkWrapper::AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  ::AIBinder_DeathRecipient_delete(recipient);
}
binder_status_t ConcreteNdkWrapper::AIBinder_linkToDeath(AIBinder* binder,
                                                         AIBinder_DeathRecipient* recipient,
                                                         void* cookie) {
  return ::AIBinder_linkToDeath(binder, recipient, cookie);
}
binder_status_t ConcreteNdkWrapper::AIBinder_unlinkToDeath(AIBinder* binder,
                                                           AIBinder_DeathRecipient* recipient,
                                                           void* cookie) {
  return ::AIBinder_unlinkToDeath(binder, recipient, cookie);
}

vud::VudErr ConcreteVudWrapper::VudClientGetServer(vud::VudTransportClient& client,
                                                   const vud::VudServerUuid& uuid,
                                                   uint32_t* handle) {
  // `vud::` matters here as `::` does above: the member has the same name and parameters and would
  // otherwise call itself.
  return vud::VudClientGetServer(client, uuid, handle);
}
vud::VudErr ConcreteVudWrapper::VudClientMgr_Init() { return vud::VudClientMgr::Init(); }
vud::VudErr ConcreteVudWrapper::VudTransportClient_Create(
    std::shared_ptr<vud::VudTransportClient>* client) {
  // Starts as no error, so the test after the call reads a defined value even if Create leaves
  // `err` alone.
  vud::VudErr err = vud::kErrNone;
  *client = vud::VudTransportClient::Create(vud::kVudVendorTransportParams, &err);
  // Keeps kErrNone from ever coming with a null client. Null with kErrNone becomes kErrFailure,
  // null with another error keeps that error, and a non-null client leaves `err` as it is.
  if (*client == nullptr && err == vud::kErrNone) err = vud::kErrFailure;
  return err;
}
vud::VudErr ConcreteVudWrapper::TransportClient_Connect(vud::VudTransportClient& client) {
  return client.Connect();
}
vud::VudErr ConcreteVudWrapper::TransportClient_Disconnect(vud::VudTransportClient& client) {
  client.Disconnect();
  // The result is fixed, so it tells the caller nothing about how the disconnect went.
  return vud::kErrNone;
}
vud::VudEventType& ConcreteVudWrapper::TransportClient_GetConnectionEventType(
    vud::VudTransportClient& client) {
  // Passed on by reference, so a listener added through it lands on the object the client handed
  // out and not on a copy.
  return client.GetConnectionEventType();
}
vud::VudErr ConcreteVudWrapper::TransportClient_SendRequest(
    vud::VudTransportClient& client, uint32_t handle, const vud::VudRegistrySetRequest& request,
    vud::VudReqSyncCallback& callback) {
  return client.SendRequest(handle, request, callback);
}
vud::VudErr ConcreteVudWrapper::VudWorkMgr_CreateWorker(const char* name,
                                                        std::shared_ptr<vud::VudWorker>* worker) {
  // The second argument is fixed at 1 and is not offered to callers; changing it here changes it
  // for every worker made through this wrapper.
  return vud::VudWorkMgr::CreateWorker(name, 1, worker);
}
void ConcreteVudWrapper::Worker_Stop(vud::VudWorker& worker) { worker.Stop(); }
vud::VudErr ConcreteVudWrapper::Event_AddListener(vud::VudEventType& type,
                                                  const std::shared_ptr<vud::VudWorker>& worker,
                                                  vud::VudEventType::Handler handler, void* context,
                                                  vud::VudEventType::Listener** listener) {
  return type.AddListener(worker, handler, context, listener);
}
vud::VudErr ConcreteVudWrapper::Event_RemoveListener(vud::VudEventType& type,
                                                     vud::VudEventType::Listener* listener) {
  return type.RemoveListener(listener);
}

}  // namespace aidl::vendor::norvale_hathwick::gestures
