// SPDX-License-Identifier: MIT
#include "ports/plural_forms.h"

#include <cctype>
#include <string>
#include <vector>

namespace tavix {

// An expression tree: a number, n, or an operator on up to three operands.
struct PluralForms::Node {
  enum class Op { Number, N, Not, Binary, Choice } op;
  std::string binary;  // the operator of a Binary node
  unsigned long value = 0;
  std::vector<std::shared_ptr<const Node>> operands;

  unsigned long Eval(unsigned long n) const {
    switch (op) {
      case Op::Number:
        return value;
      case Op::N:
        return n;
      case Op::Not:
        return !operands[0]->Eval(n);
      case Op::Choice:
        return operands[0]->Eval(n) ? operands[1]->Eval(n) : operands[2]->Eval(n);
      case Op::Binary:
        break;
    }
    const unsigned long a = operands[0]->Eval(n);
    // && and || do not look at the right side when the left decides.
    if (binary == "&&") return a && operands[1]->Eval(n);
    if (binary == "||") return a || operands[1]->Eval(n);
    const unsigned long b = operands[1]->Eval(n);
    if (binary == "*") return a * b;
    if (binary == "/") return b ? a / b : 0;
    if (binary == "%") return b ? a % b : 0;
    if (binary == "+") return a + b;
    if (binary == "-") return a - b;
    if (binary == "<") return a < b;
    if (binary == ">") return a > b;
    if (binary == "<=") return a <= b;
    if (binary == ">=") return a >= b;
    if (binary == "==") return a == b;
    return a != b;  // "!="
  }
};

namespace {

using NodePtr = std::shared_ptr<const PluralForms::Node>;
using Op = PluralForms::Node::Op;

// Recursive descent in C's precedence: ?: || && ==,!= <,>,<=,>= +,- *,/,% !
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  NodePtr Whole() {
    NodePtr rule = Choice();
    Skip();
    return rule && at_ == text_.size() ? rule : nullptr;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Takes `token` if it comes next (and is not the start of a longer one).
  bool Take(std::string_view token) {
    Skip();
    if (text_.substr(at_, token.size()) != token) return false;
    const char after = at_ + token.size() < text_.size() ? text_[at_ + token.size()] : '\0';
    if ((token == "<" || token == ">" || token == "!") && after == '=') return false;
    at_ += token.size();
    return true;
  }
  static NodePtr Make(Op op, std::vector<NodePtr> operands, std::string binary = {}, unsigned long value = 0) {
    for (const NodePtr& operand : operands)
      if (!operand) return nullptr;
    auto node = std::make_shared<PluralForms::Node>();
    node->op = op;
    node->binary = std::move(binary);
    node->value = value;
    node->operands = std::move(operands);
    return node;
  }
  NodePtr Choice() {
    NodePtr condition = Binary(0);
    if (!condition || !Take("?")) return condition;
    NodePtr yes = Choice();
    if (!Take(":")) return nullptr;
    NodePtr no = Choice();
    return Make(Op::Choice, {condition, yes, no});
  }
  // The binary operators by level, loosest first.
  NodePtr Binary(std::size_t level) {
    static const std::vector<std::vector<std::string_view>> kLevels{
        {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == kLevels.size()) return Unary();
    NodePtr left = Binary(level + 1);
    for (bool more = true; left && more;) {
      more = false;
      for (std::string_view op : kLevels[level]) {
        if (!Take(op)) continue;
        left = Make(Op::Binary, {left, Binary(level + 1)}, std::string(op));
        more = true;
        break;
      }
    }
    return left;
  }
  NodePtr Unary() {
    if (Take("!")) return Make(Op::Not, {Unary()});
    if (Take("(")) {
      NodePtr inner = Choice();
      return Take(")") ? inner : nullptr;
    }
    if (Take("n")) return Make(Op::N, {});
    Skip();
    if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) return nullptr;
    unsigned long value = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
      value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
    return Make(Op::Number, {}, {}, value);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The text after "name=" up to the next ';' (or the end).
std::optional<std::string_view> Setting(std::string_view value, std::string_view name) {
  for (std::size_t at = value.find(name); at != std::string_view::npos; at = value.find(name, at + 1)) {
    const bool starts = at == 0 || value[at - 1] == ';' || std::isspace(static_cast<unsigned char>(value[at - 1]));
    std::size_t eq = at + name.size();
    while (eq < value.size() && value[eq] == ' ') ++eq;
    if (!starts || eq >= value.size() || value[eq] != '=') continue;
    const std::size_t end = value.find(';', eq + 1);
    return value.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PluralForms> PluralForms::Parse(std::string_view pluralFormsValue) {
  const std::optional<std::string_view> count = Setting(pluralFormsValue, "nplurals");
  const std::optional<std::string_view> rule = Setting(pluralFormsValue, "plural");
  if (!count || !rule) return std::nullopt;
  const NodePtr countTree = Parser(*count).Whole();
  NodePtr ruleTree = Parser(*rule).Whole();
  if (!countTree || countTree->op != Node::Op::Number || countTree->value < 1 || !ruleTree) return std::nullopt;
  return PluralForms(countTree->value, std::move(ruleTree));
}

PluralForms PluralForms::English() { return *Parse("nplurals=2; plural=(n != 1);"); }

unsigned long PluralForms::FormFor(unsigned long n) const {
  const unsigned long form = rule_->Eval(n);
  return form < count_ ? form : 0;
}

}  // namespace tavix
