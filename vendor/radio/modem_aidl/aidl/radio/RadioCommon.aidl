package android.hardware.radio;

/** How a response was asked for. */
@VintfStability
@Backing(type="int")
enum RadioResponseType {
    SOLICITED = 0,
    SOLICITED_ACK = 1,
    SOLICITED_ACK_EXP = 2,
}

/** How an indication expects to be acknowledged. */
@VintfStability
@Backing(type="int")
enum RadioIndicationType {
    UNSOLICITED = 0,
    UNSOLICITED_ACK_EXP = 1,
}

/** The radio's error numbering (the codes a response can carry). */
@VintfStability
@Backing(type="int")
enum RadioError {
    NONE = 0,
    RADIO_NOT_AVAILABLE = 1,
    GENERIC_FAILURE = 2,
    PASSWORD_INCORRECT = 3,
    REQUEST_NOT_SUPPORTED = 6,
    NO_MEMORY = 37,
    INTERNAL_ERR = 38,
    SYSTEM_ERR = 39,
    MODEM_ERR = 40,
    INVALID_STATE = 41,
}

/** What every response carries: its kind, the request's serial, the error. */
@VintfStability
parcelable RadioResponseInfo {
    RadioResponseType type = RadioResponseType.SOLICITED;
    int serial;
    RadioError error = RadioError.NONE;
}
