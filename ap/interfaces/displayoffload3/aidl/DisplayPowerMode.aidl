package vendor.norvale_hathwick.displayoffload3;

/** Power mode of the display, handed over with the display. */
@VintfStability
@Backing(type="int")
enum DisplayPowerMode {
    OFF = 0,
    DOZE = 1,
    ON = 2,
}
