// Keeps the Wi-Fi key out of the profile in the clear: it is stored in a form
// that only the current user can turn back into the key. key_protect_sodium.cpp
// seals it with a random per-user key kept in the config folder (mode 0600);
// a Windows build would use DPAPI for the current user instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The protected form of a secret, as text fit for the profile; nothing when it
// could not be protected (then nothing should be stored). keyDir is the folder
// of the per-user key, created on first use.
std::optional<std::string> ProtectSecret(const std::string& plain,
                                         const std::filesystem::path& keyDir);

// The secret behind a stored value. A value not in the protected form is taken
// as the secret itself (a key entered in the profile by hand); a protected value
// that cannot be opened (the per-user key is missing or unreadable, another
// user's value, a damaged one) gives nothing, so that the caller can keep it.
std::optional<std::string> UnprotectSecret(const std::string& stored,
                                           const std::filesystem::path& keyDir);

// True when a stored value is in the protected form.
bool IsProtectedSecret(const std::string& stored);

}  // namespace corvane
