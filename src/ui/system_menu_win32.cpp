// The item goes into the window's system menu with command 16, after a
// separator; WM_SYSCOMMAND with that command opens it.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include "ui/system_menu.h"

namespace corvane {

namespace {

constexpr UINT kAboutCommand = 16;

// Lives as long as the window (its child); Qt takes the filter out of the
// application when it is destroyed.
class AboutInSystemMenu : public QObject, public QAbstractNativeEventFilter {
 public:
  AboutInSystemMenu(QWidget& window, QString text, std::function<void()> open)
      : QObject(&window), window_(window), text_(std::move(text)), open_(std::move(open)) {
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  // Each new native window gets the item once, when it is shown.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) {
      const HWND hwnd = reinterpret_cast<HWND>(window_.winId());
      if (hwnd != added_) {
        added_ = hwnd;
        if (HMENU menu = GetSystemMenu(hwnd, FALSE); menu && !text_.isEmpty()) {
          AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
          AppendMenuW(menu, MF_STRING, kAboutCommand,
                      reinterpret_cast<const wchar_t*>(text_.utf16()));
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

  // The system reserves the command's four low bits for itself.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_SYSCOMMAND || (msg->wParam & 0xFFF0) != kAboutCommand) return false;
    if (!added_ || msg->hwnd != added_) return false;
    // Opened from the event loop, not inside the window procedure.
    QMetaObject::invokeMethod(
        this, [this] { open_(); }, Qt::QueuedConnection);
    if (result) *result = 0;
    return true;
  }

 private:
  QWidget& window_;
  const QString text_;
  const std::function<void()> open_;
  HWND added_ = nullptr;
};

}  // namespace

void AddAboutItem(QWidget& window, QMenuBar& /*menuBar*/, const QString& text,
                  std::function<void()> open) {
  new AboutInSystemMenu(window, text, std::move(open));
}

}  // namespace corvane
