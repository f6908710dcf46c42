/*
 * Checks that a count gets the Russian noun form its last digits call for, both in the joined text
 * and in the bare noun.
 */
#include "report/counted_noun.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The teens take the many form whatever their last digit; the hundreds and
// thousands do not change the rule.
TEST(CountedNoun, AgreesWithTheNumber) {
  const struct {
    // 4294967296 is 2^32: cut to 32 bits it would print as 0, so that row needs the full width.
    uint64_t count;
    const char* bytes;
    // Tells one from many, as 21 "страница" against 11 "страниц"; "байт" serves for both.
    const char* pages;
  } cases[] = {
      {0, "0 байт", "0 страниц"},
      {1, "1 байт", "1 страница"},
      {2, "2 байта", "2 страницы"},
      {4, "4 байта", "4 страницы"},
      {5, "5 байт", "5 страниц"},
      {11, "11 байт", "11 страниц"},
      {12, "12 байт", "12 страниц"},
      {14, "14 байт", "14 страниц"},
      {20, "20 байт", "20 страниц"},
      {21, "21 байт", "21 страница"},
      {22, "22 байта", "22 страницы"},
      {111, "111 байт", "111 страниц"},
      {112, "112 байт", "112 страниц"},
      {101, "101 байт", "101 страница"},
      {3072, "3072 байта", "3072 страницы"},
      {4294967296, "4294967296 байт", "4294967296 страниц"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Counted(c.count, kBytes), c.bytes);
    EXPECT_EQ(Counted(c.count, kPages), c.pages);
  }
  // 3 and 13 end in the same digit, so only the teens rule parts them.
  EXPECT_STREQ(NounFor(3, kAddresses), "адреса");
  EXPECT_STREQ(NounFor(13, kAddresses), "адресов");
}

}  // namespace
}  // namespace corvane
