// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.health;

@VintfStability
parcelable HealthInfo {
    boolean chargerAcOnline;
    boolean chargerUsbOnline;
    boolean chargerWirelessOnline;
    boolean chargerDockOnline;
    android.hardware.health.BatteryStatus batteryStatus = BatteryStatus.UNKNOWN;
}
