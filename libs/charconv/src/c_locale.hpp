#pragma once

// The C locale, for the runtime's parsers and formatters: our texts always
// use '.', whatever the process's or the thread's locale is.

#include <locale.h>

namespace quelm::charconv::detail {

// Created once and never freed (other threads may still convert while the
// process exits); null when it could not be created.
inline locale_t c_locale() noexcept {
    static locale_t const locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

// Switches the calling thread to `locale` for its lifetime.
class c_locale_scope {
public:
    explicit c_locale_scope(locale_t locale) noexcept : saved_(::uselocale(locale)) {}
    ~c_locale_scope() { ::uselocale(saved_); }
    c_locale_scope(c_locale_scope const&) = delete;
    c_locale_scope& operator=(c_locale_scope const&) = delete;

private:
    locale_t saved_;
};

}  // namespace quelm::charconv::detail
