// The application object: the per-user settings profile, the recent-file list,
// the command line, and the main window run as a modal dialog.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>

#include "ui/recent_file_list.h"

namespace corvane {

class MainWindow;

// The file a command line asks to open, if it asks for one: its first plain
// argument, provided no switch turns the command into something else (print,
// register, ...). Arguments are those after the program name.
std::optional<QString> CommandLineFile(const QStringList& arguments);

// True for a name whose last four characters are ".hex" in any case.
bool HasHexExtension(const QString& path);

class App {
 public:
  // Opens the profile: organisation "Corvane Programmer", application
  // "corvane_prog" (the registry on Windows, an INI file elsewhere).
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

  int GetProfileInt(const QString& section, const QString& entry, int defaultValue);
  QString GetProfileString(const QString& section, const QString& entry,
                           const QString& defaultValue = {});
  void WriteProfileInt(const QString& section, const QString& entry, int value);
  void WriteProfileString(const QString& section, const QString& entry, const QString& value);

  // The Wi-Fi key of "Config/Key", kept in its protected form.
  QString GetProfileSecret(const QString& section, const QString& entry);
  void WriteProfileSecret(const QString& section, const QString& entry, const QString& secret);

  // A value of the delivered configuration, unless the profile holds its own.
  QString GetConfiguredString(const QString& entry);

  void AddToRecentFileList(const QString& path);
  RecentFileList& recentFiles() { return recentFiles_; }

  QSettings& profile() { return *profile_; }
  // The folder of the profile, where the per-user key of secrets lives too.
  std::filesystem::path ProfileFolder() const;

  MainWindow* mainWindow() const { return mainWindow_; }
  void SetMainWindow(MainWindow* window) { mainWindow_ = window; }

 private:
  std::unique_ptr<QSettings> profile_;
  RecentFileList recentFiles_;
  MainWindow* mainWindow_ = nullptr;
};

}  // namespace corvane
