#include "report/system_error_text.h"

#include <cerrno>

namespace corvane {
namespace {

struct ErrorWords {
  int64_t code;
  const char* text;
};

// The reasons a port, a file or a key file fails for on a technician's desk,
// worded as the system's Russian texts word them.
constexpr ErrorWords kErrnoWords[] = {
    {EPERM, "Операция не позволена"},
    {ENOENT, "Нет такого файла или каталога"},
    {EINTR, "Прерван системный вызов"},
    {EIO, "Ошибка ввода/вывода"},
    {ENXIO, "Нет такого устройства или адреса"},
    {EBADF, "Неверный дескриптор файла"},
    {EAGAIN, "Ресурс временно недоступен"},
    {ENOMEM, "Недостаточно памяти"},
    {EACCES, "Отказано в доступе"},
    {EBUSY, "Устройство или ресурс занято"},
    {EEXIST, "Файл существует"},
    {ENODEV, "Нет такого устройства"},
    {ENOTDIR, "Это не каталог"},
    {EISDIR, "Это каталог"},
    {EINVAL, "Недопустимый аргумент"},
    {ENFILE, "Слишком много открытых файлов в системе"},
    {EMFILE, "Слишком много открытых файлов"},
    {ENOTTY, "Неподходящий ioctl для устройства"},
    {ENOSPC, "На устройстве не осталось свободного места"},
    {EROFS, "Файловая система доступна только для чтения"},
    {EPIPE, "Обрыв канала"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
};

// The Win32 codes of the same situations, worded as Windows' Russian edition
// words them.
constexpr ErrorWords kWin32Words[] = {
    {2, "Не удается найти указанный файл."},
    {3, "Системе не удается найти указанный путь."},
    {5, "Отказано в доступе."},
    {6, "Неверный дескриптор."},
    {8, "Недостаточно памяти для обработки команды."},
    {22, "Устройство не опознает команду."},
    {31, "Присоединенное к системе устройство не работает."},
    {32, "Процесс не может получить доступ к файлу, так как этот файл занят другим процессом."},
    {87, "Параметр задан неверно."},
    {121, "Превышен таймаут семафора."},
    {995,
     "Операция ввода/вывода была прервана из-за завершения потока команд или по запросу "
     "приложения."},
    {1167, "Устройство не подключено."},
};

template <size_t N>
const char* Find(const ErrorWords (&table)[N], int64_t code) {
  for (const ErrorWords& words : table)
    if (words.code == code) return words.text;
  return nullptr;
}

}  // namespace

const char* RussianErrnoText(int code) {
  return Find(kErrnoWords, code);
}

const char* RussianWin32ErrorText(uint32_t code) {
  return Find(kWin32Words, code);
}

bool HasCyrillic(const std::string& text) {
  // U+0400 to U+04FF: a lead byte 0xD0 to 0xD3 in UTF-8.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xD0 && byte <= 0xD3) return true;
  }
  return false;
}

std::string ErrnoText(int code) {
  const std::string system = SystemErrnoText(code);
  if (HasCyrillic(system)) return system;
  if (const char* own = RussianErrnoText(code)) return own;
  return "системная ошибка " + std::to_string(code) + (system.empty() ? "" : " (" + system + ")");
}

std::string ErrorCodeText(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  if (condition.category() == std::generic_category()) return ErrnoText(condition.value());
  return error.message();
}

}  // namespace corvane
