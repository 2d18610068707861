package android.hardware.vibrator;

import android.hardware.vibrator.HapticGeneratorSessionConfig;
import android.hardware.vibrator.IVibrationSession;
import android.hardware.vibrator.IVibrator;
import android.hardware.vibrator.IVibratorCallback;
import android.hardware.vibrator.VibrationSessionConfig;

/** The vibrators of the device, and their synchronised playback and sessions. */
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
    IVibrator getVibrator(in int vibratorId);
    void prepareSynced(in int[] vibratorIds);
    void triggerSynced(in @nullable IVibratorCallback callback);
    void cancelSynced();
    IVibrationSession startSession(in int[] vibratorIds, in VibrationSessionConfig config, in @nullable IVibratorCallback callback);
    void clearSessions();
    void startHapticGeneratorSession(in HapticGeneratorSessionConfig config);
}
