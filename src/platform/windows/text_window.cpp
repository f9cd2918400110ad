// The text window in plain Win32: a read-only multi-line edit control in a fixed-width
// Japanese font, a status line and two buttons, run in a message loop of its own so that
// the caller simply waits for it.
#include "platform/text_window.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/desktop.h"
#include "platform/windows/program_icon.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

constexpr wchar_t kClassName[] = L"KasanemiTextWindow";
constexpr int kTextId = 100;
constexpr int kStatusId = 101;
constexpr int kCopyId = 102;
// IsDialogMessageW turns a cancel key into a command with IDCANCEL, so sharing that id sends it
// down the same path as a click on the close button.
constexpr int kCloseId = IDCANCEL;
constexpr int kTextPoints = 10;
constexpr COLORREF kStatusColour = RGB(0x1f, 0x4e, 0x79);
// Fixed-width faces in order of preference; the last resort is whatever fixed font GDI maps.
constexpr const wchar_t* kTextFaces[] = {L"ＭＳ ゴシック", L"MS Gothic", L"Consolas", L"Courier New"};

// Lives on the stack of show_text_window while the window holds a bare pointer to it, so the
// window must be destroyed before that function returns.
struct TextWindow {
  std::string text;
  HWND edit = nullptr;
  HWND status = nullptr;
  HWND copy = nullptr;
  HWND close = nullptr;
  // A system brush from GetSysColorBrush: it is shared and must not be deleted.
  HBRUSH edit_background = nullptr;
  int margin = 12;
  int gap = 8;
  int button_height = 0;
  int copy_width = 0;
  int close_width = 0;
  bool closed = false;
};

// Sizes are written for 96 dpi: 12 becomes 18 at 144 dpi.
int scaled(int value, int dpi) { return MulDiv(value, dpi, 96); }

int screen_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int CALLBACK note_face(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero stops the enumeration, since one match settles the question.
  return 0;
}

