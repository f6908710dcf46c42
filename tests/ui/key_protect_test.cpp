// The stored form of the Wi-Fi key, on each platform's protection (DPAPI on
// Windows, libsodium elsewhere).
#include "ui/key_protect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace corvane {
namespace {

TEST(KeyProtect, StoredFormHidesTheKeyAndGivesItBack) {
  const testing::TempDir keys("corvane-keys");
  for (const std::string plain : {"s3cret-key", "ключ сети", ""}) {
    SCOPED_TRACE(plain);
    const std::optional<std::string> stored = ProtectSecret(plain, keys.path());
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(IsProtectedSecret(*stored));
    // The empty key is left out because find("") returns 0 on every string, so the check would
    // fail however the key is stored.
    if (!plain.empty()) {
      EXPECT_EQ(stored->find(plain), std::string::npos);
    }
    EXPECT_EQ(UnprotectSecret(*stored, keys.path()), std::optional<std::string>(plain));
  }
}

TEST(KeyProtect, PlainValueIsTheKeyAndDamageGivesNothing) {
  const testing::TempDir keys("corvane-keys");
  EXPECT_FALSE(IsProtectedSecret("typed-by-hand"));
  // A value that is not in the protected form comes back unchanged.
  EXPECT_EQ(UnprotectSecret("typed-by-hand", keys.path()),
            std::optional<std::string>("typed-by-hand"));

  // A failed ProtectSecret becomes an empty string here, so the assertion stops the case before
  // size() - 6 could wrap around.
  std::string stored = ProtectSecret("s3cret-key", keys.path()).value_or("");
  ASSERT_FALSE(stored.empty());
  // Swapping to B when the character is A, and to A otherwise, changes it in every case.
  stored[stored.size() - 6] = stored[stored.size() - 6] == 'A' ? 'B' : 'A';
  EXPECT_EQ(UnprotectSecret(stored, keys.path()), std::nullopt);
}

}  // namespace
}  // namespace corvane
