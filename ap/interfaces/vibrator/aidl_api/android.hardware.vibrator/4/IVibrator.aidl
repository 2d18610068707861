// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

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
    void on(in int timeoutMs, in @nullable android.hardware.vibrator.IVibratorCallback callback);
    int perform(in android.hardware.vibrator.Effect effect, in android.hardware.vibrator.EffectStrength strength, in @nullable android.hardware.vibrator.IVibratorCallback callback);
    android.hardware.vibrator.Effect[] getSupportedEffects();
    void setAmplitude(in float amplitude);
    void setExternalControl(in boolean enabled);
    int getCompositionDelayMax();
    int getCompositionSizeMax();
    android.hardware.vibrator.CompositePrimitive[] getSupportedPrimitives();
    int getPrimitiveDuration(in android.hardware.vibrator.CompositePrimitive primitive);
    void compose(in android.hardware.vibrator.CompositeEffect[] composite, in @nullable android.hardware.vibrator.IVibratorCallback callback);
    android.hardware.vibrator.Effect[] getSupportedAlwaysOnEffects();
    void alwaysOnEnable(in int id, in android.hardware.vibrator.Effect effect, in android.hardware.vibrator.EffectStrength strength);
    void alwaysOnDisable(in int id);
    float getResonantFrequency();
    float getQFactor();
    float getFrequencyResolution();
    float getFrequencyMinimum();
    float[] getBandwidthAmplitudeMap();
    int getPwlePrimitiveDurationMax();
    int getPwleCompositionSizeMax();
    android.hardware.vibrator.Braking[] getSupportedBraking();
    void composePwle(in android.hardware.vibrator.PrimitivePwle[] composite, in @nullable android.hardware.vibrator.IVibratorCallback callback);
    void performVendorEffect(in android.hardware.vibrator.VendorEffect vendorEffect, in @nullable android.hardware.vibrator.IVibratorCallback callback);
    android.hardware.vibrator.FrequencyAccelerationMapEntry[] getFrequencyToOutputAccelerationMap();
    int getPwleV2PrimitiveDurationMaxMillis();
    int getPwleV2CompositionSizeMax();
    int getPwleV2PrimitiveDurationMinMillis();
    void composePwleV2(in android.hardware.vibrator.CompositePwleV2 composite, in @nullable android.hardware.vibrator.IVibratorCallback callback);
}
