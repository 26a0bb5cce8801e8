/*
 * Turns the tokens given for an option into a value inside an `any`, and throws on a second
 * occurrence or a wrong number of tokens. The parse overloads bring the tokens to the character
 * type of their xparse. untyped_value stores the text as it is, while the validate overloads pick
 * the conversion by target type. Checks run in a fixed order: occupied store, token count, then
 * content. The store is assigned last, so a throw leaves it unchanged.
 */
#include <quelm/program_options/value_semantic.hpp>

#include <cctype>

#include <quelm/program_options/detail/convert.hpp>

namespace quelm::program_options {

namespace detail {
std::string const arg("arg");
}  // namespace detail

// The narrow xparse gets local 8-bit text, so UTF-8 tokens are decoded to wide and encoded again;
// other tokens are passed on without a copy.
void value_semantic_codecvt_helper<char>::parse(any& value_store,
                                                std::vector<std::string> const& new_tokens,
                                                bool utf8) const {
    if (!utf8) {
        xparse(value_store, new_tokens);
        return;
    }
    std::vector<std::string> local;
    local.reserve(new_tokens.size());
    for (auto const& token : new_tokens) local.push_back(to_local_8_bit(from_utf8(token)));
    xparse(value_store, local);
}

void value_semantic_codecvt_helper<wchar_t>::parse(any& value_store,
                                                   std::vector<std::string> const& new_tokens,
                                                   bool utf8) const {
    // Tokens arrive as char in either case, so a conversion can't be skipped here; the flag only
    // selects the decoder.
    std::vector<std::wstring> wide;
    wide.reserve(new_tokens.size());
    for (auto const& token : new_tokens)
        wide.push_back(utf8 ? from_utf8(token) : from_local_8_bit(token));
    xparse(value_store, wide);
}

std::string untyped_value::name() const { return detail::arg; }

void untyped_value::xparse(any& value_store, std::vector<std::string> const& new_tokens) const {
    // An empty std::string stored by an earlier call counts as a value, so an option repeated
    // without tokens is refused too.
    if (!value_store.empty()) throw_wrapped(multiple_occurrences());
    if (new_tokens.size() > 1) throw_wrapped(multiple_values());
    value_store = new_tokens.empty() ? std::string() : new_tokens.front();
}

typed_value<bool>* bool_switch() { return bool_switch(nullptr); }

typed_value<bool>* bool_switch(bool* target) {
    auto* switch_value = new typed_value<bool>(target);
    // An absent switch is false through this default. A present one gets no tokens, and validate
    // for bool reads an empty list as true.
    switch_value->default_value(false, "0");
    switch_value->zero_tokens();
    return switch_value;
}

namespace validators {

void check_first_occurrence(any const& value) {
    if (!value.empty()) throw_wrapped(multiple_occurrences());
}

namespace {

// Returns a reference into `tokens` or to a static, so the result must not be used after the
// vector is gone. allow_empty matters only for an empty list: two tokens throw either way.
template <class charT>
std::basic_string<charT> const& single_token_of(
    std::vector<std::basic_string<charT>> const& tokens, bool allow_empty) {
    static std::basic_string<charT> const empty;
    if (tokens.size() > 1) throw_wrapped(validation_error(validation_error::single_argument_only));
    if (tokens.size() == 1) return tokens.front();
    if (!allow_empty) throw_wrapped(validation_error(validation_error::argument_required));
    return empty;
}

}  // namespace

std::string const& single_token(std::vector<std::string> const& tokens, bool allow_empty) {
    return single_token_of(tokens, allow_empty);
}

std::wstring const& single_token(std::vector<std::wstring> const& tokens, bool allow_empty) {
    return single_token_of(tokens, allow_empty);
}

}  // namespace validators

void validate(any& v, std::vector<std::string> const& tokens, std::string*, int) {
    validators::check_first_occurrence(v);
    // A token is required, but it may be empty: {""} is stored as an empty string.
    v = std::string(validators::single_token(tokens, false));
}

void validate(any& v, std::vector<std::wstring> const& tokens, std::string*, int) {
    validators::check_first_occurrence(v);
    v = std::wstring(validators::single_token(tokens, false));
}

namespace {

// The runtime's tolower, applied to what it is defined for: values in the
// unsigned char range. Wider characters are never folded.
template <class charT>
std::basic_string<charT> lowered(std::basic_string<charT> s) {
    for (auto& c : s) {
        // tolower must not get a negative value: where char is signed, 0xC9 is -55, and the cast
        // makes it 201.
        auto const u = static_cast<std::make_unsigned_t<charT>>(c);
        if (u <= 0xFF) c = static_cast<charT>(std::tolower(static_cast<int>(u)));
    }
    return s;
}

// 1 true, 0 false, -1 no boolean word.
template <class charT>
int bool_word(std::basic_string<charT> const& s) {
    static char const* const yes[] = {"", "1", "on", "yes", "true"};
    static char const* const no[] = {"0", "off", "no", "false"};
    auto equals = [&s](char const* word) {
        return std::basic_string<charT>(word, word + std::char_traits<char>::length(word)) == s;
    };
    for (char const* w : yes)
        if (equals(w)) return 1;
    for (char const* w : no)
        if (equals(w)) return 0;
    return -1;
}

}  // namespace

void validate(any& v, std::vector<std::string> const& tokens, bool*, int) {
    validators::check_first_occurrence(v);
    // An empty list becomes "" and thus true. {"OFF"} becomes "off", bool_word gives 0, and false
    // is stored.
    std::string const s = lowered(validators::single_token(tokens, true));
    int const b = bool_word(s);
    if (b < 0) throw_wrapped(invalid_bool_value(s));
    // The comparison yields a bool; storing b itself would put an int in the any, and
    // any_cast<bool> would then not find it.
    v = b == 1;
}

void validate(any& v, std::vector<std::wstring> const& tokens, bool*, int) {
    validators::check_first_occurrence(v);
    std::wstring const s = lowered(validators::single_token(tokens, true));
    int const b = bool_word(s);
    if (b < 0) throw_wrapped(invalid_bool_value(printable_value(s)));
    v = b == 1;
}

}  // namespace quelm::program_options
