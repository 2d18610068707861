package android.hardware.health;

import android.hardware.health.BatteryStatus;

/**
 * The health HAL's report: the fields the watch's programs read.
 */
@VintfStability
parcelable HealthInfo {
    boolean chargerAcOnline;
    boolean chargerUsbOnline;
    boolean chargerWirelessOnline;
    boolean chargerDockOnline;
    BatteryStatus batteryStatus = BatteryStatus.UNKNOWN;
}
