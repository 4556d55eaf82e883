/*
 * Runs ImageMagick's identify through the shell and parses one output line per frame; the first
 * line fills the fields and later ones only raise the frame count. Success needs both a zero exit
 * code and at least one line.
 */
#include "support/oracle_identify.h"

#include <algorithm>
#include <sstream>

#include "support/fixtures.h"

namespace dztest {

Identified identify(const std::string& path) {
  Identified id;
  std::string out;
  const int rc = runCommand("identify -format '%m %W %H %[interlace] %[jpeg:sampling-factor]\\n' '" + path +
                                "' 2>/dev/null",
                            &out);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (id.frames++ > 0) continue;
    std::istringstream fields(line);
    std::string interlace, sampling;
    fields >> id.magick >> id.width >> id.height >> interlace >> sampling;
    id.interlaced = interlace != "None";
    std::istringstream factors(sampling);
    std::string factor;
    while (std::getline(factors, factor, ',')) {
      unsigned h = 0, v = 0;
      // A field of 2x2,1x1,1x1 gives maxima of 2 and 2 and three components; text that is not in
      // HxV form adds nothing.
      if (sscanf(factor.c_str(), "%ux%u", &h, &v) != 2) continue;
      id.maxHSamp = std::max(id.maxHSamp, h);
      id.maxVSamp = std::max(id.maxVSamp, v);
      ++id.components;
    }
  }
  id.ok = rc == 0 && id.frames > 0;
  return id;
}

}  // namespace dztest
