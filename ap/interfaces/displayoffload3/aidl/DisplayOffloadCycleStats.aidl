package vendor.norvale_hathwick.displayoffload3;

/**
 * Statistics of the last offload cycle, field for field as the MCU gathers them
 * (four arrays, two floats, nineteen values and the sessions' statistics).
 */
@VintfStability
parcelable DisplayOffloadCycleStats {
    int[] array1;
    int[] array2;
    int[] array3;
    int[] array4;
    float float1;
    float float2;
    int value1;
    int value2;
    int value3;
    int value4;
    int value5;
    int value6;
    int value7;
    int value8;
    int value9;
    int value10;
    int value11;
    int value12;
    int value13;
    int value14;
    int value15;
    int value16;
    int value17;
    int value18;
    int value19;
    DisplayOffloadSessionStats[] sessionStats;
}
