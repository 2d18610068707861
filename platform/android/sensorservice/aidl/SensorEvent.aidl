package android.frameworks.sensorservice;

/**
 * One sample of a sensor: its handle and type, the time in nanoseconds of
 * the service's clock, and up to 16 values.
 */
parcelable SensorEvent {
    int sensorHandle;
    int type;
    long timestamp;
    float[] data;
}
