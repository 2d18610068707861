package android.hardware.vibrator;

/**
 * The primitives a composition is made of. The numbers are fixed here:
 * declaration order from 0.
 */
@VintfStability
@Backing(type="int")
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
