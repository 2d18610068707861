package android.hardware.vibrator;

/** A session of synchronised vibrations. */
@VintfStability
interface IVibrationSession {
    void close();
    void abort();
}
