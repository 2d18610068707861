package vendor.norvale_hathwick.displayoffload3;

/**
 * The kinds of renderer a render session runs on: the remote renderer, the UI
 * engine (Ostel), a kind the MCU offers no renderer for, the testing and the
 * brightness renderers.
 */
@VintfStability
@Backing(type="int")
enum RendererType {
    REMOVISTA = 0,
    OSTEL = 1,
    UNSUPPORTED = 2,
    TESTING = 3,
    BRIGHTNESS = 4,
}
