// SPDX-License-Identifier: MIT
#include "ports/plural_forms.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavix {
namespace {

// The rules of the shipped languages and two more, as their catalogs'
// headers give them, with the form each count takes.
TEST(PluralForms, EvaluatesTheRulesOfCatalogHeaders) {
  struct Case {
    const char* header;
    std::vector<std::pair<unsigned long, unsigned long>> forms;  // n, form
  };
  const Case cases[] = {
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {101, 1}}},
      {"nplurals=2; plural=(n > 1);", {{0, 0}, {1, 0}, {2, 1}}},
      {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {12, 2}, {14, 2}, {21, 2}, {22, 1}, {25, 2}, {104, 1}, {112, 2}, {0, 2}}},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {{1, 0}, {21, 0}, {11, 2}, {111, 2}, {2, 1}, {24, 1}, {12, 2}, {5, 2}, {0, 2}, {101, 0}}},
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {7, 0}}},
      // Arabic: six forms, nested choices without parentheses.
      {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {110, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}}},
      // Operators of every level, and a rule that names a form beyond the count (form 0).
      {"nplurals=2; plural=!(n*2/2-0+1 <= 1) && n != 7;", {{0, 0}, {1, 1}, {7, 0}}},
      {"nplurals=2; plural=n;", {{1, 1}, {5, 0}}},
  };
  for (const Case& c : cases) {
    const std::optional<PluralForms> rule = PluralForms::Parse(c.header);
    ASSERT_TRUE(rule) << c.header;
    for (const auto& [n, form] : c.forms) EXPECT_EQ(rule->FormFor(n), form) << c.header << " n=" << n;
  }
}

TEST(PluralForms, RefusesRulesThatDoNotParse) {
  for (const char* header : {"", "nplurals=2;", "plural=(n != 1);", "nplurals=0; plural=0;", "nplurals=x; plural=0;",
                             "nplurals=2; plural=(n != 1;", "nplurals=2; plural=n ? 1;", "nplurals=2; plural=n = 1;",
                             "nplurals=2; plural=n 1;", "nplurals=2; plural=m;"})
    EXPECT_FALSE(PluralForms::Parse(header)) << header;
}

TEST(PluralForms, DividesByZeroAsNothing) {
  const std::optional<PluralForms> rule = PluralForms::Parse("nplurals=2; plural=(1 / n) + (1 % n);");
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->FormFor(0), 0u);
}

}  // namespace
}  // namespace tavix
