// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@VintfStability
interface IVibrationSession {
    void close();
    void abort();
}
