package vendor.norvale_hathwick.displayoffload3;

/** The answer to setBrightnessConfig. */
@VintfStability
oneway interface IBrightnessConfigCallback {
    @Backing(type="int") enum Response { SUCCESS = 0, FAILURE = 2 }
    void onBrightnessConfigResponse(Response response);
}
