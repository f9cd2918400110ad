/*
 * Sizes bitmaps; even a 0.1-point side at scale 2 gets one pixel.
 */
#include "ocr/pdf_renderer.h"

#include <algorithm>
#include <cmath>

namespace kasanemi {

int pixels_for(double points, double scale) {
  return std::max(1, static_cast<int>(std::lround(points * scale)));
}

}  // namespace kasanemi
