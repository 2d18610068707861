package vendor.norvale_hathwick.displayoffload3;

/** A rectangle in display coordinates; the edges stand in alphabetical order. */
@VintfStability
parcelable RectF {
    float bottom;
    float left;
    float right;
    float top;
}
