// The firmware file a command takes: Intel HEX, or a raw binary with the
// address of its first byte (--address), read alike by info, write and verify.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/refusal.h"

namespace CLI {
class App;
}

namespace corvane::cli {

inline constexpr const char* kFirmwareFileHelp =
    "Файл Intel HEX или, с --address, двоичный файл (.bin) для STM32";

// "0x08000000" or "08000000": a hexadecimal address of up to 8 digits; none
// when text is empty; otherwise a usage error of refusal + text.
Result<std::optional<uint32_t>> ParseHexAddress(const std::string& text,
                                                const std::string& refusal);

// --address A: the file is a raw binary whose first byte goes to A.
void AddBinaryAddressOption(CLI::App& app, std::string& address);
Result<std::optional<uint32_t>> ParseBinaryAddress(const std::string& text);

}  // namespace corvane::cli
