// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@Backing(type="int")
@VintfStability
enum UceStatusCode {
    SUCCESS = 0,
    FAILURE = 1,
    SUCCESS_ASYNC_UPDATE = 2,
    INVALID_SERVICE_HANDLE = 3,
    INVALID_LISTENER_HANDLE = 4,
    INVALID_PARAM = 5,
    FETCH_ERROR = 6,
    REQUEST_TIMEOUT = 7,
    INSUFFICIENT_MEMORY = 8,
    LOST_NET = 9,
    NOT_SUPPORTED = 10,
    NOT_FOUND = 11,
    SERVICE_UNAVAILABLE = 12,
    NO_CHANGE_IN_CAP = 13,
    SERVICE_UNKNOWN = 14,
}
