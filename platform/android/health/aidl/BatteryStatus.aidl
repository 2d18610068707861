package android.hardware.health;

/**
 * The battery's charging state in a health report.
 */
@VintfStability
@Backing(type="int")
enum BatteryStatus {
    UNKNOWN = 1,
    CHARGING = 2,
    DISCHARGING = 3,
    NOT_CHARGING = 4,
    FULL = 5,
}
