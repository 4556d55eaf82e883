package com.dorvatech.agifDecoder;

import android.graphics.Bitmap;

/**
 * Decodes a GIF or animated GIF frame by frame into RGBA_8888 bitmaps, each frame fitted into
 * the bitmap's size. A source that is not a GIF leaves the decoder invalid. {@link #finish}
 * releases the native decoder; the object is spent afterwards.
 */
public class DorvaAGIFDecoder {
    static {
        System.loadLibrary("dorvaagifencoderKV");
    }

    /** {@link #decodeFrame} results. */
    public static final int FAILED = 0;
    public static final int MORE_FRAMES = 1;
    public static final int LAST_FRAME = 3;

    private long mHandle;

    public DorvaAGIFDecoder(String path) {
        nativeInitHandle(this, path);
    }

    /** Decodes a private copy of the first length bytes of data. */
    public DorvaAGIFDecoder(byte[] data, int length) {
        nativeInitHandleFromBuffer(this, data, length);
    }

    public boolean isValid() { return mHandle != 0; }
    public int getNumOfFrame() { return nativeGetNumOfFrame(mHandle); }
    public int getWidth() { return nativeGetWidth(mHandle); }
    public int getHeight() { return nativeGetHeight(mHandle); }
    /** Delay of the frame decoded last, in milliseconds. */
    public int getDelay() { return nativeGetDelay(mHandle); }

    /**
     * Decodes the next frame into target: MORE_FRAMES, LAST_FRAME (the next call starts again at
     * the first frame) or FAILED.
     */
    public int decodeFrame(Bitmap target) { return nativeDecodeFrame(mHandle, target); }

    /** Releases the decoder: 1, or 0 when there was none (a second call). */
    public int finish() {
        int done = nativeFinish(mHandle);
        mHandle = 0;
        return done;
    }

    private native void nativeInitHandle(Object target, String path);
    private native void nativeInitHandleFromBuffer(Object target, byte[] data, int length);
    private native int nativeGetNumOfFrame(long handle);
    private native int nativeGetWidth(long handle);
    private native int nativeGetHeight(long handle);
    private native int nativeGetDelay(long handle);
    private native int nativeDecodeFrame(long handle, Bitmap target);
    private native int nativeFinish(long handle);
}
