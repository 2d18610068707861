package vendor.norvale_hathwick.displayoffload3;

/** The answer to reset. */
@VintfStability
oneway interface IResetCallback {
    @Backing(type="int") enum Response { SUCCESS = 0, FAILURE = 2 }
    void onResetResponse(Response response);
}
