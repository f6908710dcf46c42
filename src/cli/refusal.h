// How the command refuses: a step that may refuse returns a Result, either its
// value or the Refusal, and the command ends with Refuse. The shape follows
// C++23's std::expected, which the compilers we build with do not give under
// C++20.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <variant>

namespace corvane::cli {

// How the system says a port is not there, and where the user finds the ports
// that are.
inline constexpr const char* kPortNotFound = "Порт не найден";
inline constexpr const char* kSeePortList =
    "Какие порты есть, покажет команда corvane ports";

// Why the command will not go on, in the user's words, and the exit status it
// ends with: 2 for a usage error, 1 when the port named cannot be used (as a
// run that fails to open it ends), 128 + a signal that ended a prompt.
struct Refusal {
  std::string message;
  int status = 2;
};

// A value, or why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  Result(Refusal refusal) : value_(std::in_place_index<1>, std::move(refusal)) {}

  bool has_value() const { return value_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(value_); }
  const T& operator*() const { return std::get<0>(value_); }
  T* operator->() { return &std::get<0>(value_); }
  const T* operator->() const { return &std::get<0>(value_); }
  const Refusal& error() const { return std::get<1>(value_); }

 private:
  std::variant<T, Refusal> value_;
};

// Prints the refusal's message on standard error and returns its exit status.
inline int Refuse(const Refusal& refusal) {
  std::fprintf(stderr, "%s\n", refusal.message.c_str());
  return refusal.status;
}

}  // namespace corvane::cli
