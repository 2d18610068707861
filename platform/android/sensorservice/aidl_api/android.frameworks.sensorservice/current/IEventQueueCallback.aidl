// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.sensorservice;

oneway interface IEventQueueCallback {
    void onEvent(in android.frameworks.sensorservice.SensorEvent event);
}
