#pragma once

// Value semantics: how many tokens an option takes, how they become a value
// (held in a quelm::any), its default, and how the final value reaches the
// application.
//
//   value<T>() / value<T>(&variable)   a typed value for the application's T
//   bool_switch() / bool_switch(&flag)  a switch: true when given, else false
//
// The typed_value<T> setters return the object itself, for chaining:
//   po::value<int>(&level)->default_value(1)->value_name("n")->notifier(f)

#include <charconv>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <quelm/any.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/function_n.hpp>
#include <quelm/program_options/config.hpp>
#include <quelm/program_options/errors.hpp>

namespace quelm::program_options {

class QUELM_PROGRAM_OPTIONS_DECL value_semantic {
public:
    virtual ~value_semantic() {}
    // The parameter name shown in help.
    virtual std::string name() const = 0;
    virtual unsigned min_tokens() const = 0;
    // The most tokens accepted; std::numeric_limits<unsigned>::max() for no limit.
    virtual unsigned max_tokens() const = 0;
    // Repeated occurrences are merged rather than refused.
    virtual bool is_accumulating() const = 0;
    // The option must be given (checked by notify).
    virtual bool is_mandatory() const = 0;
    // Converts `new_tokens` into `value_store`; `utf8` says the tokens are UTF-8.
    virtual void parse(any& value_store, std::vector<std::string> const& new_tokens,
                       bool utf8) const = 0;
    // Puts the default into `value_store`; false when there is none.
    virtual bool fill_default(any& value_store) const = 0;
    // Called with the final value.
    virtual void notify_value(any const& value_store) const = 0;
};

// Adapts value_semantic to tokens of character type charT.
template <class charT>
class value_semantic_codecvt_helper;

template <>
class QUELM_PROGRAM_OPTIONS_DECL value_semantic_codecvt_helper<char> : public value_semantic {
public:
    // UTF-8 tokens are converted to the local 8-bit encoding first.
    void parse(any& value_store, std::vector<std::string> const& new_tokens,
               bool utf8) const override;

protected:
    virtual void xparse(any& value_store, std::vector<std::string> const& new_tokens) const = 0;
};

template <>
class QUELM_PROGRAM_OPTIONS_DECL value_semantic_codecvt_helper<wchar_t> : public value_semantic {
public:
    // Tokens are widened from UTF-8 or from the local 8-bit encoding.
    void parse(any& value_store, std::vector<std::string> const& new_tokens,
               bool utf8) const override;

protected:
    virtual void xparse(any& value_store, std::vector<std::wstring> const& new_tokens) const = 0;
};

// Keeps the raw token: a string, or the empty string for a switch.
class QUELM_PROGRAM_OPTIONS_DECL untyped_value : public value_semantic_codecvt_helper<char> {
public:
    explicit untyped_value(bool zero_tokens = false) : m_zero_tokens(zero_tokens) {}

