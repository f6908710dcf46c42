// The application object: the per-user settings profile, the recent-file list,
// the command line, and the main window run as a modal dialog.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

#include "ui/recent_file_list.h"
#include "ui/settings.h"

namespace corvane {

class MainWindow;

// The file a command line asks to open, if it asks for one: its first plain
// argument, provided no switch turns the command into something else (print,
// register, ...). Arguments are those after the program name.
std::optional<QString> CommandLineFile(const QStringList& arguments);

// True for a name whose last four characters are ".hex" in any case.
bool HasHexExtension(const QString& path);

// Installs Qt's own translations (file dialog, context menus) for the locale,
// or Russian, the program's own language, when Qt has none for it; from Qt's
// folder, or else from the copy built into the program (Windows). False when
// neither is there.
bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale);

class App {
 public:
  // Opens the profile and loads the recent-file list from it.
  App();
  // Saves the recent-file list, as it stands, to the profile.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up routine: takes the command line, runs the main window until it
  // ends, and returns false (the program then ends).
  bool InitInstance(const QStringList& arguments);

  // A ".hex" file named on the command line goes to Filename1 and first into
  // the recent-file list; anything else is ignored.
  void TakeCommandLine(const QStringList& arguments);

  // Picking a recent file: the firmware page shows it. Always succeeds.
  bool OpenDocumentFile(const QString& path);

  // Puts a file first in the recent-file list, if it is a file that can be
  // read: a path a run would refuse as unreadable is no file to come back to.
  void AddRecentFile(const QString& path);

  Settings& settings() { return settings_; }
  RecentFileList& recentFiles() { return recentFiles_; }

  MainWindow* mainWindow() const { return mainWindow_; }
  void SetMainWindow(MainWindow* window) { mainWindow_ = window; }

 private:
  Settings settings_;
  RecentFileList recentFiles_;
  MainWindow* mainWindow_ = nullptr;
};

}  // namespace corvane
