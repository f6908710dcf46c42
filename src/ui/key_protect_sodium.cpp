/*
 * Seals a secret with libsodium's secretbox under a random key held in a per-user file, and opens
 * it again. Both directions get the key through LoadKey, but only sealing may create the file. The
 * stored text is a prefix followed by the Base64 of nonce, authentication tag and ciphertext, so
 * everything but the key travels with the value. The key is wiped from the local array as soon as
 * the box has been sealed or opened.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

#include "ui/key_protect.h"

namespace corvane {

namespace {

// Tells a sealed value from plain text and is cut off before decoding; changing it would make
// values already stored pass as plain secrets.
constexpr std::string_view kPrefix = "sbx1:";
constexpr const char* kKeyFileName = "corvane_prog.key";
using SecretKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Closes a descriptor on every path.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The owner, type and size are checked on the open descriptor, not on the path, so they hold for
// the very file that is read. A symbolic link as the last path component is refused, and so is a
// file of any other length than the key's.
bool ReadKeyFile(const std::filesystem::path& file, SecretKey& key) {
  FileDescriptor f{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      st.st_size != static_cast<off_t>(key.size()))
    return false;
  // A key readable by others is no longer a secret of this user only.
  if ((st.st_mode & 077) != 0 && ::fchmod(f.fd, 0600) != 0) return false;
  return ::read(f.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
}

// O_EXCL makes this fail when the file exists, so a key that sealed earlier values is never
// overwritten here.
bool CreateKeyFile(const std::filesystem::path& file, SecretKey& key) {
  FileDescriptor f{
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) return false;
  crypto_secretbox_keygen(key.data());
  bool written = ::write(f.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                 ::fsync(f.fd) == 0;
  // A partly written file would fail the size check in ReadKeyFile and also block every later
  // creation.
  if (!written) ::unlink(file.c_str());
  return written;
}

bool LoadKey(const std::filesystem::path& keyDir, bool create, SecretKey& key) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return false;
  const std::filesystem::path file = keyDir / kKeyFileName;
  if (ReadKeyFile(file, key)) return true;
  // When opening a value, a fresh key would be useless: it cannot open what another key sealed.
  if (!create) return false;
  std::error_code ec;
  // The error is not looked at, since without the folder CreateKeyFile fails anyway.
  std::filesystem::create_directories(keyDir, ec);
  // Another instance may have created it meanwhile; then take that one.
  return CreateKeyFile(file, key) || ReadKeyFile(file, key);
}

}  // namespace

bool IsProtectedSecret(const std::string& stored) {
  return stored.starts_with(kPrefix);
}

std::optional<std::string> ProtectSecret(const std::string& plain,
                                         const std::filesystem::path& keyDir) {
  SecretKey key{};
  if (!LoadKey(keyDir, true, key)) return std::nullopt;
  // Layout: nonce (24 bytes), tag (16), ciphertext as long as the text. An 8-character secret
  // gives 48 bytes, 64 Base64 characters and, with the prefix, 69 in all.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 plain.size());
  unsigned char* nonce = box.data();
  // A nonce must not repeat under one key, so each call draws a new one; sealing the same secret
  // twice gives different texts.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.data());
  sodium_memzero(key.data(), key.size());
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes a terminating null, which is cut off here.
  text.resize(text.find('\0'));
  return std::string(kPrefix) + text;
}

std::optional<std::string> UnprotectSecret(const std::string& stored,
                                           const std::filesystem::path& keyDir) {
  if (!IsProtectedSecret(stored)) return stored;
  const std::string_view text = std::string_view(stored).substr(kPrefix.size());
  // Decoded Base64 is shorter than its text, so the text's length is room enough; boxSize then
  // tells how much is really used.
  std::vector<unsigned char> box(text.size());
  size_t boxSize = 0;
  // The minimum length also guards the subtractions below, which would wrap around on a shorter
  // box.
  if (sodium_init() < 0 ||
      sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &boxSize,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::nullopt;
  SecretKey key{};
  if (!LoadKey(keyDir, false, key)) return std::nullopt;
  const unsigned char* nonce = box.data();
  // For the 48-byte box of an 8-character secret this is 24, and taking off the tag leaves 8.
  const size_t sealedSize = boxSize - crypto_secretbox_NONCEBYTES;
  std::string plain(sealedSize - crypto_secretbox_MACBYTES, '\0');
  int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                          nonce + crypto_secretbox_NONCEBYTES, sealedSize, nonce,
                                          key.data());
  sodium_memzero(key.data(), key.size());
  // Opening fails when the key is a different one or when any byte of the nonce, tag or ciphertext
  // was changed.
  if (opened != 0) return std::nullopt;
  return plain;
}

}  // namespace corvane
