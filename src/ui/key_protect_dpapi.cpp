// The Wi-Fi key sealed with DPAPI for the current user: Windows keeps the
// user's key, so keyDir is not used here.
#include <windows.h>

#include <wincrypt.h>

#include <string_view>
#include <vector>

#include "ui/key_protect.h"

namespace corvane {
namespace {

constexpr std::string_view kPrefix = "dpapi1:";

// Frees what DPAPI allocated for a blob, on every path.
struct LocalBlob {
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      // After CryptUnprotectData the buffer holds the secret in the clear, so it is wiped before
      // the memory goes back; wiping after LocalFree would touch freed memory.
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

// Makes a view, not a copy: the bytes must outlive the blob. The const_cast is there because
// DATA_BLOB has only a non-const pointer, while the input blob is merely read.
DATA_BLOB BlobOf(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// Asks for the length first, then encodes. The first length counts the terminating null and the
// second does not, so the last resize drops it: 3 bytes need 5 characters at first and leave a
// text of 4.
std::string Base64(const BYTE* data, DWORD size) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &length) || length == 0) return {};
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(data, size, flags, text.data(), &length)) return {};
  text.resize(length);
  return text;
}

// Two calls as in Base64: the first validates the text and gives the decoded size, the second
// fills the buffer.
bool FromBase64(std::string_view text, std::vector<BYTE>& bytes) {
  DWORD length = 0;
  const DWORD size = static_cast<DWORD>(text.size());
  if (!CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64, nullptr, &length, nullptr,
                            nullptr))
    return false;
  bytes.resize(length);
  return CryptStringToBinaryA(text.data(), size, CRYPT_STRING_BASE64, bytes.data(), &length,
                              nullptr, nullptr) != FALSE;
}

}  // namespace

bool IsProtectedSecret(const std::string& stored) {
  return stored.starts_with(kPrefix);
}

std::optional<std::string> ProtectSecret(const std::string& plain, const std::filesystem::path&) {
  DATA_BLOB in = BlobOf(plain);
  LocalBlob out;
  // With prompts forbidden, the call fails instead of showing a window, and the caller gets
  // nothing to store.
  if (!CryptProtectData(&in, L"corvane_prog", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out.blob))
    return std::nullopt;
  const std::string text = Base64(out.blob.pbData, out.blob.cbData);
  // Base64 reports failure as an empty text; for a non-empty blob that must not pass as a bare
  // prefix.
  if (text.empty() && out.blob.cbData != 0) return std::nullopt;
  return std::string(kPrefix) + text;
}

std::optional<std::string> UnprotectSecret(const std::string& stored,
                                           const std::filesystem::path&) {
  if (!IsProtectedSecret(stored)) return stored;
  std::vector<BYTE> sealed;
  if (!FromBase64(std::string_view(stored).substr(kPrefix.size()), sealed)) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob))
    return std::nullopt;
  // The explicit length keeps zero bytes inside the secret; the copy is made before out wipes its
  // buffer.
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace corvane
