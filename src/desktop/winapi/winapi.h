#pragma once
// The calls of the Win32-shaped window layer. Each goes to the window manager in
// use (simulated or mirroring the GTK host); with none set, every call fails the
// way the platform's call fails for a handle that is not a window.
#include "desktop/winapi/types.h"

#include <memory>

namespace ovrana::window_host {
class Window;
}

namespace ovrana::winapi {

class WindowManager;

void set_window_manager(std::shared_ptr<WindowManager> manager);
std::shared_ptr<WindowManager> window_manager();
// Mirrors a shown window of the window host; its top-level handle, or 0 when the
// layer does not stand on the host or the window is not one of its.
HWND mirror_host_window(const std::shared_ptr<window_host::Window>& window);

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value; 0 when the handle is not a window.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Runs the window's procedure on its UI thread and waits for the answer.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Queues the message for the window's UI thread and returns at once.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL IsWindow(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
int GetSystemMetrics(int index);
HWND GetAncestor(HWND hwnd, UINT flags);
// Copies at most max_count - 1 bytes and a terminating zero; returns the bytes copied.
int GetClassNameW(HWND hwnd, char* buffer, int max_count);
int GetWindowTextW(HWND hwnd, char* buffer, int max_count);
// A null class or title matches any; the first top-level window in creation order.
HWND FindWindowW(const char* class_name, const char* title);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lparam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lparam);
BOOL GetCursorPos(POINT* point);
BOOL SetForegroundWindow(HWND hwnd);
BOOL ReleaseCapture();
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size);

// The layer's own: the handle that stands for a window host object (host form,
// browser container, web view), given the host's handle of it; 0 when none.
HWND WindowFromHostHandle(std::uintptr_t host_handle);

}  // namespace ovrana::winapi
