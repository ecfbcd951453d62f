// The window on Win32: one top-level window of the class "TalmoraLauncher", painted whole from
// the shared window's frames through a 32-bit top-down DIB, its messages turned into the shared
// window's calls. The controls are drawn in the frame, as on Linux, so hover, focus, the pressed
// look and the details box are the same pixels on both platforms.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/message_box.h"
#include "window/launcher_window.h"
#include "window/size_limits.h"
#include "window/window.h"

namespace talmora::window {

namespace {

constexpr wchar_t kClassName[] = L"TalmoraLauncher";
constexpr wchar_t kTitle[] = L"Talmora Launcher";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerPeriodMs = 150;
constexpr WORD kIconResource = 1;

using GetDpiForSystemFunction = UINT(WINAPI*)();

// The system's DPI over 96. GetDpiForSystem is Windows 10's; before it (and under an older
// Wine) the screen's LOGPIXELSX says the same for a DPI-aware process.
double SystemScale() {
  ::SetProcessDPIAware();
  UINT dpi = 0;
  if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
    auto for_system = reinterpret_cast<GetDpiForSystemFunction>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForSystem")));
    if (for_system != nullptr) dpi = for_system();
  }
  if (dpi == 0) {
    HDC screen = ::GetDC(nullptr);
    if (screen != nullptr) {
      dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSX));
      ::ReleaseDC(nullptr, screen);
    }
  }
  if (dpi < 24 || dpi > 960) dpi = 96;
  return dpi / 96.0;
}

// The frame a client area of `client` needs with this window's style.
SIZE WindowSizeFor(Size client) {
  RECT rect{0, 0, client.width, client.height};
  ::AdjustWindowRectEx(&rect, kStyle, FALSE, 0);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

std::wstring WideText(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
  }
  return wide;
}

std::optional<Key> KeyOf(WPARAM key) {
  switch (key) {
    case VK_TAB: return Key::kTab;
    case VK_RETURN: return Key::kEnter;
    case VK_SPACE: return Key::kSpace;
    case VK_ESCAPE: return Key::kEscape;
    case VK_UP: return Key::kUp;
    case VK_DOWN: return Key::kDown;
    case VK_PRIOR: return Key::kPageUp;
    case VK_NEXT: return Key::kPageDown;
    case 'C':
      if (::GetKeyState(VK_CONTROL) < 0) return Key::kCopy;
      return std::nullopt;
    default: return std::nullopt;
  }
}

class Win32Window : public Surface {
 public:
  Win32Window(ui::App& app, LauncherWindow& launcher, const Context& until)
      : app_(app), launcher_(launcher), until_(until) {}

