import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * A Java host that starts libostel on the watch face its initial views name
 * and offloads it through a relay program to the MCU's engine.
 *
 * <p>{@code OffloadHost <relay> <face>}: starts the relay with its standard
 * streams on pipes. Each message the engine sends goes to the relay's input
 * as a frame (header length and payload length, 32-bit big-endian, then the
 * bytes); each frame the relay writes is a message from the MCU's engine,
 * handed to the engine as it came. The relay's first frame (both lengths 0)
 * says the MCU's session is ready. Prints one "state N" line per state the
 * engine reports, "send N+M version 0x..." per message sent (the sizes of
 * header and payload, the header's version word) and "offload ready" at state
 * 9; exit status 0 when it got there within 60 s.
 */
public class OffloadHost {
  static final long LIMIT_MS = 60_000;

  static final class Message {
    final byte[] header;
    final byte[] payload;

    Message(byte[] header, byte[] payload) {
      this.header = header;
      this.payload = payload;
    }
  }

  /** The engine's up-calls: the initial view, the offload link to the relay. */
  static final class Host extends FaceOffloadCallbacks {
    final DataOutputStream toRelay;

    Host(String face, DataOutputStream toRelay) {
      super(face);
      this.toRelay = toRelay;
    }

    @Override
    public void applicationCallback(long view, long element, String event, long x, long y, long z) {
      if ("load".equals(event)) System.out.println("view loaded");
    }

    @Override
    public int offloadSendMessage(byte[] header, byte[] payload) {
      try {
        toRelay.writeInt(header.length);
        toRelay.writeInt(payload.length);
        toRelay.write(header);
        toRelay.write(payload);
        toRelay.flush();
      } catch (IOException e) {
        System.out.println("relay gone: " + e.getMessage());
        return -32;
      }
      // The common header's second word: the header version.
      int version = header.length >= 8
          ? (header[4] & 0xFF) | (header[5] & 0xFF) << 8 | (header[6] & 0xFF) << 16 | (header[7] & 0xFF) << 24
          : 0;
      System.out.println("send " + header.length + "+" + payload.length + String.format(" version 0x%08x", version));
      return header.length + payload.length;
    }
  }

  /** Reads the relay's frames into a queue until its output ends. */
  static Thread reader(DataInputStream in, LinkedBlockingQueue<Message> queue) {
    Thread thread = new Thread(() -> {
      try {
        for (;;) {
          int headerLength = in.readInt();
          int payloadLength = in.readInt();
          if (headerLength < 0 || payloadLength < 0 || headerLength > 4096 || payloadLength > (1 << 24)) {
            System.out.println("bad frame " + headerLength + " " + payloadLength);
            break;
          }
          byte[] header = new byte[headerLength];
          byte[] payload = new byte[payloadLength];
          in.readFully(header);
          in.readFully(payload);
          queue.put(new Message(header, payload));
        }
      } catch (EOFException e) {
        // the relay closed its output
      } catch (IOException | InterruptedException e) {
        System.out.println("relay read failed: " + e);
      }
      queue.offer(new Message(null, null));
    });
    thread.setDaemon(true);
    thread.start();
    return thread;
  }

  static int run(String relayPath, String face) throws Exception {
    Process relay = new ProcessBuilder(relayPath).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    DataOutputStream toRelay = new DataOutputStream(new BufferedOutputStream(relay.getOutputStream()));
    LinkedBlockingQueue<Message> queue = new LinkedBlockingQueue<>();
    reader(new DataInputStream(new BufferedInputStream(relay.getInputStream())), queue);
    long deadline = System.currentTimeMillis() + LIMIT_MS;

    Message first = queue.poll(LIMIT_MS, TimeUnit.MILLISECONDS);
    if (first == null || first.header == null || first.header.length != 0) {
      System.out.println("the relay has no session");
      relay.destroy();
      return 1;
    }
    System.out.println("session ready");

    Host host = new Host(face, toRelay);
    TivroBridgeImpl bridge = host.startOffload();
    while (!host.ready) {
      long left = deadline - System.currentTimeMillis();
      Message message = left > 0 ? queue.poll(left, TimeUnit.MILLISECONDS) : null;
      if (message == null || message.header == null) break;
      System.out.println("receive " + message.header.length + "+" + message.payload.length);
      bridge.glueOffloadReceiveMessage(message.header, message.payload);
    }
    System.out.println(host.ready ? "offload ready" : "no offload: state " + host.state);
    System.out.flush();
    bridge.onDestroyNative();
    // The relay closes the session once its input ends.
    toRelay.close();
    if (!relay.waitFor(30, TimeUnit.SECONDS)) relay.destroy();
    return host.ready ? 0 : 1;
  }

  public static void main(String[] args) throws Exception {
    if (args.length != 2) {
      System.out.println("usage: OffloadHost <relay> <face>");
      System.exit(2);
    }
    System.exit(run(args[0], args[1]));
  }
}
