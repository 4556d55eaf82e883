// Whole animated-GIF encodings of the same frames (a 640 x 480 window panning across a real
// photo, 48 frames): time per frame, file size and mean PSNR of the decoded (composited) frames
// against the source, for the encoder's modes and, measured in the same run, for ImageMagick
// (`convert -colors 256 +dither`) and ffmpeg (palettegen/paletteuse, one palette per frame);
// every mode and peer timed in turn, run by run, and the ratios taken within a run.
//
//   pipelines_bench [--encoder-only] [photo.jpg]
//   (default photo: the 1024 x 768 one of the shared fixtures; --encoder-only skips the peers)
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "dorva_agif_encoder.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/oracle_gif.h"
#include "support/oracle_jpeg.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 48, kRepeats = 3;

struct Frames {
  std::vector<std::vector<uint8_t>> rgba;  // what the encoders get
};

// A diagonal pan of the window across the photo, there and back.
bool panFrames(const dztest::DecodedImage& photo, Frames* out) {
  if (photo.components != 3 || photo.width < kWidth || photo.height < kHeight) return false;
  for (int n = 0; n < kFrames; ++n) {
    const double t = n < kFrames / 2 ? 2.0 * n / kFrames : 2.0 - 2.0 * n / kFrames;
    const int left = int(t * (photo.width - kWidth)), top = int(t * (photo.height - kHeight));
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = &photo.pixels[(size_t(top + y) * size_t(photo.width) + size_t(left + x)) * 3];
        uint8_t* q = &frame[(size_t(y) * kWidth + size_t(x)) * 4];
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = 255;
      }
    out->rgba.push_back(std::move(frame));
  }
  return true;
}

struct Result {
  bool ok = false;
  double msPerFrame = 0.0;
  double rawMsPerFrame = 0.0;  // peers: with process start and file input
  long bytes = 0;
  double psnr = 0.0;
};

// File size and mean PSNR of the composited frames against the sources.
void measure(const std::string& path, const Frames& frames, Result* r) {
  const std::vector<uint8_t> bytes = dztest::readFile(path);
  r->bytes = long(bytes.size());
  dztest::GifFile gif;
  if (!dztest::readGif(bytes, &gif) || gif.frames.size() != frames.rgba.size() || gif.screenWidth != kWidth ||
      gif.screenHeight != kHeight) {
    r->ok = false;
    return;
  }
  const auto shown = dztest::compositeGif(gif);
  double sum = 0.0;
  for (size_t i = 0; i < shown.size(); ++i)
    sum += dztest::psnrRgb(frames.rgba[i].data(), 4, shown[i].data(), 4, size_t(kWidth) * kHeight);
  r->psnr = sum / double(shown.size());
}

struct Mode {
  const char* name;
  bool neuQuant = false;
  bool dither = false;
  int tasks = 1;  // > 1: thread-per-frame
  int poolTasks = 0;  // > 0: thread pool
  bool keying = false;
};

// One whole encoding of the frames into path.
bool encode(const Mode& mode, const Frames& frames, const std::string& path, DorvaAGIFEncoderHandle* h) {
  initDorvaHandle(h);
  setSize(h, kWidth, kHeight);
  setDelay(h, 40);
  setRepeat(h, 0);
  if (mode.neuQuant) setQuality(h, 10);
  setDither(h, mode.dither);
  if (mode.keying) setTransparent(h, 0);
  if (mode.tasks > 1) setMaxTask(h, mode.tasks);
  if (mode.poolTasks > 0) setMaxTaskTP(h, mode.poolTasks);
  bool ok = start(h, path.c_str()) == 1;
  for (const auto& f : frames.rgba) {
    const int added = mode.poolTasks > 0 ? addFrameTP(h, f.data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight)
                      : mode.tasks > 1   ? addFrameMP(h, f.data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight)
                                         : addFrameB(h, f.data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight);
    ok = ok && added == 1;
  }
  return finishAGIFEncoder(h, 1) == 1 && ok;
}

std::string tool(const char* real, const char* fallback) {
  if (std::FILE* f = std::fopen(real, "rb")) {
    std::fclose(f);
    return real;
  }
  return fallback;
}

void print(const char* name, const Result& r) {
  if (!r.ok) {
    std::printf("%-28s failed\n", name);
    return;
  }
  std::printf("%-28s %10.2f %10.2f %12ld %9.2f\n", name, r.msPerFrame, r.rawMsPerFrame, r.bytes, r.psnr);
}

}  // namespace

