// What the UI tests share: a profile and a port map in a fresh temporary folder
// for each case, a port source with a fixed list of ports, and the main window
// built over both.
#pragma once

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "ports/port_list.h"
#include "ui/app.h"
#include "ui/device_page.h"
#include "ui/event_log.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"
#include "ui/port_combo_box.h"

namespace corvane::testing {

// Ports as the system would list them; the test may change the list between refills.
class FakePorts : public PortEnumerator {
 public:
  explicit FakePorts(std::shared_ptr<std::vector<PortDevice>> devices)
      : devices_(std::move(devices)) {}
  bool Enumerate(bool, std::vector<PortDevice>& out) override {
    out.insert(out.end(), devices_->begin(), devices_->end());
    return true;
  }

 private:
  std::shared_ptr<std::vector<PortDevice>> devices_;
};

inline PortDevice SerialPortDevice(int number) {
  const std::string name = "COM" + std::to_string(number);
  return {"Test Port (" + name + ")", "Serial", name, "/dev/null"};
}

#ifdef _WIN32
// Qt's offscreen platform knows no system font on Windows: it takes the first
// font file it finds, a fixed-pitch Courier under Wine, which no Windows user
// sees. The tests lay the window out in a Windows dialog font instead, one a
// little wider than Segoe UI's 9 points.
inline void UseWindowsDialogFont() {
  if (QGuiApplication::platformName() == QLatin1String("offscreen"))
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 9));
}
Q_COREAPP_STARTUP_FUNCTION(UseWindowsDialogFont)

constexpr QSettings::Format kProfileFormat = QSettings::NativeFormat;  // the registry
#else
constexpr QSettings::Format kProfileFormat = QSettings::IniFormat;
#endif

// A profile of the case's own, under an application name no other case or
// test program has; the profile file (through QSettings::setPath) and the port
// map live in a temporary folder that goes away with the object, and a
// profile in the registry is removed with it.
class TempProfile {
 public:
  TempProfile() {
    static int made = 0;
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane Programmer"));
    QCoreApplication::setApplicationName(QStringLiteral("corvane_prog-test-%1-%2")
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(++made));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    const QString ports = dir_.path() + "/ports";
    QDir().mkpath(ports);
    qputenv("CORVANE_PORTS_DIR", QFile::encodeName(ports));
    // The history of runs, never the user's own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + "/state"));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir_.path() + "/state"));
  }
  ~TempProfile() {
    if constexpr (kProfileFormat == QSettings::NativeFormat) {
      QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane Programmer"),
                QSettings::NativeFormat)
          .remove(QCoreApplication::applicationName());
    }
  }
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;

  // The profile as the program keeps it.
  std::unique_ptr<QSettings> Settings() const {
    return std::make_unique<QSettings>(kProfileFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
  }
  void Set(const QString& key, const QVariant& value) const {
    auto settings = Settings();
    settings->setValue(key, value);
  }
  QVariant Get(const QString& key) const { return Settings()->value(key); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// The program's application object and main window over fake ports, without
// following the system's port changes.
struct TestWindow {
  explicit TestWindow(std::vector<PortDevice> ports = {SerialPortDevice(3), SerialPortDevice(5)})
      : devices(std::make_shared<std::vector<PortDevice>>(std::move(ports))),
        app(std::make_unique<App>()) {
    dialog = std::make_unique<MainWindow>(*app, std::make_unique<FakePorts>(devices), false);
    app->SetMainWindow(dialog.get());
  }
  ~TestWindow() {
    app->SetMainWindow(nullptr);
    dialog.reset();
  }

  std::shared_ptr<std::vector<PortDevice>> devices;
  std::unique_ptr<App> app;
  std::unique_ptr<MainWindow> dialog;
};

// A control of a page or window by its object name; fails the test when absent.
template <typename Widget>
Widget* Find(QObject* owner, const char* name) {
  Widget* widget = owner->findChild<Widget*>(QString::fromLatin1(name));
  if (!widget) qFatal("no control named %s", name);
  return widget;
}

// The controls of the two pages, by their object names.
struct FirmwareControls {
  explicit FirmwareControls(FirmwarePage& page)
      : fileEdit(Find<QLineEdit>(&page, "fileEdit")),
        browseButton(Find<QPushButton>(&page, "browseButton")),
        locationLabel(Find<QLabel>(&page, "locationLabel")),
        portList(Find<PortComboBox>(&page, "portList")),
        writeButton(Find<QPushButton>(&page, "writeButton")),
        verifyButton(Find<QPushButton>(&page, "verifyButton")),
        progressBar(Find<QProgressBar>(&page, "progressBar")),
        percentLabel(Find<QLabel>(&page, "percentLabel")) {}
  QLineEdit* fileEdit;
  QPushButton* browseButton;
  QLabel* locationLabel;
  PortComboBox* portList;
  QPushButton* writeButton;
  QPushButton* verifyButton;
  QProgressBar* progressBar;
  QLabel* percentLabel;
};

struct DeviceControls {
  explicit DeviceControls(DevicePage& page)
      : portList(Find<PortComboBox>(&page, "portList")),
        ssidEdit(Find<QLineEdit>(&page, "ssidEdit")),
        keyLabel(Find<QLabel>(&page, "keyLabel")),
        keyEdit(Find<QLineEdit>(&page, "keyEdit")),
        defaultsButton(Find<QPushButton>(&page, "defaultsButton")),
        rsGateRadio(Find<QRadioButton>(&page, "rsGateRadio")),
        pppRadio(Find<QRadioButton>(&page, "pppRadio")),
        frameStatic(Find<QFrame>(&page, "frameStatic")),
        verboseCheck(Find<QCheckBox>(&page, "verboseCheck")),
        setButton(Find<QPushButton>(&page, "setButton")) {}
  PortComboBox* portList;
  QLineEdit* ssidEdit;
  QLabel* keyLabel;
  QLineEdit* keyEdit;
  QPushButton* defaultsButton;
  QRadioButton* rsGateRadio;
  QRadioButton* pppRadio;
  QFrame* frameStatic;
  QCheckBox* verboseCheck;
  QPushButton* setButton;
};

// A path as the system writes it, from its POSIX form: "/fw/board.hex" here,
// "C:\fw\board.hex" on Windows (where "/fw" would be a switch on a command
// line, and the program shows the system's separators).
inline QString SystemPath(const QString& posix) {
#ifdef _WIN32
  return (posix.startsWith('/') ? QStringLiteral("C:") : QString()) +
         QDir::toNativeSeparators(posix);
#else
  return posix;
#endif
}

// The log pane's lines without their time stamps, and without the empty one
// after the last line break.
inline QStringList LogTexts(MainWindow& dialog) {
  QStringList lines = dialog.eventLog().toPlainText().split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (QString& line : lines)
    line = line.mid(10);  // "HH:MM:SS  "
  return lines;
}

}  // namespace corvane::testing
