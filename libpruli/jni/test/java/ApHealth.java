import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import com.norvale.android.hathwick.ostel.TroveValue;

/**
 * The face's live heart rate and step count on the application processor:
 * the face host tracks both all day through the watch's health service
 * (natives of the face host's client library, sim/face_host) and writes
 * each new value into the engine's trove as "hsvq.hr.bpm" and
 * "hsvq.day.steps", the names the MCU's UI data gives the face when it is
 * offloaded, so that one face binds the same data on both processors.
 * Prints "live heart rate N" and "live steps N" when a value changes.
 */
final class ApHealth {
  static final String HEART_RATE = "hsvq.hr.bpm";
  static final String STEPS = "hsvq.day.steps";

  static {
    System.loadLibrary("face_host_client");
  }

  /** Starts tracking, on a thread of its own: it waits for the service. */
  static native void start();

  /** The latest heart rate (bpm), -1 before the first reading. */
  static native int heartRate();

  /** The latest all-day step count, -1 before the first reading. */
  static native long steps();

  // The signal that has the engine call the host back inside its event
  // loop, where the trove may be written.
  static final long SIGNAL = 100;

  private int shownRate = -1;
  private long shownSteps = -1;

  /** Whether a value came that the face does not show yet. */
  boolean changed() {
    int rate = heartRate();
    long count = steps();
    return (rate >= 0 && rate != shownRate) || (count >= 0 && count != shownSteps);
  }

  /**
   * Writes the values that changed into the trove of `view`; called from
   * inside the engine's event loop (the host's callback of {@link #SIGNAL}).
   */
  void write(TivroBridgeImpl bridge, long view) {
    int rate = heartRate();
    long count = steps();
    long now = System.currentTimeMillis();
    if (rate >= 0 && rate != shownRate) {
      bridge.setTroveValue(view, HEART_RATE, TroveValue.ofInt(rate, now), 0);
      shownRate = rate;
      System.out.println("live heart rate " + rate);
    }
    if (count >= 0 && count != shownSteps) {
      bridge.setTroveValue(view, STEPS, TroveValue.ofInt((int) Math.min(count, Integer.MAX_VALUE), now), 0);
      shownSteps = count;
      System.out.println("live steps " + count);
    }
  }
}
