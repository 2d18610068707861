// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.sensorservice;

interface IEventQueue {
    void enableSensor(in int sensorHandle, in int samplingPeriodUs, in long maxBatchReportLatencyUs);
    void disableSensor(in int sensorHandle);
}
