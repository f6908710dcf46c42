#include "ui/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "ui/key_protect.h"

namespace corvane {

namespace {

#ifdef _WIN32
constexpr QSettings::Format kProfileFormat = QSettings::NativeFormat;
#else
constexpr QSettings::Format kProfileFormat = QSettings::IniFormat;
#endif

const char kDeliveredConfig[] = ":/corvane_prog/defaults.ini";

}  // namespace

// The names are the application's ("Corvane Programmer", "corvane_prog", set by
// main()), so that a test can keep a profile of its own where the profile is
// the registry.
Settings::Settings()
    : store_(kProfileFormat, QSettings::UserScope, QCoreApplication::organizationName(),
             QCoreApplication::applicationName()) {}

Settings::~Settings() {
  store_.sync();
}

int Settings::Int(const QString& key, int fallback) const {
  const QVariant value = store_.value(key);
  bool ok = false;
  const int number = value.toInt(&ok);
  return value.isValid() && ok ? number : fallback;
}

QString Settings::String(const QString& key) const {
  return store_.value(key).toString();
}

void Settings::Set(const QString& key, const QVariant& value) {
  store_.setValue(key, value);
  store_.sync();
}

std::optional<QString> Settings::Secret(const QString& key) const {
  const std::optional<std::string> secret = UnprotectSecret(String(key).toStdString(), Folder());
  if (!secret) return std::nullopt;
  return QString::fromStdString(*secret);
}

void Settings::SetSecret(const QString& key, const QString& secret) {
  if (secret.isEmpty()) {
    Set(key, QString());
    return;
  }
  if (std::optional<std::string> sealed = ProtectSecret(secret.toStdString(), Folder()))
    Set(key, QString::fromStdString(*sealed));
}

QString Settings::Configured(const QString& key) const {
  if (store_.contains(key)) return Secret(key).value_or(QString());
  const QSettings delivered(QString::fromLatin1(kDeliveredConfig), QSettings::IniFormat);
  return delivered.value(key).toString();
}

std::filesystem::path Settings::Folder() const {
  return std::filesystem::path(QFileInfo(store_.fileName()).absolutePath().toStdString());
}

}  // namespace corvane
