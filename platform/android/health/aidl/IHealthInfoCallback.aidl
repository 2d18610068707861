package android.hardware.health;

import android.hardware.health.HealthInfo;

/**
 * A client of the health HAL: told every health report.
 */
@VintfStability
interface IHealthInfoCallback {
    void healthInfoChanged(in HealthInfo info);
}
