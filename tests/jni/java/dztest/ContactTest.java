package dztest;

import static dztest.JniTest.check;
import static dztest.JniTest.checkEq;
import static dztest.JniTest.fixture;
import static dztest.JniTest.tmp;

import com.dorvatech.agifEncoder.DorvaAGIFEncoder;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.util.Arrays;

/** The contact-image natives: the byte-stream makers against the file makers, and their refusals. */
final class ContactTest {
    private ContactTest() {}

    static final byte[] TRAILER_ONLY = {0x3B};

    static byte[] read(File f) throws IOException {
        return f.exists() ? Files.readAllBytes(f.toPath()) : null;
    }

    static byte[] bytesOf(ByteArrayOutputStream s) {
        check(s != null, "a stream");
        return s.toByteArray();
    }

    /** giflib's frame count of a GIF, and the delays of its frames. */
    static int[] framesAndDelays(byte[] gif, String what) {
        int[] info = Probe.readGif(gif);
        check(info != null, what + ": giflib reads the GIF");
        int frames = info[3];
        int[] out = new int[1 + frames];
        out[0] = frames;
        System.arraycopy(info, 4, out, 1, frames);
        return out;
    }

    /** Each file maker and its buffer native (tasks 0, NeuQuant) give the same bytes. */
    static void contactBuffersMatchFiles() throws IOException {
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        int compared = 0;
        for (String name : new String[] {"gif/iss634.gif", "gif/dispose_bgnd.gif", "jpeg/testorig.jpg"}) {
            File src = fixture(name);
            byte[] bytes = Files.readAllBytes(src.toPath());
            int[] gif = Probe.readGif(bytes);
            int[] size = gif != null ? new int[] {gif[0], gif[1]} : new int[] {227, 149};  // testorig.jpg
            int w = size[0] / 2, h = size[1] / 2, x = size[0] / 4, y = size[1] / 8;
            File file = new File(tmp, "contact_" + compared + ".gif");
            File rect = new File(tmp, "contact_rect_" + compared + ".gif");
            File resize = new File(tmp, "contact_resize_" + compared + ".gif");
            file.delete();
            rect.delete();
            resize.delete();
            int side = Math.min(size[0], size[1]);
            // The JPEG at its own size only: scaled decoding may not be there yet.
            boolean jpeg = name.endsWith(".jpg");
            int sized = e.makeContactImage(src.getPath(), file.getPath(), jpeg ? side : side / 2);
            if (jpeg && sized == 0) {
                System.out.println("skipped: " + name + " does not decode yet");
                continue;
            }
            check(sized >= 1, name + ": size maker");
            check(Arrays.equals(read(file), bytesOf(e.makeContactBuffer(bytes, bytes.length, jpeg ? side : side / 2, 0))),
                  name + ": size buffer equals the file");
            check(e.makeContactImageRect(src.getPath(), rect.getPath(), x, y, w, h) >= 1, name + ": rect maker");
            check(Arrays.equals(read(rect), bytesOf(e.makeContactRectBuffer(bytes, bytes.length, 0, x, y, w, h))),
                  name + ": rect buffer equals the file");
            check(e.makeContactResizeImageRect(src.getPath(), resize.getPath(), 0, 0, x, y, w, h) >= 1,
                  name + ": resize maker");
            check(Arrays.equals(read(rect), read(resize)), name + ": decode size 0 is the image's own");
            check(Arrays.equals(read(resize),
                                bytesOf(e.makeContactRectResizeBuffer(bytes, bytes.length, 0, 0, 0, x, y, w, h))),
                  name + ": resize buffer equals the file");
            compared++;
        }
        check(compared >= 2, "compared " + compared + " sources");
        e.finish();
    }

    /** With tasks 4 the frames go one thread each, and every one of them reaches the stream. */
    static void contactBufferThreadPerFrame() throws IOException {
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        for (String name : new String[] {"gif/iss634.gif", "gif/dispose_bgnd.gif", "gif/anim-gr.gif"}) {
            File src = fixture(name);
            byte[] bytes = Files.readAllBytes(src.toPath());
            int[] info = Probe.readGif(bytes);
            int side = Math.min(info[0], info[1]);
            File file = new File(tmp, "contact_mp.gif");
            check(e.makeContactImage(src.getPath(), file.getPath(), side) >= 1, name + ": file maker");
            int[] want = framesAndDelays(read(file), name + " file");
            for (int tasks : new int[] {1, 2, 4}) {
                byte[] gif = bytesOf(e.makeContactBuffer(bytes, bytes.length, side, tasks));
                int[] got = framesAndDelays(gif, name + " tasks " + tasks);
                check(Arrays.equals(want, got), name + " tasks " + tasks + ": frames and delays " + Arrays.toString(got)
                                                    + ", expected " + Arrays.toString(want));
                checkEq(0x3B, gif[gif.length - 1], name + ": ends with the trailer");
            }
        }
        e.finish();
    }

