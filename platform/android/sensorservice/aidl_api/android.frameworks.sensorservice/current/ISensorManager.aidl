// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.sensorservice;

interface ISensorManager {
    android.frameworks.sensorservice.SensorInfo[] getSensorList();
    android.frameworks.sensorservice.IEventQueue createEventQueue(in android.frameworks.sensorservice.IEventQueueCallback callback);
}
