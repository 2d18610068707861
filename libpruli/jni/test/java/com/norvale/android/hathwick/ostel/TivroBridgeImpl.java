package com.norvale.android.hathwick.ostel;

import android.hardware.HardwareBuffer;
import android.os.SharedMemory;
import java.io.PrintWriter;

/** One engine instance of libostel. */
public class TivroBridgeImpl {
  static {
    // A test that embeds the VM binds the natives itself.
    if (!Boolean.getBoolean("ostel.embedded")) System.loadLibrary("ostel");
  }

  private long mNativeContextPtr;

  public long nativeContext() {
    return mNativeContextPtr;
  }

  // Lifecycle, settings, environment and diagnostics.
  public native void onCreateNative();
  public native int onDestroyNative();
  public native void registerTivroCallbacksNative(TivroCallbacks callbacks);
  public native void registerTivroA11yCallbacks(TivroA11yBridge bridge);
  public native void glueMain(boolean offloadEnabled, String directory, long cacheBudget, int apiMode);
  public native void onSurfaceCreated();
  public native void onSurfaceDestroyed();
  public native int glueGetValue(int index);
  public native void glueSetValue(int index, int value);
  public native void glueSetFloatValue(int index, float value);
  public native String getEnv(String name, String defaultValue);
  public native boolean hasEnv(String name);
  public native void setEnv(String name, String value);
  public native void unsetEnv(String name);
  public static native int getInt(String name);
  public static native long getLong(String name);
  public native int dump(PrintWriter writer, String[] args);
  public native void glueHandleShellCommand(PrintWriter writer, String command, boolean flag, int[] ints,
      String[] strings);
  public native void exit(long view, int code);
  public native HardwareBuffer glueDrawSnapshot();
  public native void showOnlySnapshotPlane();
  public native void showAllExceptSnapshotPlane();
  public native void showAllPlanes();

  // Input, time, timers and signals.
  public native void glueDrawFrame();
  public native void glueKeyDown(int key);
  public native void glueKeyUp(int key);
  public native int glueTouchEvent(int button, int type, int x, int y);
  public native void glueRotateEvent(int a, int b, float value);
  public native void glueScaleEvent(int a, int b, float value);
  public native void glueOrientationChanged(int orientation);
  public native void glueSizeChanged(int width, int height);
  public native void glueTimerEvent(long time);
  public native void suppressTimers(boolean suppress);
  public native boolean hasOverdueTimers();
  public native void glueSignalEvent(long value);
  public native void glueNotifyTaskEvent(long value);
  public native void signalMainThread(long view, long value);
  public native void glueSetDebugTime(int time);
  public native void setDebugTime(long time);
  public native long getDebugTime();
  public native void glueSetTaskTestTime(long time);
  public native void glueResetTaskTestTime();

  // Display offload.
  public native void glueOffloadReceiveMessage(byte[] header, byte[] payload);
  public native void glueOffloadReceiveMessage(byte[] header, SharedMemory payload);
  public native byte[] testSharedMemoryMapping(SharedMemory memory);
  public native void glueHandleTivroMessage(byte[] data, int length);
  public native int glueOffloadEvent(int event);
  public native int glueOffloadGetState();
  public native void glueOffloadState(int state);
  public native void glueOffloadTimeout();
  public native boolean glueIsReadyToRender();
  public native void pipeTimeout();
  public static native long glueGetOffloadVersion();
  public static native int getPipeVersion();
  public static native boolean isOffloadV3Compatible();
  public native int setTaskOffloadEnabled(boolean enabled);
  public native void glueHandleAmbientTransition(int mode);
}
