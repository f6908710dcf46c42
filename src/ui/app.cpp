#include "ui/app.h"

#include <QFileInfo>

#include "ui/firmware_page.h"
#include "ui/key_protect.h"
#include "ui/main_window.h"

namespace corvane {

namespace {

#ifdef _WIN32
constexpr QSettings::Format kProfileFormat = QSettings::NativeFormat;
constexpr QChar kSwitchMarks[] = {u'-', u'/'};
#else
constexpr QSettings::Format kProfileFormat = QSettings::IniFormat;
constexpr QChar kSwitchMarks[] = {u'-', u'-'};  // "/" starts a path here
#endif

const char kDeliveredConfig[] = ":/corvane_prog/defaults.ini";

bool IsSwitch(const QString& argument) {
  return !argument.isEmpty() && (argument[0] == kSwitchMarks[0] || argument[0] == kSwitchMarks[1]);
}

// Switches that turn the command into something other than opening a file.
bool SwitchChangesCommand(const QString& argument) {
  static const QStringList kCommands = {"p",           "pt",        "dde",       "automation",
                                        "embedding",   "register",  "regserver", "unregister",
                                        "unregserver", "nonotsign", "dynamic"};
  QString name = argument.mid(1);
  while (name.startsWith(kSwitchMarks[0]) || name.startsWith(kSwitchMarks[1]))
    name.remove(0, 1);
  return kCommands.contains(name, Qt::CaseInsensitive);
}

}  // namespace

std::optional<QString> CommandLineFile(const QStringList& arguments) {
  std::optional<QString> file;
  for (const QString& argument : arguments) {
    if (IsSwitch(argument)) {
      if (SwitchChangesCommand(argument)) return std::nullopt;
    } else if (!file) {
      file = argument;
    }
  }
  return file;
}

bool HasHexExtension(const QString& path) {
  return path.right(4).compare(QStringLiteral(".hex"), Qt::CaseInsensitive) == 0;
}

App::App()
    : profile_(std::make_unique<QSettings>(kProfileFormat, QSettings::UserScope,
                                           QStringLiteral("Corvane Programmer"),
                                           QStringLiteral("corvane_prog"))) {
  recentFiles_.Load(*profile_);
}

App::~App() {
  recentFiles_.Save(*profile_);
  profile_->sync();
}

bool App::InitInstance(const QStringList& arguments) {
  TakeCommandLine(arguments);
  {
    MainWindow dialog(*this);
    SetMainWindow(&dialog);
    dialog.exec();
    SetMainWindow(nullptr);
  }
  return false;
}

void App::TakeCommandLine(const QStringList& arguments) {
  std::optional<QString> file = CommandLineFile(arguments);
  if (!file || !HasHexExtension(*file)) return;
  WriteProfileString(QStringLiteral("Config"), QStringLiteral("Filename1"), *file);
  AddToRecentFileList(*file);
}

bool App::OpenDocumentFile(const QString& path) {
  if (mainWindow_) mainWindow_->firmwarePage().SetFile(path);
  return true;
}

int App::GetProfileInt(const QString& section, const QString& entry, int defaultValue) {
  QVariant value = profile_->value(section + '/' + entry);
  bool ok = false;
  int number = value.toInt(&ok);
  return value.isValid() && ok ? number : defaultValue;
}

QString App::GetProfileString(const QString& section, const QString& entry,
                              const QString& defaultValue) {
  QVariant value = profile_->value(section + '/' + entry);
  return value.isValid() ? value.toString() : defaultValue;
}

void App::WriteProfileInt(const QString& section, const QString& entry, int value) {
  profile_->setValue(section + '/' + entry, value);
}

void App::WriteProfileString(const QString& section, const QString& entry, const QString& value) {
  profile_->setValue(section + '/' + entry, value);
  profile_->sync();
}

QString App::GetProfileSecret(const QString& section, const QString& entry) {
  const std::string stored = GetProfileString(section, entry).toStdString();
  return QString::fromStdString(UnprotectSecret(stored, ProfileFolder()));
}

void App::WriteProfileSecret(const QString& section, const QString& entry, const QString& secret) {
  if (secret.isEmpty()) {
    WriteProfileString(section, entry, {});
    return;
  }
  // Without its protection the key is not stored at all: the stored one stays.
  if (std::optional<std::string> sealed = ProtectSecret(secret.toStdString(), ProfileFolder()))
    WriteProfileString(section, entry, QString::fromStdString(*sealed));
}

QString App::GetConfiguredString(const QString& entry) {
  const QString key = QStringLiteral("Config/") + entry;
  if (profile_->contains(key)) return GetProfileSecret(QStringLiteral("Config"), entry);
  QSettings delivered(QString::fromLatin1(kDeliveredConfig), QSettings::IniFormat);
  return delivered.value(key).toString();
}

void App::AddToRecentFileList(const QString& path) {
  recentFiles_.Add(path);
}

std::filesystem::path App::ProfileFolder() const {
  return std::filesystem::path(QFileInfo(profile_->fileName()).absolutePath().toStdString());
}

}  // namespace corvane
