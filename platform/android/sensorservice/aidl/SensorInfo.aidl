package android.frameworks.sensorservice;

/**
 * One sensor the sensor service offers: its handle (unique while the
 * service runs), name, numeric and string types, shortest sampling period
 * in microseconds, and whether it wakes the application processor.
 */
parcelable SensorInfo {
    int handle;
    String name;
    int type;
    String stringType;
    int minDelayUs;
    boolean wakeUp;
}
