/*
 * Takes a picture of the window or the whole screen and packs it into a JSON record as a PNG data
 * URL. In window mode capture_with tries the host's own snapshot first and falls back to screen
 * pixels when is_blank_picture rejects it. Failures, standard exceptions included, come back as a
 * record with ok false and a message.
 */
#include "feedback/capture.h"

#include <algorithm>

#include "core/base64.h"
#include "core/dates.h"
#include "feedback/png.h"
#include "components/components.h"
#include "platform/local_dates.h"

namespace kasanemi::feedback {
namespace {

Json failed(const std::string& message) { return {{"ok", false}, {"message", message}}; }

}  // namespace

bool is_blank_picture(std::string_view bgra, int width, int height) {
  // Counted in pixels: 1920 × 1080 gives 2073600 / 400 = 5184, so 400 samples. Small pictures use
  // every fourth pixel.
  const std::size_t step = std::max<std::size_t>(4, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 400);
  // Keeps size() - 4 below from wrapping around and bgra[0] in range.
  if (bgra.size() < 4) return true;
  for (std::size_t pixel = 0; pixel * 4 < bgra.size() - 4; pixel += step) {
    const std::size_t at = pixel * 4;
    // Alpha is not compared.
    if (bgra[at] != bgra[0] || bgra[at + 1] != bgra[1] || bgra[at + 2] != bgra[2]) return false;
  }
  return true;  // all samples alike, or a single one
}

Json capture_with(WindowHost* host, const std::string& mode) {
  try {
    const bool whole = mode == "screen";
    // Window mode also stops here without a screen area. A null host ends up in the same branch,
    // so host can be used below.
    const auto screen = host ? host->screen_area() : std::nullopt;
    if (!screen) return failed("画面の取り込みは X11 でだけ使えます");
    const auto area = whole ? screen : host->window_area();
    if (!area || area->width <= 0 || area->height <= 0) return failed("撮る範囲が分かりませんでした");

    Pixels pixels;
    bool taken = false;
    if (!whole) {
      if (auto own = host->view_snapshot(); own && !is_blank_picture(own->bgra, own->width, own->height)) {
        pixels = std::move(*own);
        taken = true;
      }
    }
    // Window mode then copies whatever the screen shows there, other windows on top included.
    if (!taken) {
      auto shown = host->screen_pixels(*area);
      if (!shown) return failed("画面を取り込めませんでした");
      pixels = std::move(*shown);
    }

    std::string png;
    try {
      png = encode_png(pixels.width, pixels.height, pixels.bgra);
    } catch (const std::exception& e) {
      return failed("画像を作れません: " + std::string(e.what()));
    }
    const std::string size = std::to_string(pixels.width) + "×" + std::to_string(pixels.height);
    Json record = Json::object();
    record["ok"] = true;
    record["name"] = "画面_" + format_local(system_now(), "%Y%m%d_%H%M%S") + ".png";
    record["mime"] = "image/png";
    record["data"] = "data:image/png;base64," + base64_encode(png);
    record["width"] = pixels.width;
    record["height"] = pixels.height;
    record["message"] = "画面を取り込みました（" + size + "）";
    return record;
  } catch (const std::exception& e) {
    return failed("画面を取り込めませんでした: " + error_text(e));
  }
}

}  // namespace kasanemi::feedback
