package vendor.norvale_hathwick.displayoffload3;

/** The answer to setLocaleConfig. */
@VintfStability
oneway interface ILocaleConfigCallback {
    @Backing(type="int") enum Response { SUCCESS = 0, INVALID_ARGUMENT = 1, FAILURE = 2 }
    void onLocaleConfigResponse(Response response);
}
