// The per-user settings profile: the registry on Windows, an INI file elsewhere,
// under the application's organisation and name ("Corvane Programmer" /
// "corvane_prog"). Keys are "Section/Name", as QSettings has them
// ("Config/FirmwarePort").
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <filesystem>
#include <optional>

namespace corvane {

class Settings {
 public:
  Settings();
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  QSettings& store() { return store_; }

  // The stored integer, or fallback when the value is absent or no number.
  int Int(const QString& key, int fallback) const;
  QString String(const QString& key) const;
  // Written to the profile at once.
  void Set(const QString& key, const QVariant& value);

  // The Wi-Fi key behind a stored value: a value not in the protected form is
  // taken as the key itself; nothing when a protected value cannot be opened
  // (the per-user key file is missing or unreadable, or the value is damaged).
  std::optional<QString> Secret(const QString& key) const;
  // Stores the secret protected; without its protection nothing is stored and
  // the old value stays. An empty secret clears the value.
  void SetSecret(const QString& key, const QString& secret);

  // A value of the delivered configuration ("Config/DefaultNss"), unless the
  // profile holds its own.
  QString Configured(const QString& key) const;

  // The folder of the profile, where the per-user key of secrets lives too.
  std::filesystem::path Folder() const;

 private:
  mutable QSettings store_;
};

}  // namespace corvane
