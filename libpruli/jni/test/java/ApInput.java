/**
 * The side button and the touch panel as the application processor hears
 * of them: the face host hands the touch bus to the MCU and enables the
 * side button's and the touch panel's offload on the link's channels, and
 * the MCU reports each turn of the button and each touch there (natives of
 * the face host's client library, sim/face_host).
 */
final class ApInput {
  static {
    System.loadLibrary("face_host_client");
  }

  private ApInput() {}

  /** Hands the bus to the MCU and enables both offloads; true when every channel took its request. */
  static native boolean open();

  /** The turns and touches the MCU reported since the last call (0 when none; it does not wait). */
  static native int poll();
}
