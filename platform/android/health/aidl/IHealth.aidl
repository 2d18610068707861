package android.hardware.health;

import android.hardware.health.IHealthInfoCallback;

/**
 * The platform's health HAL, as far as the watch's programs use it: a
 * callback registered for every health report (the first comes at once).
 */
@VintfStability
interface IHealth {
    void registerCallback(in IHealthInfoCallback callback);
}
