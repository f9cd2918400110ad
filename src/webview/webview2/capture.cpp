#include "webview/webview2/capture.h"

#include <dwmapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>

#include "platform/windows/com.h"
#include "webview/screen_copy.h"

namespace kasanemi::webview::webview2 {

std::optional<ScreenArea> virtual_screen() {
  ScreenArea area{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                  GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  // GetSystemMetrics reports failure as 0, which is a valid left or top, so only the size can
  // tell.
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

std::optional<ScreenArea> frame_of(HWND window) {
  if (!window || !IsWindow(window)) window = GetForegroundWindow();
  if (!window) return std::nullopt;
  RECT frame{};
  // The visible frame, without the invisible resize borders; older systems (and Wine) only
  // know the window rectangle.
  if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) &&
      !GetWindowRect(window, &frame))
    return std::nullopt;
  // RECT's right and bottom lie just outside the frame, so 100 to 900 is a width of 800.
  return ScreenArea{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

std::optional<Pixels> screen_pixels_in(const ScreenArea& area) {
  auto copy = screen_copy_of(area, virtual_screen());
  if (!copy) return std::nullopt;
  if (copy->nothing_shown()) return std::move(copy->picture);

  const int left = copy->shown.left;
  const int top = copy->shown.top;
  const int width = copy->shown.width;
  const int height = copy->shown.height;
  HDC screen_dc = GetDC(nullptr);
  if (!screen_dc) return std::nullopt;
  HDC memory = CreateCompatibleDC(screen_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = memory ? CreateDIBSection(screen_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  bool copied = false;
  if (bitmap && bits) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen_dc, left, top, SRCCOPY | CAPTUREBLT) != 0;
    SelectObject(memory, previous);
    GdiFlush();
  }
  if (copied) {
    const auto* source = static_cast<const char*>(bits);
    for (int y = 0; y < height; ++y) {
      char* row = copy->at(left, top + y);
      std::memcpy(row, source + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
      for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0;
    }
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen_dc);
  if (!copied) return std::nullopt;
  return std::move(copy->picture);
}

std::optional<Pixels> pixels_of_image(IStream* image) {
  using platform::ComRef;
  if (!image) return std::nullopt;
  const LARGE_INTEGER start{};
  if (FAILED(image->Seek(start, STREAM_SEEK_SET, nullptr))) return std::nullopt;
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  ComRef<IWICBitmapSource> converted;
  // The chain stops at the first failure, so each call can rely on the object the one before it
  // produced.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.out())) ||
      FAILED(factory->CreateDecoderFromStream(image, nullptr, WICDecodeMetadataCacheOnDemand,
                                              reinterpret_cast<IWICBitmapDecoder**>(decoder.out()))) ||
      FAILED(decoder->GetFrame(0, reinterpret_cast<IWICBitmapFrameDecode**>(frame.out()))) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(),
                                    reinterpret_cast<IWICBitmapSource**>(converted.out()))))
    return std::nullopt;
  UINT width = 0, height = 0;
  if (FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0 || width > 32768 || height > 32768)
    return std::nullopt;
  Pixels out{static_cast<int>(width), static_cast<int>(height),
             std::string(static_cast<size_t>(width) * height * 4, '\0')};
  if (FAILED(converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.bgra.size()),
                                   reinterpret_cast<BYTE*>(out.bgra.data()))))
    return std::nullopt;
  // Alpha is dropped without blending: a transparent pixel keeps its stored colour.
  for (size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 0;
  return out;
}

}  // namespace kasanemi::webview::webview2
