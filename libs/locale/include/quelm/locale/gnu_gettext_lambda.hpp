#pragma once

// Plural-form rules of GNU gettext catalogs: the C-like expression over the
// count n that a catalog header names behind "plural=", compiled once and
// evaluated per count to give the index of the plural form.
//
//   auto rule = quelm::locale::gnu_gettext::lambda::compile("n != 1");
//   if (rule) form = rule->evaluate(count);  // 0 for 1, 1 otherwise
//
// The language: decimal numbers, n, the unary operators ! and -, the binary
// operators * / % + - < > <= >= == != && || (C precedence, all
// left-associative), the conditional a ? b : c (right-associative) and
// parentheses. Spaces, TABs, LFs and CRs between tokens are ignored.
//
// Evaluation is in signed 64 bits and never traps: + - * and negation wrap
// around, a zero divisor gives 0, the most negative value divided by -1 gives
// itself and any remainder by -1 is 0. A number literal above 4294967295
// counts as 4294967295. The logical operators evaluate both operands.

#include <cstdint>
#include <memory>

#include <quelm/locale/config.hpp>

namespace quelm::locale::gnu_gettext::lambda {

class QUELM_LOCALE_DECL expr {
public:
    virtual std::int64_t evaluate(std::int64_t n) const = 0;
    virtual ~expr();
};

using plural_ptr = std::unique_ptr<expr>;

// The rule in `text` (NUL-terminated), or null when the text is not one
// complete, valid expression. Rules nested more than 64 levels deep or
// holding more than 1024 operators and operands also give null, so a hostile
// catalog cannot exhaust the stack. Only allocation failure throws.
QUELM_LOCALE_DECL plural_ptr compile(char const* text);

}  // namespace quelm::locale::gnu_gettext::lambda
