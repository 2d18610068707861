package android.frameworks.sensorservice;

import android.frameworks.sensorservice.IEventQueue;
import android.frameworks.sensorservice.IEventQueueCallback;
import android.frameworks.sensorservice.SensorInfo;

/**
 * The application processor's sensor service: its sensors, and event
 * queues whose samples go to the client's callback.
 */
interface ISensorManager {
    SensorInfo[] getSensorList();
    IEventQueue createEventQueue(in IEventQueueCallback callback);
}
