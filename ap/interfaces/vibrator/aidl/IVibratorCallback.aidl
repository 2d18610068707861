package android.hardware.vibrator;

/**
 * The client's callback of one playback. One-way: the server never waits on
 * a client, also when it completes an effect under its own locks.
 */
@VintfStability
interface IVibratorCallback {
    oneway void onComplete();
}
