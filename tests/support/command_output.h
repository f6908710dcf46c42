// The command's output as tests compare it: the arguments a test writes as
// one string, the printed lines without their time stamps, the last of them,
// and lines in their order.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

// The words of arguments, split at spaces.
inline std::vector<std::string> Words(const std::string& arguments) {
  std::vector<std::string> words;
  std::istringstream in(arguments);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// The output with each line's "HH:MM:SS  " stamp taken off: the time is not
// ours to check.
inline std::string WithoutStamps(const std::string& output) {
  std::string result;
  for (size_t from = 0; from < output.size();) {
    const size_t end = std::min(output.find('\n', from), output.size() - 1);
    std::string text = output.substr(from, end + 1 - from);
    from = end + 1;
    if (text.size() > 10 && text[2] == ':' && text[5] == ':' && text.compare(8, 2, "  ") == 0)
      text.erase(0, 10);
    result += text;
  }
  return result;
}

// The last line of a text that has any, without its line end and time stamp.
inline std::string LastLine(const std::string& text) {
  std::string line;
  std::istringstream lines(WithoutStamps(text));
  for (std::string next; std::getline(lines, next);)
    if (!next.empty()) line = next;
  return line;
}

// Whether the pieces of text come in it in this order.
inline bool InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

}  // namespace corvane::testing
