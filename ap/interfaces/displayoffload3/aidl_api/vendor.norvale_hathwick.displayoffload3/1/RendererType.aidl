// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@Backing(type="int")
@VintfStability
enum RendererType {
    REMOVISTA = 0,
    OSTEL = 1,
    UNSUPPORTED = 2,
    TESTING = 3,
    BRIGHTNESS = 4,
}
