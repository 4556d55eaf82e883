package dztest;

/** Test-only natives (libdzjniprobe): log capture, the giflib oracle and the C GIF decoder. */
final class Probe {
    static {
        System.loadLibrary("dzjniprobe");
    }

    private Probe() {}

    /** Routes the library's log lines into a list until {@link #releaseLog}. */
    static native void captureLog();
    static native void releaseLog();
    /** Lines captured since the last call, each "priority TAB tag TAB message". */
    static native String[] takeLog();

    /**
     * {screen width, screen height, loop count or -1, frames, delay of each frame in 1/100 s,
     * transparent index of each frame or -1, left and top of each frame}; null when giflib refuses.
     */
    static native int[] readGif(byte[] gif);
    /** Every frame composed by giflib's indices, R, G, B, A bytes of the screen. */
    static native byte[][] compositeGif(byte[] gif);

    /** A GIF of frames full frames of random indices: about 1.5 bytes a pixel however it is coded. */
    static native byte[] noiseGif(int width, int height, int frames);

    /** A C decoder over the file into width x height RGBA; 0 when the file is not a GIF. */
    static native long openC(String path, int width, int height);
    static native int decodeC(long decoder, byte[] out);
    static native void closeC(long decoder);
}
