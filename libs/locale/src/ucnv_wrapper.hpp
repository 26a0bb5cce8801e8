#pragma once

// An owned ICU converter with the skip or stop callbacks installed, and the
// raiser of ICU errors (internal).

#include <cstdint>
#include <string>

#include <unicode/ucnv.h>

namespace quelm::locale::impl_icu {

// Throws std::runtime_error: `prefix`, ": " when the prefix is not empty,
// then ICU's name of `status`.
[[noreturn]] void raise_icu_error(UErrorCode status, std::string const& prefix);

class ucnv_wrapper {
public:
    // Opens `charset`; throws conv::invalid_charset_error when ICU cannot
    // (nothing stays open), and raise_icu_error's std::runtime_error when the
    // callbacks cannot be set. `stop` installs ICU's stop callbacks in both
    // directions, otherwise its skip callbacks.
    ucnv_wrapper(std::string const& charset, bool stop);
    ucnv_wrapper(ucnv_wrapper const&) = delete;
    ucnv_wrapper& operator=(ucnv_wrapper const&) = delete;
    ~ucnv_wrapper();

    UConverter* cvt() const noexcept { return cvt_; }

    // Most bytes one character takes; filled by whoever opens the side.
    std::uint32_t max_char_size = 0;

private:
    UConverter* cvt_ = nullptr;
};

}  // namespace quelm::locale::impl_icu
