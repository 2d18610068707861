// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.sensorservice;

parcelable SensorEvent {
    int sensorHandle;
    int type;
    long timestamp;
    float[] data;
}
