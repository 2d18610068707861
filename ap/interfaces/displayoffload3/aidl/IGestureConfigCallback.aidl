package vendor.norvale_hathwick.displayoffload3;

/** The answer to setGestureConfig. */
@VintfStability
oneway interface IGestureConfigCallback {
    @Backing(type="int") enum Response { SUCCESS = 0, FAILURE = 2 }
    void onGestureConfigResponse(Response response);
}
