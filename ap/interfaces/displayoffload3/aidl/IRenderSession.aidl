package vendor.norvale_hathwick.displayoffload3;

/** Control of one open render session. */
@VintfStability
oneway interface IRenderSession {
    @Backing(type="int") enum Eligibility { INELIGIBLE = 0, ELIGIBLE = 1, PREFERRED = 2 }
    void setEligibility(Eligibility eligibility);
    void setBoundingBox(in RectF boundingBox);
    void setZOrder(int zOrder);
    void close();
}
