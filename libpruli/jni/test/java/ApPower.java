import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * The application processor's sleep and wake as the simulated watch's face
 * host follows them: the control file "run/ap_power" under the simulation
 * root (VEK_SIM_ROOT) holds "sleep" or "wake" (a newline allowed). When the
 * AP goes to sleep the face host gives the panel to the MCU, which goes on
 * drawing the offloaded face with its live data (low-power display control
 * and low-power updates); on wake it ends the updates and takes the panel
 * back. Prints "ap sleep" and "ap wake" when it changed the panel's owner.
 */
final class ApPower {
  static final String CONTROL = "run/ap_power";

  private final Path control;
  private boolean asleep = false;

  ApPower() {
    String root = System.getenv("VEK_SIM_ROOT");
    control = Paths.get(root != null ? root : "/", CONTROL);
  }

  /** What the control file asks for: true sleep, false wake, null neither (or no file). */
  Boolean asked() {
    try {
      String text = new String(Files.readAllBytes(control), StandardCharsets.US_ASCII).trim();
      if (text.equals("sleep")) return Boolean.TRUE;
      if (text.equals("wake")) return Boolean.FALSE;
      if (!text.isEmpty()) System.out.println("ap power: \"" + text + "\" is neither sleep nor wake");
    } catch (IOException e) {
      // No control file: the AP stays as it is.
    }
    return null;
  }

  /** Follows the control file once: hands the panel over when it asks for a change. */
  void follow() {
    Boolean sleep = asked();
    if (sleep == null || sleep == asleep) return;
    if (sleep) {
      if (DisplayOffloadClient.lowPower() && DisplayOffloadClient.updates(true)) {
        asleep = true;
        System.out.println("ap sleep");
      } else {
        System.out.println("ap sleep: the MCU did not take the panel");
      }
    } else {
      if (!DisplayOffloadClient.updates(false)) System.out.println("ap wake: updates did not end");
      if (DisplayOffloadClient.interactive()) {
        asleep = false;
        System.out.println("ap wake");
      } else {
        System.out.println("ap wake: the panel was not given back");
      }
    }
    System.out.flush();
  }
}
