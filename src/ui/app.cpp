#include "ui/app.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/firmware_page.h"
#include "ui/main_window.h"

namespace corvane {

namespace {

#ifdef _WIN32
constexpr QChar kSwitchMarks[] = {u'-', u'/'};
#else
constexpr QChar kSwitchMarks[] = {u'-', u'-'};  // "/" starts a path here
#endif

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

bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale) {
  // Qt's own folder, then the Russian one built into the program where Qt comes
  // without its translations (the static Qt of the Windows build).
  const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                             QStringLiteral(":/corvane_prog/translations")};
  // The program speaks Russian; a dialog in a third language would read worse
  // than one in the program's own.
  const QLocale locales[] = {locale, QLocale(QLocale::Russian, QLocale::Russia)};
  auto* translator = new QTranslator(&application);
  for (const QLocale& wanted : locales) {
    for (const QString& folder : folders) {
      if (translator->load(wanted, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return QCoreApplication::installTranslator(translator);
    }
  }
  delete translator;
  return false;
}

App::App() {
  recentFiles_.Load(settings_.store());
}

App::~App() {
  recentFiles_.Save(settings_.store());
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
  settings_.Set(QStringLiteral("Config/Filename1"), *file);
  AddRecentFile(*file);
}

void App::AddRecentFile(const QString& path) {
  QFile file(path);
  if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) recentFiles_.Add(path);
}

bool App::OpenDocumentFile(const QString& path) {
  if (mainWindow_) mainWindow_->firmwarePage().SetFile(path);
  return true;
}

}  // namespace corvane
