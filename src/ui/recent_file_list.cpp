#include "ui/recent_file_list.h"

namespace corvane {

namespace {

const char kSection[] = "Recent File List";

#ifdef _WIN32
constexpr bool kBackslashIsSeparator = true;
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr bool kBackslashIsSeparator = false;
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

bool IsSeparator(QChar c) {
  return c == '/' || (kBackslashIsSeparator && c == '\\');
}

int NextSeparator(const QString& path, int from) {
  for (int i = from; i < int(path.size()); ++i)
    if (IsSeparator(path[i])) return i;
  return -1;
}

// "/" on POSIX; "C:\" or "\\server\share\" on Windows.
int RootLength(const QString& path) {
  if (path.startsWith('/') && !kBackslashIsSeparator) return 1;
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    int server = NextSeparator(path, 2);
    int share = server < 0 ? -1 : NextSeparator(path, server + 1);
    return share < 0 ? 0 : share + 1;
  }
  return IsSeparator(path.isEmpty() ? QChar() : path[0]) ? 1 : 0;
}

}  // namespace

int LastPathSeparator(const QString& path) {
  for (int i = int(path.size()) - 1; i >= 0; --i)
    if (IsSeparator(path[i])) return i;
  return -1;
}

bool SamePath(const QString& a, const QString& b) {
  if (!kBackslashIsSeparator) return a == b;
  // "C:/fw/a.hex" and "c:\FW\A.HEX" name one file on Windows.
  QString left = a, right = b;
  left.replace('/', '\\');
  right.replace('/', '\\');
  return left.compare(right, kPathCase) == 0;
}

void RecentFileList::Add(const QString& path) {
  if (path.isEmpty()) return;
  for (int i = 0; i < entries_.size(); ++i) {
    if (SamePath(entries_[i], path)) {
      entries_.removeAt(i);
      break;
    }
  }
  entries_.prepend(path);
  while (entries_.size() > kSize)
    entries_.removeLast();
}

void RecentFileList::Load(QSettings& profile) {
  entries_.clear();
  profile.beginGroup(kSection);
  for (int i = 1; i <= kSize; ++i) {
    QString path = profile.value(QStringLiteral("File%1").arg(i)).toString();
    if (!path.isEmpty()) entries_.append(path);
  }
  profile.endGroup();
}

void RecentFileList::Save(QSettings& profile) const {
  profile.beginGroup(kSection);
  for (int i = 1; i <= kSize; ++i) {
    QString key = QStringLiteral("File%1").arg(i);
    if (i <= entries_.size())
      profile.setValue(key, entries_[i - 1]);
    else
      profile.remove(key);
  }
  profile.endGroup();
}

QString RecentFileList::MenuText(int index) const {
  QString shown = AbbreviatePath(entries_.value(index), kMenuChars);
  shown.replace('&', QStringLiteral("&&"));  // a literal '&' is no mnemonic
  return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

QString AbbreviatePath(const QString& path, int maxChars) {
  if (path.size() <= maxChars) return path;
  const QString name = path.mid(LastPathSeparator(path) + 1);
  const int root = RootLength(path);
  if (root + 4 + name.size() > maxChars) return name;  // root + "..." + separator + name
  // Drop leading folders until root + "..." + the rest fits; the rest always
  // starts at a separator, and the name alone is known to fit.
  int rest = root;
  while (root + 3 + (path.size() - rest) > maxChars) {
    int next = NextSeparator(path, rest + 1);
    if (next < 0) break;
    rest = next;
  }
  return path.left(root) + QStringLiteral("...") + path.mid(rest);
}

}  // namespace corvane