int main(int argc, char** argv) {
  bool peers = true;
  std::string photoPath = dztest::fixturePath("jpeg/junk_jpeg_header.jpg");
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--encoder-only")
      peers = false;
    else
      photoPath = argv[i];
  }
  dztest::DecodedImage photo;
  Frames frames;
  if (!dztest::decodeJpegFile(photoPath, &photo) || !panFrames(photo, &frames)) {
    std::fprintf(stderr, "%s: need a colour JPEG of at least %d x %d\n", photoPath.c_str(), kWidth, kHeight);
    return 1;
  }
  // Stderr carries the quantizer's box-count diagnostics and the peers' chatter.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;

  const std::string dir = "/tmp/dz_pipelines_bench." + std::to_string(getpid());  // runs may overlap
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return 1;
  for (int n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < frames.rgba[size_t(n)].size(); i += 4)
      rgb.insert(rgb.end(), &frames.rgba[size_t(n)][i], &frames.rgba[size_t(n)][i] + 3);
    char name[64];
    std::snprintf(name, sizeof name, "/f%03d.ppm", n);
    if (!dztest::writePpm(dir + name, rgb, kWidth, kHeight)) return 1;
  }

  // Every encoder mode and every peer command in turn, run by run: the ratios between them are
  // taken within a run. A peer's time counts less that of the same tool merely reading the
  // frames (its baseline, timed in the same run), so that process start and input do not count.
  const Mode modes[] = {{"basic, Wu"}, {"basic, NeuQuant (10)", true}, {"basic, Wu, dithered", false, true},
                        {"thread per frame, 4 tasks", false, false, 4}, {"thread per frame, 15 tasks", false, false, 15},
                        {"thread pool, 4 tasks", false, false, 1, 4}, {"thread pool, 8 tasks", false, false, 1, 8},
                        {"thread pool, 15 tasks", false, false, 1, 15}, {"basic, Wu, keying", false, false, 1, 0, true},
                        {"thread pool, 8 tasks, keying", false, false, 1, 8, true}};
  constexpr size_t kModes = sizeof modes / sizeof modes[0];
  struct Peer {
    const char* name;
    std::string command, readOnly, out;
  };
  const std::string convert = tool("/usr/bin/convert-im6.q16", "convert");
  const std::string ffmpeg = "ffmpeg -v error -y -framerate 25 -i " + dir + "/f%03d.ppm";
  std::vector<Peer> peerList;
  if (peers) {
    peerList.push_back({"ImageMagick -colors 256", convert + " -delay 4 " + dir + "/f*.ppm -colors 256 +dither " + dir + "/im.gif",
                        convert + " " + dir + "/f*.ppm null:", dir + "/im.gif"});
    peerList.push_back({"ffmpeg palettegen/use",
                        ffmpeg + " -vf \"split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:"
                                 "dither=none\" " + dir + "/ff.gif",
                        ffmpeg + " -f null -", dir + "/ff.gif"});
  }
  auto* handle = static_cast<DorvaAGIFEncoderHandle*>(std::calloc(1, sizeof(DorvaAGIFEncoderHandle)));
  std::vector<bool> ok(kModes + 2 * peerList.size(), true);
  std::vector<dzbench::Side> sides;
  for (size_t m = 0; m < kModes; ++m) {
    const std::string path = dir + "/mode" + std::to_string(m) + ".gif";
    // The previous run's file goes untimed: truncating some 10 MB in start costs the file system
    // milliseconds that are no part of the encoding.
    sides.push_back({[&, m, path] { ok[m] = encode(modes[m], frames, path, handle) && ok[m]; },
                     [path] { std::remove(path.c_str()); }});
  }
  for (size_t p = 0; p < peerList.size(); ++p) {
    const size_t at = kModes + 2 * p;
    sides.push_back({[&, at, p] { ok[at] = std::system(peerList[p].readOnly.c_str()) == 0 && ok[at]; }});
    sides.push_back({[&, at, p] { ok[at + 1] = std::system(peerList[p].command.c_str()) == 0 && ok[at + 1]; }});
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const auto t = dzbench::interleavedMs(kRepeats, sides);
  std::free(handle);

  std::printf("%d frames of %d x %d panning across %s (%d x %d); median of %d runs, load average %.2f %.2f %.2f\n",
              kFrames, kWidth, kHeight, photoPath.c_str(), photo.width, photo.height, kRepeats, load[0], load[1],
              load[2]);
  std::printf("%-28s %10s %10s %12s %9s\n", "", "ms/frame", "raw ms", "bytes", "PSNR dB");
  std::vector<Result> results(kModes);
  for (size_t m = 0; m < kModes; ++m) {
    Result& r = results[m];
    r.ok = ok[m];
    r.msPerFrame = r.rawMsPerFrame = dzbench::median(t[m]) / kFrames;
    if (r.ok) measure(dir + "/mode" + std::to_string(m) + ".gif", frames, &r);
    print(modes[m].name, r);
  }
  // Frames per second against the basic mode of the same settings, on this machine's cores.
  const auto speedUp = [&](const char* what, size_t pooled, size_t basic) {
    if (!results[pooled].ok || !results[basic].ok) return;
    const double ratio = dzbench::medianRatio(t[basic], t[pooled]);
    cpu_set_t cores;
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    std::printf("\n%s: %.1fx the frames per second of the basic mode (%d cores, load %.1f); "
                "target at least 5x on 8 cores: %s",
                what, ratio, usable, load[0], ratio >= 5.0 ? "met" : "NOT met");
  };
  speedUp("thread pool, 8 tasks", 6, 0);
  speedUp("thread pool, 8 tasks, keying", 9, 8);
  std::printf("\n\n");

  std::vector<Result> peerResults(peerList.size());
  for (size_t p = 0; p < peerList.size(); ++p) {
    const size_t at = kModes + 2 * p;
    Result& r = peerResults[p];
    r.ok = ok[at] && ok[at + 1];
    r.rawMsPerFrame = dzbench::median(t[at + 1]) / kFrames;
    r.msPerFrame = dzbench::median(dzbench::net(t[at + 1], t[at])) / kFrames;
    if (r.ok) measure(peerList[p].out, frames, &r);
    print(peerList[p].name, r);
  }
  const Result& wu = results[0];
  if (!peerResults.empty() && wu.ok && peerResults[0].ok) {
    const Result& im = peerResults[0];
    const double faster = dzbench::medianRatio(dzbench::net(t[kModes + 1], t[kModes]), t[0]);
    std::printf("\nbasic Wu against ImageMagick: %.1fx faster per frame (net), %.1fx (raw); PSNR %+.2f dB\n", faster,
                dzbench::medianRatio(t[kModes + 1], t[0]), wu.psnr - im.psnr);
    std::printf("target: at least 3x faster at no more than 1 dB below: %s\n",
                faster >= 3.0 && wu.psnr >= im.psnr - 1.0 ? "met" : "NOT met");
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
