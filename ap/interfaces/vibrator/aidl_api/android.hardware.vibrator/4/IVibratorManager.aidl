// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@VintfStability
interface IVibratorManager {
    const int CAP_SYNC = 1;
    const int CAP_PREPARE_ON = 2;
    const int CAP_PREPARE_PERFORM = 4;
    const int CAP_PREPARE_COMPOSE = 8;
    const int CAP_MIXED_TRIGGER_ON = 16;
    const int CAP_MIXED_TRIGGER_PERFORM = 32;
    const int CAP_MIXED_TRIGGER_COMPOSE = 64;
    const int CAP_TRIGGER_CALLBACK = 128;
    const int CAP_START_SESSIONS = 256;
    int getCapabilities();
    int[] getVibratorIds();
    android.hardware.vibrator.IVibrator getVibrator(in int vibratorId);
    void prepareSynced(in int[] vibratorIds);
    void triggerSynced(in @nullable android.hardware.vibrator.IVibratorCallback callback);
    void cancelSynced();
    android.hardware.vibrator.IVibrationSession startSession(in int[] vibratorIds, in android.hardware.vibrator.VibrationSessionConfig config, in @nullable android.hardware.vibrator.IVibratorCallback callback);
    void clearSessions();
    void startHapticGeneratorSession(in android.hardware.vibrator.HapticGeneratorSessionConfig config);
}
