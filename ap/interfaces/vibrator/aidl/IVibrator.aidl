package android.hardware.vibrator;

import android.hardware.vibrator.Braking;
import android.hardware.vibrator.CompositeEffect;
import android.hardware.vibrator.CompositePrimitive;
import android.hardware.vibrator.CompositePwleV2;
import android.hardware.vibrator.Effect;
import android.hardware.vibrator.EffectStrength;
import android.hardware.vibrator.FrequencyAccelerationMapEntry;
import android.hardware.vibrator.IVibratorCallback;
import android.hardware.vibrator.PrimitivePwle;
import android.hardware.vibrator.VendorEffect;

/** One vibrator: playback of timed, prebaked and composed effects, and its limits. */
@VintfStability
interface IVibrator {
    const int CAP_ON_CALLBACK = 1;
    const int CAP_PERFORM_CALLBACK = 2;
    const int CAP_AMPLITUDE_CONTROL = 4;
    const int CAP_EXTERNAL_CONTROL = 8;
    const int CAP_EXTERNAL_AMPLITUDE_CONTROL = 16;
    const int CAP_COMPOSE_EFFECTS = 32;
    const int CAP_ALWAYS_ON_CONTROL = 64;
    const int CAP_GET_RESONANT_FREQUENCY = 128;
    const int CAP_GET_Q_FACTOR = 256;
    const int CAP_FREQUENCY_CONTROL = 512;
    const int CAP_COMPOSE_PWLE_EFFECTS = 1024;
    const int CAP_PERFORM_VENDOR_EFFECTS = 2048;
    const int CAP_COMPOSE_PWLE_EFFECTS_V2 = 4096;

    int getCapabilities();
    void off();
    void on(in int timeoutMs, in @nullable IVibratorCallback callback);
    int perform(in Effect effect, in EffectStrength strength, in @nullable IVibratorCallback callback);
    Effect[] getSupportedEffects();
    void setAmplitude(in float amplitude);
    void setExternalControl(in boolean enabled);
    int getCompositionDelayMax();
    int getCompositionSizeMax();
    CompositePrimitive[] getSupportedPrimitives();
    int getPrimitiveDuration(in CompositePrimitive primitive);
    void compose(in CompositeEffect[] composite, in @nullable IVibratorCallback callback);
    Effect[] getSupportedAlwaysOnEffects();
    void alwaysOnEnable(in int id, in Effect effect, in EffectStrength strength);
    void alwaysOnDisable(in int id);
    float getResonantFrequency();
    float getQFactor();
    float getFrequencyResolution();
    float getFrequencyMinimum();
    float[] getBandwidthAmplitudeMap();
    int getPwlePrimitiveDurationMax();
    int getPwleCompositionSizeMax();
    Braking[] getSupportedBraking();
    void composePwle(in PrimitivePwle[] composite, in @nullable IVibratorCallback callback);
    void performVendorEffect(in VendorEffect vendorEffect, in @nullable IVibratorCallback callback);
    FrequencyAccelerationMapEntry[] getFrequencyToOutputAccelerationMap();
    int getPwleV2PrimitiveDurationMaxMillis();
    int getPwleV2CompositionSizeMax();
    int getPwleV2PrimitiveDurationMinMillis();
    void composePwleV2(in CompositePwleV2 composite, in @nullable IVibratorCallback callback);
}
