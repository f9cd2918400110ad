/*
 * Turns what GTK and WebKit draw into plain buffers of four bytes per pixel. A screen grab takes
 * its bounds from root_screen, lets screen_copy_of clip the request against them, and copies the
 * shown part into the picture's own coordinates. A snapshot instead finishes in a later callback,
 * where pixels_of converts the cairo surface. Nothing is kept between calls, and the GDK and cairo
 * objects received with a reference are released before the function or callback ends.
 */
#include "webview/webkitgtk/capture.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "webview/screen_copy.h"

namespace kasanemi::webview::webkitgtk {
namespace {

// The picture in a cairo image surface as blue, green, red and an unused byte per pixel.
std::optional<Pixels> pixels_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  // Only image surfaces have pixels in memory to read, and the loop below understands just the two
  // formats with four bytes per pixel.
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return std::nullopt;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data || width <= 0 || height <= 0) return std::nullopt;
  Pixels out{width, height, std::string(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, '\0')};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t px = 0;
      std::memcpy(&px, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
      unsigned a = format == CAIRO_FORMAT_ARGB32 ? px >> 24 : 255;
      // Blue is the lowest byte, then green, then red. A stored 20 at alpha 51 becomes (20 * 255 +
      // 25) / 51 = 100; adding half of alpha rounds to the nearest value.
      unsigned c[3] = {px & 255, (px >> 8) & 255, (px >> 16) & 255};
      // Cairo keeps colours multiplied by alpha; a picture file wants them plain.
      if (a > 0 && a < 255)
        for (unsigned& v : c) v = std::min(255u, (v * 255 + a / 2) / a);
      char* dst = out.bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
      dst[0] = static_cast<char>(c[0]);
      dst[1] = static_cast<char>(c[1]);
      dst[2] = static_cast<char>(c[2]);
    }
  }
  return out;
}

}  // namespace

std::optional<ScreenArea> root_screen() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return std::nullopt;
  ScreenArea area;
  gdk_window_get_geometry(root, &area.left, &area.top, &area.width, &area.height);
  return area;
}

std::optional<ScreenArea> frame_of(GtkWindow* own) {
  GdkWindow* target = nullptr;
  GdkWindow* active = nullptr;
  if (own) target = gtk_widget_get_window(GTK_WIDGET(own));
  if (!target && gdk_screen_get_default()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    active = gdk_screen_get_active_window(gdk_screen_get_default());
    G_GNUC_END_IGNORE_DEPRECATIONS
    target = active;
  }
  if (!target) return std::nullopt;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(target, &frame);
  // The active window came with a reference, while `own`'s window is only borrowed; active stays
  // null in that case.
  if (active) g_object_unref(active);
  return ScreenArea{frame.x, frame.y, frame.width, frame.height};
}

std::optional<Pixels> screen_pixels_in(const ScreenArea& area) {
  auto copy = screen_copy_of(area, root_screen());
  if (!copy) return std::nullopt;
  // An area wholly off the screen is no failure: its picture is simply black.
  if (copy->nothing_shown()) return std::move(copy->picture);
  const ScreenArea& shown = copy->shown;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), shown.left, shown.top, shown.width,
                                               shown.height);
  if (!shot) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* src = gdk_pixbuf_read_pixels(shot);
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      // Padding and an alpha channel vary, so both step sizes come from the pixbuf.
      const guchar* p = src + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      char* dst = copy->at(shown.left + x, shown.top + y);
      // The pixbuf stores red first, the picture blue first.
      dst[0] = static_cast<char>(p[2]);
      dst[1] = static_cast<char>(p[1]);
      dst[2] = static_cast<char>(p[0]);
    }
  }
  g_object_unref(shot);
  return std::move(copy->picture);
}

void snapshot_of(WebKitWebView* view, std::function<void(std::optional<Pixels>)> done) {
  using Done = std::function<void(std::optional<Pixels>)>;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the callback allocated below, so it is deleted after its one call,
        // whether or not a surface came.
        std::unique_ptr<Done> cb(static_cast<Done*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) g_error_free(error);
        std::optional<Pixels> pixels;
        if (surface) {
          pixels = pixels_of(surface);
          cairo_surface_destroy(surface);
        }
        (*cb)(std::move(pixels));
      },
      new Done(std::move(done)));
}

}  // namespace kasanemi::webview::webkitgtk
