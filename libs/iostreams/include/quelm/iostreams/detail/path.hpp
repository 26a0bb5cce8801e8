#pragma once

// The name argument of the device opens: a narrow (UTF-8) or a wide name.

#include <string>

namespace quelm::iostreams::detail {

class path {
public:
    path() = default;
    path(std::string const& p) : narrow_(p) {}
    path(char const* p) : narrow_(p) {}
    path(std::wstring const& p) : wide_(p), is_wide_(true) {}
    path(wchar_t const* p) : wide_(p), is_wide_(true) {}

    bool is_wide() const noexcept { return is_wide_; }
    char const* c_str() const noexcept { return narrow_.c_str(); }
    wchar_t const* c_wstr() const noexcept { return wide_.c_str(); }

private:
    std::string narrow_;
    std::wstring wide_;
    bool is_wide_ = false;
};

}  // namespace quelm::iostreams::detail
