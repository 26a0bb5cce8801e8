// The exported UTF-8 facet: each conversion is the header-level facet's,
// compiled here under a namespace of its own.

#include <quelm/serialization/utf8_codecvt_facet.hpp>

// Must come before the include, since the header's facet is expected in this namespace, where
// converter() names it header_level::utf8_codecvt_facet.
#define QUELM_UTF8_FACET_NAMESPACE archive::detail::header_level
#include <quelm/filesystem/detail/utf8_codecvt_facet.hpp>

namespace quelm::archive::detail {

namespace {
// Never installed in a locale; reached through its public members only.
header_level::utf8_codecvt_facet const& converter() {
    // Built once, on first use, and shared by all facets of this file's class. Conversion state is
    // not kept here: the caller passes it into each call.
    static header_level::utf8_codecvt_facet const facet(0);
    return facet;
}
}  // namespace

// As for any standard facet, refs of 0 lets the last locale holding it delete it; with 1 the
// creator keeps ownership.
utf8_codecvt_facet::utf8_codecvt_facet(std::size_t refs)
    : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

utf8_codecvt_facet::~utf8_codecvt_facet() = default;

std::codecvt_base::result utf8_codecvt_facet::do_out(std::mbstate_t& state, wchar_t const* from,
                                                     wchar_t const* from_end,
                                                     wchar_t const*& from_next, char* to,
                                                     char* to_end, char*& to_next) const {
    // The public out() sets from_next and to_next, so a partial result reports its progress to the
    // caller unchanged.
    return converter().out(state, from, from_end, from_next, to, to_end, to_next);
}

std::codecvt_base::result utf8_codecvt_facet::do_in(std::mbstate_t& state, char const* from,
                                                    char const* from_end, char const*& from_next,
                                                    wchar_t* to, wchar_t* to_end,
                                                    wchar_t*& to_next) const {
    return converter().in(state, from, from_end, from_next, to, to_end, to_next);
}

std::codecvt_base::result utf8_codecvt_facet::do_unshift(std::mbstate_t& state, char* to,
                                                         char* to_end, char*& to_next) const {
    return converter().unshift(state, to, to_end, to_next);
}

int utf8_codecvt_facet::do_encoding() const noexcept {
    return converter().encoding();
}

// wchar_t and char differ, so text can never be passed through unconverted; no need to ask the
// converter.
bool utf8_codecvt_facet::do_always_noconv() const noexcept {
    return false;
}

// Counts the bytes of input that would produce at most max wide characters, not the characters.
int utf8_codecvt_facet::do_length(std::mbstate_t& state, char const* from, char const* from_end,
                                  std::size_t max) const {
    return converter().length(state, from, from_end, max);
}

int utf8_codecvt_facet::do_max_length() const noexcept {
    return converter().max_length();
}

}  // namespace quelm::archive::detail
