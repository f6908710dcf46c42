// corvane_prog: the desktop program.
#include <QApplication>

#include "ui/app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Corvane Programmer"));
  QApplication::setApplicationName(QStringLiteral("corvane_prog"));
  corvane::InstallQtTranslations(application, QLocale::system());
  corvane::App app;
  app.InitInstance(QApplication::arguments().mid(1));
  return 0;
}
