package android.hardware.radio.modem;

/** The radio's power state. */
@VintfStability
@Backing(type="int")
enum RadioState {
    OFF = 0,
    UNAVAILABLE = 1,
    ON = 10,
}

/** Kinds of device state that a client reports. */
@VintfStability
@Backing(type="int")
enum DeviceStateType {
    POWER_SAVE_MODE = 0,
    CHARGING_STATE = 1,
    LOW_DATA_EXPECTED = 2,
}

/** Ways to reset the modem's stored configuration. */
@VintfStability
@Backing(type="int")
enum ResetNvType {
    RELOAD = 0,
    ERASE = 1,
    FACTORY_RESET = 2,
}

/** Transmit and receive time of one radio technology. */
@VintfStability
parcelable ActivityStatsTechSpecificInfo {
    int rat;
    int frequencyRange;
    int[] txmModetimeMs;
    int rxModeTimeMs;
}

/** The modem's activity statistics, in milliseconds. */
@VintfStability
parcelable ActivityStatsInfo {
    int sleepModeTimeMs;
    int idleModeTimeMs;
    ActivityStatsTechSpecificInfo[] techSpecificInfo;
}

/** The radio access families a logical modem supports. */
@VintfStability
parcelable RadioCapability {
    int session;
    int phase;
    int raf;
    String logicalModemUuid;
    int status;
}

/** One primary or secondary IMEI of the device. */
@VintfStability
parcelable ImeiInfo {
    int type;
    String imei;
    String svn;
}

/** One piece of the modem's hardware. */
@VintfStability
parcelable HardwareConfig {
    int type;
    String uuid;
    int state;
}

/** A value to write into the modem's stored items. */
@VintfStability
parcelable NvWriteItem {
    int itemId;
    String value;
}
