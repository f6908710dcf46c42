#include "cli/firmware_file.h"

#include <CLI/CLI.hpp>

namespace corvane::cli {

Result<std::optional<uint32_t>> ParseHexAddress(const std::string& text,
                                                const std::string& refusal) {
  if (text.empty()) return std::optional<uint32_t>();
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return Refusal{refusal + text};
  return std::optional<uint32_t>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
}

void AddBinaryAddressOption(CLI::App& app, std::string& address) {
  app.add_option("--address", address,
                 "Файл — двоичный образ (.bin), а не Intel HEX: адрес его первого байта "
                 "(шестнадцатеричный, например 0x08000000); только для STM32");
}

Result<std::optional<uint32_t>> ParseBinaryAddress(const std::string& text) {
  return ParseHexAddress(text, "Неверный адрес двоичного файла: ");
}

}  // namespace corvane::cli
