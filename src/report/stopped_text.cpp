#include "report/stopped_text.h"

namespace corvane {

std::string ProgramStoppedText(bool verifyOnly, bool boardChanged) {
  if (verifyOnly) return "Проверка прервана. Память платы не изменялась.";
  if (!boardChanged) return "Запись прервана до стирания. Память платы не изменялась.";
  return "Запись прервана. Память платы может быть стёрта или записана наполовину: "
         "запишите файл снова.";
}

std::string ConfigStoppedText() {
  return "Настройка прервана. Часть настроек могла уже дойти до платы: запустите настройку "
         "снова.";
}

}  // namespace corvane
