// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.health;

@VintfStability
interface IHealthInfoCallback {
    void healthInfoChanged(in android.hardware.health.HealthInfo info);
}
