#include "report/counted_noun.h"

namespace corvane {

const char* NounFor(uint64_t count, const CountedNoun& noun) {
  const uint64_t lastTwo = count % 100;
  const uint64_t last = count % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return noun.many;
  if (last == 1) return noun.one;
  if (last >= 2 && last <= 4) return noun.few;
  return noun.many;
}

std::string Counted(uint64_t count, const CountedNoun& noun) {
  return std::to_string(count) + " " + NounFor(count, noun);
}

}  // namespace corvane
