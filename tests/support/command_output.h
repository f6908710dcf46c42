// The command's output as tests compare it: the arguments a test writes as
// one string, and the printed lines without their time stamps.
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

}  // namespace corvane::testing
