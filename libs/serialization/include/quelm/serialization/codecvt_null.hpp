#pragma once

// codecvt_null: the conversion facet that the text archives put into their
// stream's locale, so that the characters of an archive reach the file
// unchanged.
//
// codecvt_null<char> converts nothing (always_noconv is true).
// codecvt_null<wchar_t> stores each wchar_t as its sizeof(wchar_t) native
// bytes (4 here) and rebuilds it from as many bytes; encoding() and
// max_length() are that width, always_noconv() is false. A trailing group
// of fewer bytes than a wchar_t is left unconverted (partial).

#include <cstddef>
#include <cwchar>
#include <locale>

#include <quelm/serialization/config.hpp>

namespace quelm::archive {

template <class Ch>
class codecvt_null;

template <>
class codecvt_null<char> : public std::codecvt<char, char, std::mbstate_t> {
public:
    explicit codecvt_null(std::size_t refs = 0) : std::codecvt<char, char, std::mbstate_t>(refs) {}

protected:
    bool do_always_noconv() const noexcept override { return true; }
};

template <>
class QUELM_SERIALIZATION_DECL codecvt_null<wchar_t>
    : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit codecvt_null(std::size_t refs = 0);
    ~codecvt_null() override;

protected:
    result do_out(std::mbstate_t& state, wchar_t const* from, wchar_t const* from_end,
                  wchar_t const*& from_next, char* to, char* to_end, char*& to_next) const override;
    result do_in(std::mbstate_t& state, char const* from, char const* from_end,
                 char const*& from_next, wchar_t* to, wchar_t* to_end,
                 wchar_t*& to_next) const override;
    int do_encoding() const noexcept override;
    bool do_always_noconv() const noexcept override;
    int do_max_length() const noexcept override;
};

}  // namespace quelm::archive
