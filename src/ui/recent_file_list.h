// The list of recently used firmware files behind the "Последние файлы" menu:
// four entries, newest first, kept in the profile group "Recent File List" as
// File1 ... File4.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace corvane {

class RecentFileList {
 public:
  static constexpr int kSize = 4;
  static constexpr int kMenuChars = 30;  // longest path a menu entry shows

  // Puts a path first; a path already listed (SamePath) moves up instead of
  // doubling, written as it comes now.
  // An empty path names no file and is not listed.
  void Add(const QString& path);
  const QStringList& entries() const { return entries_; }

  void Load(QSettings& profile);
  void Save(QSettings& profile) const;

  // The text of entry index (0-based) in the menu: "&1 /.../fw/board.hex".
  QString MenuText(int index) const;

 private:
  QStringList entries_;
};

// True when two paths name the same file as the system sees names: exactly
// equal on POSIX systems; on Windows without regard to case, '/' the same as '\'.
bool SamePath(const QString& a, const QString& b);

// Index of the last folder separator of a path ('/'; on Windows '\\' too), or -1.
int LastPathSeparator(const QString& path);

// Shortens a path to at most maxChars by replacing leading folders with "...",
// keeping the root and the file name; a name that alone does not fit is shown
// without its folders.
QString AbbreviatePath(const QString& path, int maxChars);

}  // namespace corvane
