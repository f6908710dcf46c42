// A number with its noun in the form Russian grammar gives it: "1 байт",
// "3 байта", "12 байт", "21 страница". Every count the programs print goes
// through here, so that none of them reads "3072 байт".
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// The three forms a counted noun takes after a number in the nominative (and
// the accusative of inanimate nouns): after 1, 21, 101; after 2-4, 22-24; and
// after 0, 5-20, 25-30, 111-114.
struct CountedNoun {
  const char* one;
  const char* few;
  const char* many;
};

inline constexpr CountedNoun kBytes{"байт", "байта", "байт"};
inline constexpr CountedNoun kPages{"страница", "страницы", "страниц"};
inline constexpr CountedNoun kAddresses{"адрес", "адреса", "адресов"};
inline constexpr CountedNoun kWords{"слово", "слова", "слов"};
inline constexpr CountedNoun kBlocks{"блок", "блока", "блоков"};
inline constexpr CountedNoun kRows{"строка", "строки", "строк"};
inline constexpr CountedNoun kSectors{"сектор", "сектора", "секторов"};
inline constexpr CountedNoun kBoards{"плата", "платы", "плат"};

// The noun's form after count.
const char* NounFor(uint64_t count, const CountedNoun& noun);

// "3072 байта".
std::string Counted(uint64_t count, const CountedNoun& noun);

}  // namespace corvane
