// Why a port would not open, in words a user can act on (Win32): the system's
// text and the remedy where there is one. The serial layer's own calls are in
// serial_win32.cpp.
#include <windows.h>

#include <string>

#include "serial/serial_port.h"
#include "serial/win32_text.h"

namespace corvane {

std::string PortErrorText(int code) {
  if (code == 0) return {};
  return SystemMessageText(static_cast<DWORD>(code));
}

std::string PortOpenFailureReason(const std::string& device, int code) {
  if (device.empty()) return "Порт не найден: его нет в списке портов";
  const std::string text = PortErrorText(code);
  std::string line = device + ": " + (text.empty() ? "ошибка " + std::to_string(code) : text);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return line + " Проверьте, что устройство подключено, и выберите порт из списка.";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return line + " Порт занят другой программой: закройте её и повторите.";
    case ERROR_BAD_DEVICE:
      return line + " Это не последовательный порт.";
    default:
      return line;
  }
}

}  // namespace corvane