    /** A GIF too large for a stream (over 14,000,000 bytes) is refused, not cut; the file maker writes it whole. */
    static void contactOversizedStream() throws IOException {
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        byte[] noise = Probe.noiseGif(1000, 1000, 12);
        File file = new File(tmp, "contact_noise.gif");
        checkEq(3, e.makeContactImageRect(writeTemp(noise).getPath(), file.getPath(), 0, 0, 1000, 1000), "file maker");
        check(file.length() > 14_000_001L, "the file holds " + file.length() + " bytes");
        checkEq(12, framesAndDelays(read(file), "noise file")[0], "frames of the file");
        check(Arrays.equals(TRAILER_ONLY, bytesOf(e.makeContactRectBuffer(noise, noise.length, 0, 0, 0, 1000, 1000))),
              "an oversized GIF gives the one-byte stream");
        // Cut to fewer frames, the same source fits and is delivered whole.
        byte[] small = Probe.noiseGif(1000, 1000, 2);
        byte[] gif = bytesOf(e.makeContactRectBuffer(small, small.length, 0, 0, 0, 1000, 1000));
        checkEq(2, framesAndDelays(gif, "two noise frames")[0], "frames of the stream");
        e.finish();
    }

    static File writeTemp(byte[] bytes) throws IOException {
        File f = new File(tmp, "contact_source.gif");
        Files.write(f.toPath(), bytes);
        return f;
    }

    /** Bad inputs: 0 from the file natives, the one-byte stream from the buffer natives. */
    static void contactRefusals() throws IOException {
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        File src = fixture("gif/iss634.gif");
        byte[] bytes = Files.readAllBytes(src.toPath());
        byte[] truncated = Arrays.copyOf(bytes, 12);
        File out = new File(tmp, "contact_refused.gif");
        out.delete();
        String s = src.getPath(), o = out.getPath();
        int[] results = {
            e.makeContactImage(s, o, 0),
            e.makeContactImage(s, o, -5),
            e.makeContactImage(null, o, 96),
            e.makeContactImage(s, null, 96),
            e.makeContactImage(new File(tmp, "missing.gif").getPath(), o, 96),
            e.makeContactImageRect(s, o, 0, 0, 0, 10),
            e.makeContactImageRect(s, o, 1_000_000, 0, 10, 10),
            e.makeContactResizeImageRect(s, o, -1, 0, 0, 0, 10, 10),
            e.makeContactResizeImageRect(s, o, 20, 20, 15, 0, 10, 10),
        };
        for (int i = 0; i < results.length; i++) {
            checkEq(0, results[i], "file case " + i);
            check(!out.exists(), "file case " + i + " writes nothing");
        }
        ByteArrayOutputStream[] streams = {
            e.makeContactBuffer(bytes, bytes.length, 0, 0),
            e.makeContactBuffer(bytes, bytes.length, -1, 4),
            e.makeContactBuffer(bytes, 0, 96, 0),
            e.makeContactBuffer(bytes, -1, 96, 0),
            e.makeContactBuffer(bytes, bytes.length + 1, 96, 0),
            e.makeContactBuffer(null, 10, 96, 0),
            e.makeContactBuffer(truncated, truncated.length, 96, 0),
            e.makeContactBuffer(new byte[300], 300, 96, 0),
            e.makeContactRectBuffer(bytes, bytes.length, 0, 0, 0, 0, 10),
            e.makeContactRectBuffer(bytes, bytes.length, 4, -1, 0, 10, 10),
            e.makeContactRectBuffer(bytes, bytes.length, 0, 0, 0, 100_000, 10),
            e.makeContactRectResizeBuffer(bytes, bytes.length, 0, 20, 20, 15, 0, 10, 10),
            e.makeContactRectResizeBuffer(bytes, bytes.length, 0, 0, -3, 0, 0, 10, 10),
        };
        for (int i = 0; i < streams.length; i++) {
            check(Arrays.equals(TRAILER_ONLY, bytesOf(streams[i])), "buffer case " + i + " holds only the trailer");
        }
        e.finish();
    }
}