    std::string name() const override;
    unsigned min_tokens() const override { return m_zero_tokens ? 0 : 1; }
    unsigned max_tokens() const override { return m_zero_tokens ? 0 : 1; }
    bool is_accumulating() const override { return false; }
    bool is_mandatory() const override { return false; }
    bool fill_default(any&) const override { return false; }
    void notify_value(any const&) const override {}

protected:
    void xparse(any& value_store, std::vector<std::string> const& new_tokens) const override;

private:
    bool m_zero_tokens;
};

// What every typed semantic also is: it knows the type it stores.
class QUELM_PROGRAM_OPTIONS_DECL typed_value_base {
public:
    virtual ~typed_value_base() {}
    virtual std::type_info const& stored_type() const = 0;
};

namespace detail {
// The parameter name shown when a value has none of its own: "arg".
QUELM_PROGRAM_OPTIONS_DECL extern std::string const arg;
}  // namespace detail

namespace validators {

// Throws multiple_occurrences when `value` already holds something.
QUELM_PROGRAM_OPTIONS_DECL void check_first_occurrence(any const& value);

// The only token; with no token the empty string when `allow_empty`, else
// validation_error argument_required; more than one token is
// validation_error single_argument_only.
QUELM_PROGRAM_OPTIONS_DECL std::string const& single_token(std::vector<std::string> const& tokens,
                                                           bool allow_empty);
QUELM_PROGRAM_OPTIONS_DECL std::wstring const& single_token(
    std::vector<std::wstring> const& tokens, bool allow_empty);

}  // namespace validators

// Validators: turn the tokens of one occurrence into a value in `v`. The
// pointer and int arguments only choose the overload.
QUELM_PROGRAM_OPTIONS_DECL void validate(any& v, std::vector<std::string> const& tokens,
                                         std::string*, int);
QUELM_PROGRAM_OPTIONS_DECL void validate(any& v, std::vector<std::wstring> const& tokens,
                                         std::string*, int);
// Accepts (ignoring case) "", "1", "on", "yes", "true" and "0", "off",
// "no", "false"; anything else is invalid_bool_value.
QUELM_PROGRAM_OPTIONS_DECL void validate(any& v, std::vector<std::string> const& tokens, bool*,
                                         int);
QUELM_PROGRAM_OPTIONS_DECL void validate(any& v, std::vector<std::wstring> const& tokens, bool*,
                                         int);

namespace detail {

// Reads the whole of `text` as a T with the classic locale, without skipping
// blanks; false when something is left over or the read fails. An integer
// takes an optional sign and decimal digits, and nothing out of its range:
// a negative text is out of range for an unsigned type (the stream would
// wrap "-1" around to the largest value).
template <class T>
inline constexpr bool reads_as_decimal_integer =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T, class charT>
bool read_whole(std::basic_string<charT> const& text, T& value) {
    if constexpr (reads_as_decimal_integer<T> && std::is_same_v<charT, char>) {
        // What the stream below accepts, without building one.
        char const* first = text.data();
        char const* const last = first + text.size();
        if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
        auto const [end, ec] = std::from_chars(first, last, value);
        return ec == std::errc() && end == last;
    }
    if constexpr (reads_as_decimal_integer<T> && std::is_unsigned_v<T>)
        if (!text.empty() && text.front() == charT('-')) return false;
    std::basic_istringstream<charT> in(text);
    in.imbue(std::locale::classic());
    in.unsetf(std::ios::skipws);
    in >> value;
    return !in.fail() && in.peek() == std::char_traits<charT>::eof();
}

template <class T>
std::string text_of(T const& value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace detail

// Any type that can be read from a stream: one token, read whole.
template <class T, class charT>
void validate(any& v, std::vector<std::basic_string<charT>> const& tokens, T*, long) {
    validators::check_first_occurrence(v);
    std::basic_string<charT> const& s = validators::single_token(tokens, false);
    T value{};
    if (!detail::read_whole(s, value)) throw_wrapped(invalid_option_value(s));
    v = any(value);
}

// A wide string: the one token as it is, blanks included.
template <class charT>
void validate(any& v, std::vector<std::basic_string<charT>> const& tokens,
              std::basic_string<charT>*, int) {
    validators::check_first_occurrence(v);
    v = std::basic_string<charT>(validators::single_token(tokens, false));
}

// A vector of T: every token of every occurrence, each read as a T.
template <class T, class charT>
void validate(any& v, std::vector<std::basic_string<charT>> const& tokens, std::vector<T>*, int) {
    if (v.empty()) v = any(std::vector<T>());
    std::vector<T>* values = any_cast<std::vector<T>>(&v);
    for (auto const& token : tokens) {
        any one;
        std::vector<std::basic_string<charT>> single{token};
        validate(one, single, static_cast<T*>(nullptr), 0);
        values->push_back(*any_cast<T>(&one));
    }
}

template <class T, class charT = char>
class typed_value : public value_semantic_codecvt_helper<charT>, public typed_value_base {
public:
    // `target`, when not null, receives the final value at notify.
    explicit typed_value(T* target) : m_store_to(target) {}

    // The default, shown in help as written by operator<<.
    typed_value* default_value(T const& v) {
        m_default_value = any(v);
        m_default_value_as_text = detail::text_of(v);
        return this;
    }
    typed_value* default_value(T const& v, std::string const& textual) {
        m_default_value = any(v);
        m_default_value_as_text = textual;
        return this;
    }
    // The value used when the option is given without a token.
    typed_value* implicit_value(T const& v) {
        m_implicit_value = any(v);
        m_implicit_value_as_text = detail::text_of(v);
        return this;
    }
    typed_value* implicit_value(T const& v, std::string const& textual) {
        m_implicit_value = any(v);
        m_implicit_value_as_text = textual;
        return this;
    }
    // The parameter name shown in help instead of "arg".
    typed_value* value_name(std::string const& name) {
        m_value_name = name;
        return this;
    }
    typed_value* notifier(function_n<void, T const&> f) {
        m_notifier = std::move(f);
        return this;
    }
    // Values from several occurrences and sources are merged.
    typed_value* composing() {
        m_composing = true;
        return this;
    }
    // Any number of tokens.
    typed_value* multitoken() {
        m_multitoken = true;
        return this;
    }
    // No token.
    typed_value* zero_tokens() {
        m_zero_tokens = true;
        return this;
    }
    // The option must be given.
    typed_value* required() {
        m_required = true;
        return this;
    }

    std::string name() const override {
        std::string const& var = m_value_name.empty() ? detail::arg : m_value_name;
        if (!m_implicit_value.empty() && !m_implicit_value_as_text.empty()) {
            std::string text = "[=" + var + "(=" + m_implicit_value_as_text + ")]";
            if (!m_default_value.empty() && !m_default_value_as_text.empty())
                text += " (=" + m_default_value_as_text + ")";
            return text;
        }
        if (!m_default_value.empty() && !m_default_value_as_text.empty())
            return var + " (=" + m_default_value_as_text + ")";
        return var;
    }
    unsigned min_tokens() const override {
        return m_zero_tokens || !m_implicit_value.empty() ? 0 : 1;
    }
    unsigned max_tokens() const override {
        if (m_multitoken) return std::numeric_limits<unsigned>::max();
        return m_zero_tokens ? 0 : 1;
    }
    bool is_accumulating() const override { return m_composing; }
    bool is_mandatory() const override { return m_required; }
    bool fill_default(any& value_store) const override {
        if (m_default_value.empty()) return false;
        value_store = m_default_value;
        return true;
    }
    void notify_value(any const& value_store) const override {
        T const* value = any_cast<T>(&value_store);
        if (!value) return;  // not stored by this semantic
        if (m_store_to) *m_store_to = *value;
        if (!m_notifier.empty()) m_notifier(*value);
    }
    std::type_info const& stored_type() const override { return typeid(T); }

protected:
    void xparse(any& value_store,
                std::vector<std::basic_string<charT>> const& new_tokens) const override {
        if (new_tokens.empty() && !m_implicit_value.empty())
            value_store = m_implicit_value;
        else
            validate(value_store, new_tokens, static_cast<T*>(nullptr), 0);
    }

private:
    T* m_store_to;
    std::string m_value_name;
    any m_default_value;
    std::string m_default_value_as_text;
    any m_implicit_value;
    std::string m_implicit_value_as_text;
    bool m_composing = false;
    bool m_multitoken = false;
    bool m_zero_tokens = false;
    bool m_required = false;
    function_n<void, T const&> m_notifier;
};

template <class T>
typed_value<T>* value() {
    return new typed_value<T>(nullptr);
}
template <class T>
typed_value<T>* value(T* target) {
    return new typed_value<T>(target);
}
template <class T>
typed_value<T, wchar_t>* wvalue() {
    return new typed_value<T, wchar_t>(nullptr);
}
template <class T>
typed_value<T, wchar_t>* wvalue(T* target) {
    return new typed_value<T, wchar_t>(target);
}

// A switch: no token; true when given, false (shown as "0") by default.
QUELM_PROGRAM_OPTIONS_DECL typed_value<bool>* bool_switch();
QUELM_PROGRAM_OPTIONS_DECL typed_value<bool>* bool_switch(bool* target);

}  // namespace quelm::program_options
