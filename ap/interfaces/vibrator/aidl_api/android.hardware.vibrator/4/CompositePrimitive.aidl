// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@Backing(type="int")
@VintfStability
enum CompositePrimitive {
    NOOP = 0,
    CLICK = 1,
    THUD = 2,
    SPIN = 3,
    QUICK_RISE = 4,
    SLOW_RISE = 5,
    QUICK_FALL = 6,
    LOW_TICK = 7,
}
