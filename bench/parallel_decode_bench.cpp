// Time to decode large 4:2:0 photos into 32-bit RGBA with DORVAZIRK_PDecodeJPEG on 1, 2, 4 and 8
// cores, next to DORVAZIRK_DecodeJPEG on one thread and libjpeg-turbo's single-threaded decode
// (its defaults, and fancy upsampling off: the same work as the library), all interleaved run by
// run in the same process. Each photo is encoded twice by cjpeg: with a restart marker every MCU
// row (-restart 1), decoded in restart bands, and without restart markers, decoded in two halves.
// The core count is the calling thread's CPU affinity, which the decoder's threads inherit and
// size their bands by; the CPUs taken change from run to run.
//
//   parallel_decode_bench [--repeats N] [--only TEXT]
//
// Ratios are the median over runs of the two sides' times within a run.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_jpeg.h"
#include "bench_timing.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"

namespace {

using dzbench::Bytes;

struct Photo {
  std::string name;
  Bytes jpeg;
  int width, height;
};

// cjpeg from a PPM of the pixels: 4:2:0, quality 90, with -restart 1 when asked.
Bytes cjpeg(const Bytes& rgb, int w, int h, bool restarts) {
  const std::string base = "/tmp/parallel_decode_bench." + std::to_string(getpid());
  const std::string ppm = base + ".ppm", jpg = base + ".jpg";
  Bytes file;
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  file.assign(header.begin(), header.end());
  file.insert(file.end(), rgb.begin(), rgb.end());
  dztest::writeFile(ppm, file);
  const std::string command = std::string("cjpeg -quality 90 -sample 2x2") + (restarts ? " -restart 1" : "") +
                              " -outfile " + jpg + " " + ppm;
  Bytes out;
  if (dztest::runCommand(command) == 0) out = dztest::readFile(jpg);
  std::remove(ppm.c_str());
  std::remove(jpg.c_str());
  return out;
}

// n CPUs of the process's mask for the calling thread, starting at a different one each run so
// that a CPU kept busy by other work slows every count alike; false when there are fewer.
bool useCores(const cpu_set_t& all, int n, int run) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  if (static_cast<int>(cpus.size()) < n) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < n; ++i) CPU_SET(cpus[static_cast<size_t>(run * 5 + i) % cpus.size()], &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

void ours(const Photo& p, Bytes& out, bool parallel) {
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(p.jpeg.data()),
                                           static_cast<uint32_t>(p.jpeg.size()), ZIRK_FMT_RGBA, 1);
  const uint32_t w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
  const int ok = d && (parallel ? DORVAZIRK_PDecodeJPEG(d, out.data(), w, h, 1) : DORVAZIRK_DecodeJPEG(d, out.data(), w, h));
  if (d) DORVAZIRK_DestroyDecInfo(d);
  if (!ok) {
    std::fprintf(stderr, "%s: the library failed (error %d)\n", p.name.c_str(), gDORVAZIRK_Error.load());
    std::exit(1);
  }
}

void turbo(const Photo& p, Bytes& out, bool fancy) {
  if (dzbench::turboRgba(p.jpeg, out, 1, fancy)) return;
  std::fprintf(stderr, "%s: libjpeg-turbo failed\n", p.name.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 7;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--repeats" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
  }
  if (!dztest::haveTool("cjpeg")) {
    std::fprintf(stderr, "cjpeg is not installed\n");
    return 1;
  }
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return 1;
  const int cores = CPU_COUNT(&all);

  std::vector<Photo> photos;
  for (const auto& [mp, w, h] : {std::tuple{"12MP", 4000, 3000}, std::tuple{"24MP", 6000, 4000}}) {
    Bytes rgb = dzbench::enlargedPhoto("orient_landscape_1.jpg", w, h);
    if (rgb.empty()) rgb = dztest::makePattern(w, h, 3, 7);  // no fixtures: a generated picture
    for (bool restarts : {true, false}) {
      const std::string name = std::string(mp) + (restarts ? " restart 1" : " no restart");
      if (!only.empty() && name.find(only) == std::string::npos) continue;
      photos.push_back({name, cjpeg(rgb, w, h, restarts), w, h});
      if (photos.back().jpeg.empty()) {
        std::fprintf(stderr, "%s: cjpeg failed\n", name.c_str());
        return 1;
      }
    }
  }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%d cores usable, load average %.2f %.2f %.2f; turbo: libjpeg-turbo default, same: fancy "
              "upsampling off; ratios per run\n",
              cores, load[0], load[1], load[2]);
  std::printf("%-16s %8s %8s %8s", "image", "turbo ms", "same ms", "ours ms");
  const int threadCounts[] = {1, 2, 4, 8};
  for (int n : threadCounts) std::printf(" %7s%d", "P ms @", n);
  std::printf(" %9s %9s %9s\n", "P8/turbo", "P8/same", "P8/ours");
  for (const Photo& p : photos) {
    Bytes out(static_cast<size_t>(p.width) * p.height * 4);
    std::vector<dzbench::Side> sides = {{[&] { turbo(p, out, true); }}, {[&] { turbo(p, out, false); }},
                                        {[&] { ours(p, out, false); }}};
    std::vector<int> usable;
    int run = 0;
    for (int n : threadCounts) {
      if (n > cores) continue;
      usable.push_back(n);
      sides.push_back({[&] { ours(p, out, true); }, [&all, n, &run] { useCores(all, n, run++); },
                       [&all] { sched_setaffinity(0, sizeof all, &all); }});
    }
    dzbench::interleavedMs(1, sides);  // warm every side
    const auto t = dzbench::interleavedMs(repeats, sides);
    std::printf("%-16s %8.1f %8.1f %8.1f", p.name.c_str(), dzbench::median(t[0]), dzbench::median(t[1]),
                dzbench::median(t[2]));
    for (size_t i = 0; i < 4; ++i) {
      if (i < usable.size()) std::printf(" %8.1f", dzbench::median(t[3 + i]));
      else std::printf(" %8s", "-");
    }
    const size_t last = 3 + usable.size() - 1;
    std::printf(" %9.3f %9.3f %9.3f\n", dzbench::medianRatio(t[last], t[0]), dzbench::medianRatio(t[last], t[1]),
                dzbench::medianRatio(t[last], t[2]));
  }
  return 0;
}