bool face_installed(const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  // The callback runs inside this call, so handing it the address of a local is valid.
  EnumFontFamiliesExW(screen, &query, note_face, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

HFONT text_font(int dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height without internal leading: 10 points at 96 dpi
  // is 13.3, rounded to -13.
  font.lfHeight = -MulDiv(kTextPoints, dpi, 72);
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  font.lfQuality = CLEARTYPE_QUALITY;
  for (const wchar_t* face : kTextFaces) {
    if (face_installed(face)) {
      lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
      break;
    }
  }
  return CreateFontIndirectW(&font);
}

// The font of message boxes, for the buttons and the status line.
HFONT interface_font() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The widest line of `text` in `font` and the font's line height, in pixels: the text is
// measured, since a Japanese font's average width says little about Latin and kana lines.
SIZE text_extent(HFONT font, const std::wstring& text) {
  SIZE extent{0, 16};
  HDC screen = GetDC(nullptr);
  if (!screen) return extent;
  HGDIOBJ previous = SelectObject(screen, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(screen, &metrics)) extent.cy = metrics.tmHeight;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // A tab reaches the edit control's next stop of eight characters.
    std::wstring expanded;
    for (const wchar_t c : line) {
      if (c == L'\t') {
        expanded.append(8 - expanded.size() % 8, L' ');
      } else {
        expanded += c;
      }
    }
    SIZE size{};
    if (!expanded.empty() && GetTextExtentPoint32W(screen, expanded.c_str(), static_cast<int>(expanded.size()), &size))
      extent.cx = std::max(extent.cx, size.cx);
    start = end + 1;
  }
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return extent;
}

// Average character width and line height of a font, in pixels.
SIZE cell_of(HFONT font) {
  SIZE cell{8, 16};
  HDC screen = GetDC(nullptr);
  if (!screen) return cell;
  // A null font is measured as the stock GUI font, so the caller still gets usable sizes when
  // creating its font failed.
  HGDIOBJ previous = SelectObject(screen, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(screen, &metrics)) cell = SIZE{metrics.tmAveCharWidth, metrics.tmHeight};
  // The font must be out of the device context before the context is released, or a later
  // DeleteObject on it would fail.
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return cell;
}

// The edit control breaks lines only at CR LF.
std::wstring with_crlf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a\nb" becomes "a\r\nb", while a line feed that already follows a carriage return is left
    // alone, so text with CR LF passes unchanged.
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

// Places the bottom row from the right edge inwards and gives the status line what is left. With
// width 400, margin 12, gap 8 and buttons of 92 and 78, close starts at 310, copy at 210, and the
// status line is 190 wide. The clamps to zero keep a very small window from producing negative
// sizes.
void lay_out(const TextWindow& w, int width, int height) {
  const int row_top = height - w.margin - w.button_height;
  const int close_left = width - w.margin - w.close_width;
  const int copy_left = close_left - w.gap - w.copy_width;
  const int edit_height = std::max(0, row_top - w.gap - w.margin);
  MoveWindow(w.edit, w.margin, w.margin, std::max(0, width - 2 * w.margin), edit_height, TRUE);
  MoveWindow(w.status, w.margin, row_top, std::max(0, copy_left - w.gap - w.margin), w.button_height, TRUE);
  MoveWindow(w.copy, copy_left, row_top, w.copy_width, w.button_height, TRUE);
  MoveWindow(w.close, close_left, row_top, w.close_width, w.button_height, TRUE);
}

void copy_all(TextWindow& w) {
  std::wstring status = L"コピーしました";
  // Copies the text as the caller passed it, not the control's version with converted line ends.
  if (!set_clipboard_text(w.text)) {
    // Read at once, because the conversions and calls that follow may overwrite the thread's last
    // error.
    const DWORD code = GetLastError();
    status = wide_from_utf8("コピーできません: " + system_message(code));
  }
  SetWindowTextW(w.status, status.c_str());
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* w = reinterpret_cast<TextWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The pointer was read before it is stored here, so this message and those before it still go to
  // the default handling below; later ones find the state.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (!w) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_SIZE:
      lay_out(*w, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == kCopyId) copy_all(*w);
      // Destroying the window sends WM_DESTROY before the call returns, which sets closed and so
      // ends the loop in show_text_window.
      if (LOWORD(wparam) == kCloseId) DestroyWindow(window);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      if (reinterpret_cast<HWND>(lparam) == w->status) {
        SetTextColor(dc, kStatusColour);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      // A read-only edit control asks here too; it keeps the look of a text area.
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(w->edit_background);
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Only a flag, not PostQuitMessage: a quit request would also end the message loop of the
      // caller.
      w->closed = true;
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool register_class() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  set_class_icons(type);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  type.lpszClassName = kClassName;
  return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND child(const wchar_t* type, const wchar_t* text, DWORD style, DWORD extended, int id, HWND parent, HFONT font) {
  // Created with no size, as lay_out places it later. For a child window the menu argument carries
  // the control id that comes back in WM_COMMAND.
  HWND control = CreateWindowExW(extended, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                 nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

// Escape closes the window from any of its controls, the text area included, which would
// otherwise take the key for itself.
bool is_escape_for(HWND window, const MSG& message) {
  return message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE &&
         (message.hwnd == window || IsChild(window, message.hwnd));
}

}  // namespace

bool show_text_window(const std::string& title, const std::string& text, int columns, int lines) {
  if (!register_class()) return false;
  const int dpi = screen_dpi();
  HFONT fixed = text_font(dpi);
  HFONT ui_font = interface_font();
  TextWindow w;
  w.text = text;
  w.margin = scaled(12, dpi);
  w.gap = scaled(8, dpi);
  w.edit_background = GetSysColorBrush(COLOR_WINDOW);
  const SIZE text_cell = cell_of(fixed);
  const SIZE interface_cell = cell_of(ui_font);
  w.button_height = interface_cell.cy + scaled(10, dpi);
  w.copy_width = 12 * interface_cell.cx + scaled(8, dpi);
  w.close_width = 10 * interface_cell.cx + scaled(8, dpi);

  // The text area is as wide as the text's widest line (at most `columns` digits of its
  // font, and never wider than the work area), so a horizontal scroll bar comes only with a
  // line that does not fit; it is `lines` high.
  const std::wstring wide_text = wide_from_utf8(text);
  const SIZE extent = text_extent(fixed, wide_text);
  const SIZE digit = text_extent(fixed, L"0");
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame_only{0, 0, 0, 0};
  AdjustWindowRectEx(&frame_only, style, FALSE, WS_EX_CONTROLPARENT);
  const int frame = 2 * GetSystemMetrics(SM_CXEDGE) + scaled(8, dpi);
  const int chrome = frame + GetSystemMetrics(SM_CXVSCROLL) + 2 * w.margin + (frame_only.right - frame_only.left);
  const int widest_area = std::max<int>(1, work.right - work.left - chrome);
  const int wanted = std::min<int>(extent.cx + digit.cx, std::max(1, columns) * std::max<LONG>(1, digit.cx));
  const int text_width = std::min(wanted, widest_area);
  const bool wider_than_area = extent.cx > text_width;
  const int row_width = w.copy_width + w.gap + w.close_width + scaled(120, dpi);
  const int area_width = std::max(text_width + frame + GetSystemMetrics(SM_CXVSCROLL), row_width);
  const int area_height = std::max(1, lines) * std::max<LONG>(text_cell.cy, extent.cy) + frame +
                          (wider_than_area ? GetSystemMetrics(SM_CYHSCROLL) : 0);
  RECT outer{0, 0, 2 * w.margin + area_width, 2 * w.margin + area_height + w.gap + w.button_height};
  AdjustWindowRectEx(&outer, style, FALSE, WS_EX_CONTROLPARENT);
  const int width = std::min<int>(outer.right - outer.left, work.right - work.left);
  const int height = std::min<int>(outer.bottom - outer.top, work.bottom - work.top);
  // Centred across, a third of the way down.
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 3);

  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, wide_from_utf8(title).c_str(), style, x, y, width,
                                height, nullptr, nullptr, GetModuleHandleW(nullptr), &w);
  if (!window) {
    if (fixed) DeleteObject(fixed);
    if (ui_font) DeleteObject(ui_font);
    return false;
  }
  w.edit = child(L"EDIT", L"",
                 WS_TABSTOP | WS_VSCROLL | (wider_than_area ? WS_HSCROLL : 0) | ES_MULTILINE | ES_READONLY |
                     ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                 WS_EX_CLIENTEDGE, kTextId, window, fixed);
  SendMessageW(w.edit, EM_SETLIMITTEXT, 0, 0);  // no limit beyond the system's own
  SetWindowTextW(w.edit, with_crlf(wide_text).c_str());
  w.status = child(L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, kStatusId, window, ui_font);
  w.copy = child(L"BUTTON", L"コピー", WS_TABSTOP | BS_PUSHBUTTON, 0, kCopyId, window, ui_font);
  w.close = child(L"BUTTON", L"閉じる", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kCloseId, window, ui_font);
  RECT client{};
  GetClientRect(window, &client);
  lay_out(w, client.right, client.bottom);

  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(w.close);

  MSG message{};
  while (!w.closed) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // A quit request belongs to whoever runs the outer loop: hand it back.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      if (IsWindow(window)) DestroyWindow(window);
      break;
    }
    if (is_escape_for(window, message)) {
      DestroyWindow(window);
      continue;
    }
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (fixed) DeleteObject(fixed);
  if (ui_font) DeleteObject(ui_font);
  return true;
}

}  // namespace kasanemi::platform
