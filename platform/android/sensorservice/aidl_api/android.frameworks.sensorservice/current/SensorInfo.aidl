// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.sensorservice;

parcelable SensorInfo {
    int handle;
    String name;
    int type;
    String stringType;
    int minDelayUs;
    boolean wakeUp;
}
