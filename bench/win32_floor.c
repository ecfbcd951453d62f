// The floor for the launcher's start on Windows: a Win32 window of the launcher's size that only
// paints one colour from a 32-bit top-down DIB with SetDIBitsToDevice, as the launcher puts its
// frames on screen. Leaves the file named by its first argument once the frame is painted, then
// runs its message loop until it is closed.
//   win32_floor.exe MARKER [WIDTH HEIGHT]      (1200 x 780 unless given)
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static int width = 1200, height = 780;
static unsigned* pixels;
static const char* marker;

static void Paint(HDC dc) {
  BITMAPINFO info = {0};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels, &info, DIB_RGB_COLORS);
}

static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(dc);
      EndPaint(window, &paint);
      if (marker != NULL) {
        FILE* shown = fopen(marker, "w");
        if (shown != NULL) fclose(shown);
        marker = NULL;
      }
      return 0;
    }
    default: return DefWindowProcW(window, message, w, l);
  }
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  marker = argv[1];
  if (argc == 4) {
    width = atoi(argv[2]);
    height = atoi(argv[3]);
  }
  if (width <= 0 || height <= 0) return 2;
  SetProcessDPIAware();
  pixels = malloc((size_t)width * height * 4);
  if (pixels == NULL) return 1;
  for (size_t i = 0; i < (size_t)width * height; ++i) pixels[i] = 0xFF0A0E18u;  // 10, 14, 24
  WNDCLASSEXW window_class = {0};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = GetModuleHandleW(NULL);
  window_class.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512));
  window_class.lpszClassName = L"TalmoraFloor";
  if (RegisterClassExW(&window_class) == 0) return 1;
  RECT rect = {0, 0, width, height};
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND window = CreateWindowExW(0, L"TalmoraFloor", L"floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, NULL,
                                NULL, window_class.hInstance, NULL);
  if (window == NULL) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
