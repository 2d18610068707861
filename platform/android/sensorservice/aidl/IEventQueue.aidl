package android.frameworks.sensorservice;

/**
 * The service's end of one client's event queue: which sensors sample for
 * it. An unknown handle is an illegal argument.
 */
interface IEventQueue {
    void enableSensor(int sensorHandle, int samplingPeriodUs, long maxBatchReportLatencyUs);
    void disableSensor(int sensorHandle);
}