  Status Open() {
    const double d = SystemScale();
    RECT work{0, 0, 0, 0};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = {0, 0, 0, 0};
    // The work area holds the whole window: the client area may take what its frame leaves.
    const SIZE frame = WindowSizeFor({0, 0});
    const Size area{std::max(0L, work.right - work.left - frame.cx),
                    std::max(0L, work.bottom - work.top - frame.cy)};
    const Size client = InitialSize(d, area);
    minimum_ = MinimumSize(d, area);

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Window::Procedure;
    window_class.hInstance = instance;
    window_class.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                         IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                         ::GetSystemMetrics(SM_CYICON), LR_SHARED));
    window_class.hIconSm = static_cast<HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = kClassName;
    if (::RegisterClassExW(&window_class) == 0) return Fail("register launcher window failed");
    registered_ = instance;

    const SIZE size = WindowSizeFor(client);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (work.right > work.left && work.bottom > work.top) {
      x = work.left + std::max(0L, (work.right - work.left - size.cx) / 2);
      y = work.top + std::max(0L, (work.bottom - work.top - size.cy) / 2);
    }
    window_ = ::CreateWindowExW(0, kClassName, kTitle, kStyle, x, y, size.cx, size.cy, nullptr,
                                nullptr, instance, this);
    if (window_ == nullptr) return Fail("create launcher window failed");
    RECT inside{0, 0, 0, 0};
    ::GetClientRect(window_, &inside);
    launcher_.Attach(*this, inside.right, inside.bottom);
    return {};
  }

  ~Win32Window() override {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (registered_ != nullptr) ::UnregisterClassW(kClassName, registered_);
  }

  Status ShowFirstFrame(const std::function<void()>& after_first_frame) {
    ::SetTimer(window_, kTimerId, kTimerPeriodMs, nullptr);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    // The window is on screen with its first frame before it counts as up (OnReady).
    return launcher_.ShowFirstFrame(after_first_frame);
  }

  // Until the window is gone, `until` ends, or a frame cannot be presented.
  Status Loop() {
    MSG message;
    for (;;) {
      const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) return std::move(failure_);
      if (got == -1) return Fail("window message loop failed");
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      if (window_ == nullptr) continue;  // the quit message follows
      PresentNow();
    }
  }

  Status Show(const render::Image& frame) override {
    // Blue, green, red, 255: the DIB ignores the fourth byte but the frame's alpha is no colour.
    pixels_.resize(frame.pixels.size());
    for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
      pixels_[i] = frame.pixels[i + 2];
      pixels_[i + 1] = frame.pixels[i + 1];
      pixels_[i + 2] = frame.pixels[i];
      pixels_[i + 3] = 255;
    }
    pixels_width_ = frame.width;
    pixels_height_ = frame.height;
    HDC dc = ::GetDC(window_);
    if (dc == nullptr) return Fail("present: no device context");
    Blit(dc);
    ::ReleaseDC(window_, dc);
    ::ValidateRect(window_, nullptr);
    return {};
  }

  std::optional<Point> Pointer() override {
    POINT point;
    if (!::GetCursorPos(&point) || ::WindowFromPoint(point) != window_) return std::nullopt;
    ::ScreenToClient(window_, &point);
    return Point{point.x, point.y};
  }

  void CopyText(const std::string& text) override {
    // The clipboard's line breaks are Windows'.
    std::string lines;
    for (char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    const std::wstring wide = WideText(lines);
    if (!::OpenClipboard(window_)) return;
    ::EmptyClipboard();
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* target = ::GlobalLock(memory)) {
        std::memcpy(target, wide.c_str(), bytes);
        ::GlobalUnlock(memory);
        if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
      } else {
        ::GlobalFree(memory);
      }
    }
    ::CloseClipboard();
  }

 private:
  void PresentNow() {
    if (auto drawn = launcher_.Present(); !drawn) {
      failure_ = Fail(drawn.error());
      Close();
    }
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr) {
      return ::DefWindowProcW(window, message, w, l);
    }
    return self->Handle(message, w, l);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_DESTROY:
        window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
      case WM_CLOSE:
        if (launcher_.MayClose()) Close();  // a close while busy is ignored
        return 0;
      case WM_QUERYENDSESSION: return TRUE;
      case WM_ENDSESSION:
        // Logoff or shutdown, the counterpart of SIGTERM: the process may be ended as soon as
        // this returns, so what runs (an operation, the game) is cancelled and waited for here,
        // and the end is the system's, as a signal makes it on Linux: no restart into a staged
        // build follows.
        if (w) {
          until_.Cancel();
          app_.End();
          Close();
        }
        return 0;
      case WM_TIMER:
        if (until_.Done() || !launcher_.Tick()) {
          Close();  // a termination or a restart
        } else if (sizing_) {
          PresentNow();
        }
        return 0;
      // While the user drags a border or the title bar, the system runs a message loop of its own
      // and Loop draws nothing: frames are drawn from here meanwhile, or the window would show its
      // old pixels until the drag ends.
      case WM_ENTERSIZEMOVE: sizing_ = true; return 0;
      case WM_EXITSIZEMOVE: sizing_ = false; return 0;
      case WM_SIZE:
        if (w == SIZE_MINIMIZED) {
          launcher_.Minimized(true);
        } else {
          launcher_.Exposed();
          launcher_.Resized(std::min<int>(LOWORD(l), kMaxSize), std::min<int>(HIWORD(l), kMaxSize));
          if (sizing_) PresentNow();
        }
        return 0;
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(l);
        const SIZE smallest = WindowSizeFor(minimum_);
        limits->ptMinTrackSize = {smallest.cx, smallest.cy};
        limits->ptMaxTrackSize = {kMaxSize, kMaxSize};
        return 0;
      }
      case WM_ERASEBKGND: return 1;  // every pixel is painted
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window_, &paint);
        if (dc != nullptr) Blit(dc);
        ::EndPaint(window_, &paint);
        return 0;
      }
      case WM_MOUSEMOVE: {
        if (!tracking_) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
          tracking_ = ::TrackMouseEvent(&track) != FALSE;
        }
        launcher_.MouseMoved(X(l), Y(l));
        return 0;
      }
      case WM_MOUSELEAVE:
        tracking_ = false;
        launcher_.MouseLeft();
        return 0;
      case WM_LBUTTONDOWN:
        ::SetCapture(window_);  // the release comes here even off the window
        launcher_.MouseDown(X(l), Y(l));
        return 0;
      case WM_LBUTTONUP:
        ::ReleaseCapture();
        launcher_.MouseUp(X(l), Y(l));
        return 0;
      case WM_MOUSEWHEEL: launcher_.Wheel(-GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3); return 0;
      case WM_KEYDOWN:
        if (auto key = KeyOf(w)) {
          launcher_.KeyDown({*key, ::GetKeyState(VK_SHIFT) < 0, (l & (1L << 30)) != 0});
          return 0;
        }
        break;
      default: break;
    }
    return ::DefWindowProcW(window_, message, w, l);
  }

  static int X(LPARAM l) { return static_cast<short>(LOWORD(l)); }
  static int Y(LPARAM l) { return static_cast<short>(HIWORD(l)); }

  void Close() {
    if (window_ != nullptr) ::DestroyWindow(window_);
  }

  // The last frame, whole, at the client area's corner.
  void Blit(HDC dc) const {
    if (pixels_.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels_width_;
    info.bmiHeader.biHeight = -pixels_height_;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(pixels_width_),
                        static_cast<DWORD>(pixels_height_), 0, 0, 0,
                        static_cast<UINT>(pixels_height_), pixels_.data(), &info, DIB_RGB_COLORS);
  }

  ui::App& app_;
  LauncherWindow& launcher_;
  const Context& until_;
  HWND window_ = nullptr;
  HINSTANCE registered_ = nullptr;
  Size minimum_;
  std::vector<uint8_t> pixels_;
  int pixels_width_ = 0, pixels_height_ = 0;
  bool tracking_ = false;
  bool sizing_ = false;  // inside the system's loop of a border or title-bar drag
  Status failure_;
};

}  // namespace

Status Run(ui::App& app, const Context& until, const std::function<void()>& after_first_frame) {
  if (!platform::DesktopAvailable()) return Fail(kNoDisplay);
  // Before the window exists: the first frame is read (or decoded) on another thread meanwhile.
  auto launcher = LauncherWindow::New(app);
  if (!launcher) return Fail(launcher.error());
  Win32Window window(app, **launcher, until);
  if (auto opened = window.Open(); !opened) return opened;
  if (auto shown = window.ShowFirstFrame(after_first_frame); !shown) return shown;
  return window.Loop();
}

}  // namespace talmora::window
