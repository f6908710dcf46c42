#include "serial/modem_lines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace corvane {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<uint32_t> Number(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One step, "dtr=1" or "rts=0:100".
std::optional<ModemLineStep> ParseStep(std::string_view text, std::string& error) {
  const std::string step = Lower(text);
  const size_t equals = step.find('=');
  const size_t colon = step.find(':');
  if (equals == std::string::npos || (colon != std::string::npos && colon < equals)) {
    error = "шаг «" + std::string(text) + "» не вида ЛИНИЯ=0|1[:МС]";
    return std::nullopt;
  }
  ModemLineStep parsed;
  const std::string line = step.substr(0, equals);
  if (line == "dtr") {
    parsed.line = ModemLine::Dtr;
  } else if (line == "rts") {
    parsed.line = ModemLine::Rts;
  } else {
    error = "линия «" + std::string(text.substr(0, equals)) + "»: есть только dtr и rts";
    return std::nullopt;
  }
  const std::string level = step.substr(equals + 1, colon - std::min(colon, equals + 1));
  if (level != "0" && level != "1") {
    error = "уровень в шаге «" + std::string(text) + "»: 1 (включена) или 0 (выключена)";
    return std::nullopt;
  }
  parsed.on = level == "1";
  if (colon != std::string::npos) {
    const std::optional<uint32_t> pause = Number(std::string_view(step).substr(colon + 1));
    if (!pause || *pause > kMaxModemLinePauseMs) {
      error = "пауза в шаге «" + std::string(text) + "»: от 0 до " +
              std::to_string(kMaxModemLinePauseMs) + " мс";
      return std::nullopt;
    }
    parsed.pauseMs = *pause;
  }
  return parsed;
}

std::optional<ModemLineSequence> ParseSteps(std::string_view text, std::string& error) {
  ModemLineSequence sequence;
  for (size_t from = 0; from <= text.size();) {
    const size_t comma = std::min(text.find(',', from), text.size());
    const std::optional<ModemLineStep> step = ParseStep(text.substr(from, comma - from), error);
    if (!step) return std::nullopt;
    if (sequence.steps.size() == kMaxModemLineSteps) {
      error = "больше " + std::to_string(kMaxModemLineSteps) + " шагов";
      return std::nullopt;
    }
    sequence.steps.push_back(*step);
    from = comma + 1;
  }
  return sequence;
}

}  // namespace

std::optional<ModemLineSequence> ParseModemLines(std::string_view text, bool leaving,
                                                 std::string& error) {
  const std::string name = Lower(text);
  for (const ModemLineWiring& wiring : kModemLineWirings) {
    if (name != wiring.name) continue;
    std::optional<ModemLineSequence> sequence =
        ParseSteps(leaving ? wiring.leave : wiring.enter, error);
    if (sequence) sequence->name = wiring.name;
    return sequence;
  }
  // Steps always hold '='; anything else was meant as a name.
  if (name.find('=') == std::string::npos) {
    error = "нет схемы «" + std::string(text) + "»";
    return std::nullopt;
  }
  return ParseSteps(text, error);
}

std::string ModemLinesText(const ModemLineSequence& sequence) {
  std::string text;
  for (const ModemLineStep& step : sequence.steps) {
    if (!text.empty()) text += ',';
    text += step.line == ModemLine::Dtr ? "dtr=" : "rts=";
    text += step.on ? '1' : '0';
    if (step.pauseMs == 0) continue;
    text += ':';
    text += std::to_string(step.pauseMs);
  }
  return text;
}

bool PlayModemLines(SerialPort& port, const ModemLineSequence& sequence) {
  for (const ModemLineStep& step : sequence.steps) {
    if (!port.SetModemLine(step.line, step.on)) return false;
    if (step.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
  }
  return true;
}

}  // namespace corvane
