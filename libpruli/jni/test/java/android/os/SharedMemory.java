package android.os;

import java.io.File;
import java.io.FileDescriptor;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;

/**
 * A shared-memory region for the tests: an unlinked file of the given size,
 * whose descriptor libostel duplicates through {@code mFileDescriptor}.
 */
public final class SharedMemory implements AutoCloseable {
  private final RandomAccessFile file;
  private final FileDescriptor mFileDescriptor;
  private final int size;

  private SharedMemory(RandomAccessFile file, int size) throws IOException {
    this.file = file;
    this.mFileDescriptor = file.getFD();
    this.size = size;
  }

  public static SharedMemory create(String name, int size) throws IOException {
    File dir = new File("/dev/shm").isDirectory() ? new File("/dev/shm") : null;
    File path = File.createTempFile(name, ".shm", dir);
    RandomAccessFile file = new RandomAccessFile(path, "rw");
    file.setLength(size);
    if (!path.delete()) throw new IOException("cannot unlink " + path);
    return new SharedMemory(file, size);
  }

  public int getSize() {
    return size;
  }

  public ByteBuffer mapReadWrite() throws IOException {
    return file.getChannel().map(FileChannel.MapMode.READ_WRITE, 0, size);
  }

  @Override
  public void close() throws IOException {
    file.close();
  }
}
