// The hot-plug watch on Windows: device-change notifications for the COM-port
// interface class, received by a message-only window on the watcher's thread,
// and a rescan every second for what no notification reports (ports that
// only the SERIALCOMM key lists, as under Wine).
#include <windows.h>

#include <dbt.h>

#include <chrono>
#include <optional>

#include "ports/port_wakeups.h"

namespace corvane {
namespace {

// GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr wchar_t kWindowClass[] = L"CorvanePortWatcher";

// The notifications only wake the thread; the rescan after them finds out
// what changed, so their content is not read.
LRESULT CALLBACK WatcherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) return TRUE;
  return DefWindowProcW(window, message, wParam, lParam);
}

// The message-only window and its registration, made and destroyed on the
// watcher's thread. Without them the watch falls back to the rescan alone.
class NotificationWindow {
 public:
  NotificationWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WatcherWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when a watcher registered it already
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
    if (window_ == nullptr) return;
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    notification_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  ~NotificationWindow() {
    if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
    if (window_ != nullptr) DestroyWindow(window_);
  }
  NotificationWindow(const NotificationWindow&) = delete;
  NotificationWindow& operator=(const NotificationWindow&) = delete;

  void DispatchAll() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
  }

 private:
  HWND window_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;
};

// Closes an event handle on every path.
struct Event {
  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() {
    if (handle != nullptr) CloseHandle(handle);
  }
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
};

}  // namespace

struct PortWakeups::Impl {
  Event stop;
  // Made and destroyed on the watcher's thread, which its messages go to.
  std::optional<NotificationWindow> window;
};

PortWakeups::PortWakeups() : impl_(std::make_unique<Impl>()) {}

PortWakeups::~PortWakeups() = default;

bool PortWakeups::ok() const {
  return impl_->stop.handle != nullptr;
}

bool PortWakeups::Wait(std::chrono::milliseconds interval) {
  if (!impl_->window) impl_->window.emplace();
  const DWORD woke = MsgWaitForMultipleObjects(1, &impl_->stop.handle, FALSE,
                                               static_cast<DWORD>(interval.count()), QS_ALLINPUT);
  if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) {
    impl_->window.reset();  // the thread ends
    return false;
  }
  impl_->window->DispatchAll();
  return true;
}

void PortWakeups::Stop() {
  SetEvent(impl_->stop.handle);
}

}  // namespace corvane
