// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.health;

@VintfStability
interface IHealth {
    void registerCallback(in android.hardware.health.IHealthInfoCallback callback);
}
