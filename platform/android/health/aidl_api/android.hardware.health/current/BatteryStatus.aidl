// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.health;

@Backing(type="int")
@VintfStability
enum BatteryStatus {
    UNKNOWN = 1,
    CHARGING = 2,
    DISCHARGING = 3,
    NOT_CHARGING = 4,
    FULL = 5,
}
