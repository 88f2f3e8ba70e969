// SPDX-License-Identifier: MIT
#pragma once
// A catalog's plural rule, from its header's "Plural-Forms: nplurals=N;
// plural=EXPR;" line: which of the N translations a count takes. EXPR is the
// C expression subset gettext defines (n, decimal numbers, ! * / % + - < >
// <= >= == != && || ?: and parentheses), evaluated in unsigned long as
// gettext does. Where glibc's gettext is not there (Windows) this picks the
// form; it reads any language's rule, not only the shipped languages'.
#include <memory>
#include <optional>
#include <string_view>

namespace tavix {

class PluralForms {
 public:
  // The rule of a header line's value; nullopt when it does not parse or
  // names fewer than one form.
  static std::optional<PluralForms> Parse(std::string_view pluralFormsValue);
  // The Germanic rule, gettext's default: form 0 for n == 1, form 1 else.
  static PluralForms English();

  unsigned long Count() const { return count_; }
  // The form for `n`, always below Count() (an expression that goes beyond
  // takes form 0, as gettext does).
  unsigned long FormFor(unsigned long n) const;

  struct Node;

 private:
  PluralForms(unsigned long count, std::shared_ptr<const Node> rule) : count_(count), rule_(std::move(rule)) {}
  unsigned long count_;
  std::shared_ptr<const Node> rule_;
};

}  // namespace tavix
