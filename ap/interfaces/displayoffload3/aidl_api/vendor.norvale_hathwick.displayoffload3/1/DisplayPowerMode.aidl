// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@Backing(type="int")
@VintfStability
enum DisplayPowerMode {
    OFF = 0,
    DOZE = 1,
    ON = 2,
}
