// The command's serial trace (-v): every byte the run sends and receives, with
// a time stamp, in hex and as printable text, so that a failure with a real
// board can be diagnosed from the output alone; and each change of the modem
// lines DTR and RTS, with its time. Bytes that pass one after the
// other in one direction share a line (up to 16), stamped when the first came.
// With several boards at once, each trace line comes with its port in front
// ("COM4 │ ..."), as the boards' other lines do.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace corvane::cli {

class BoardConsole;

class SerialTrace : public PortTrace {
 public:
  explicit SerialTrace(std::FILE* out = stderr);
  ~SerialTrace() override { Flush(); }

  // Bytes that must never show: wherever they pass, in either direction, they
  // are printed as "**". Bytes that may be the start of the secret are held
  // back until the rest shows it is not (or Flush). Once the secret was sent,
  // the received bytes that follow as its first bytes did are its echo, masked
  // however little of it comes back.
  // One of several boards run at once: every line goes out through console,
  // prefix in front.
  void Share(BoardConsole* console, std::string prefix) {
    console_ = console;
    prefix_ = std::move(prefix);
  }

  // The secret's forms (as sent first, then as the board might also say it);
  // empty forms are left out.
  void SetSecret(std::vector<std::string> forms) {
    std::erase_if(forms, [](const std::string& form) { return form.empty(); });
    secrets_ = std::move(forms);
    echoing_ = false;
  }

  void Traffic(bool sent, const uint8_t* bytes, size_t count) override;
  // A line of its own, in order with the bytes: "12:00:00.100 ~~ DTR=1 (включена)".
  void LineSet(ModemLine line, bool on) override;
  // Prints what is held, but for a possible start of the secret.
  void Release();
  // Prints everything held, masking a secret's start as if the rest followed.
  void Flush();

 private:
  struct Pending {
    std::string bytes;
    std::string masked;  // '1' where the byte is part of the secret
    std::string stamp;   // when the first of the bytes came
  };
  // Prints the first count bytes: whole lines only unless all.
  void Emit(bool sent, size_t count, bool all);
  // How many bytes at the end may be the start of the secret.
  size_t Held(const Pending& pending) const;
  // One whole line, without its end.
  void Put(const std::string& line);

  std::FILE* out_;
  BoardConsole* console_ = nullptr;
  std::string prefix_;
  std::vector<std::string> secrets_;  // the first is the one sent
  Pending pending_[2];                // received, sent
  size_t echoed_ = 0;                 // bytes of the secret echoed so far, while echoing_
  bool echoing_ = false;
};

}  // namespace corvane::cli
