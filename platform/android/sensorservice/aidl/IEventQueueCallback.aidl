package android.frameworks.sensorservice;

import android.frameworks.sensorservice.SensorEvent;

/**
 * The client's end of an event queue: each sample of an enabled sensor.
 */
oneway interface IEventQueueCallback {
    void onEvent(in SensorEvent event);
}
