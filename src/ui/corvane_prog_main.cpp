// corvane_prog: the desktop program.
#include <QApplication>

#include <cstdio>

#include "ui/app.h"
#include "ui/display_check.h"

int main(int argc, char* argv[]) {
  // Checked first, because constructing QApplication without a usable display ends the process.
  if (!corvane::DisplayAvailable(argc, argv)) {
    std::fputs(corvane::NoDisplayText(), stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvane Programmer"));
  QApplication::setApplicationName(QStringLiteral("corvane_prog"));
  corvane::InstallQtTranslations(application, QLocale::system());
  corvane::App app;
  // Drops the program name. The call returns once the main window has closed, and its false result
  // is the normal end.
  app.InitInstance(QApplication::arguments().mid(1));
  return 0;
}
