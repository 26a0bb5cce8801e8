// The std backend's collation, case conversion and codecvt facets. Narrow
// UTF-8 text the runtime's narrow facets cannot serve goes through its wide
// facets: decoded to UTF-32, handled there, encoded back.

#include <cstring>
#include <exception>
#include <locale>
#include <string>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/conversion.hpp>
#include <quelm/locale/util/codecvt.hpp>

#include "std_backend.hpp"

namespace quelm::locale::impl_std {

namespace {

// Malformed sequences are dropped rather than reported. Comparison, keys and hashes all decode
// through here, so they agree on which bytes count.
std::wstring widen_utf8(char const* b, char const* e) {
    return conv::utf_to_utf<wchar_t>(b, e, conv::skip);
}

// Narrow collation over the wide std::collate of a named locale. Invalid
// UTF-8 takes no part in the order, so "a\xFF" and "a" compare equal.
class utf8_collator_from_wide final : public std::collate<char> {
public:
    // The named wide facet lives in a private locale over the classic one, which owns it and
    // deletes it with the collator. collate_byname throws when the runtime does not know the name,
    // so a collator that exists has a usable facet.
    explicit utf8_collator_from_wide(std::string const& name)
        : std::collate<char>(std::size_t(0)),
          wide_(std::locale::classic(), new std::collate_byname<wchar_t>(name.c_str())) {}

protected:
    int do_compare(char const* b1, char const* e1, char const* b2,
                   char const* e2) const override {
        std::wstring const l = widen_utf8(b1, e1), r = widen_utf8(b2, e2);
        int const c = facet().compare(l.data(), l.data() + l.size(), r.data(), r.data() + r.size());
        // Reduces the wide result to its sign, the -1, 0 or 1 that std::collate specifies.
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    // Each unit of the wide key as four bytes, most significant first, so
    // that the bytes order as the key does.
    std::string do_transform(char const* b, char const* e) const override {
        std::wstring const text = widen_utf8(b, e);
        std::wstring const key = facet().transform(text.data(), text.data() + text.size());
        std::string out;
        out.reserve(key.size() * 4);
        for (wchar_t unit : key) {
            // The unit is made unsigned before it is split. A unit 0x0141 gives 00 00 01 41 and a
            // unit 0x0092 gives 00 00 00 92, so a bytewise comparison puts 0x0092 first, as the
            // wide key does. With the lowest byte first, 41 would be compared with 92 and the
            // order would turn round.
            auto const u = static_cast<std::uint32_t>(unit);
            out.push_back(static_cast<char>(u >> 24));
            out.push_back(static_cast<char>(u >> 16));
            out.push_back(static_cast<char>(u >> 8));
            out.push_back(static_cast<char>(u));
        }
        return out;
    }

    // Hashes the decoded text and not the bytes, so strings that differ only in malformed bytes,
    // which do_compare calls equal, also hash alike.
    long do_hash(char const* b, char const* e) const override {
        std::wstring const text = widen_utf8(b, e);
        return facet().hash(text.data(), text.data() + text.size());
    }

private:
    std::collate<wchar_t> const& facet() const {
        return std::use_facet<std::collate<wchar_t>>(wide_);
    }
    std::locale wide_;
};

// Case mapping by the runtime's ctype of the same character type, one
// element at a time.
template <class CharT>
class std_converter final : public converter<CharT> {
public:
    using string_type = std::basic_string<CharT>;
    explicit std_converter(std::string const& name)
        : converter<CharT>(0),
          ctype_(std::locale::classic(), new std::ctype_byname<CharT>(name.c_str())) {}

    // Maps a copy of the text in place, so the result has as many elements as the input: a letter
    // whose other case needs two characters cannot grow here. The last argument is ignored.
    string_type convert(converter_base::conversion_type how, CharT const* begin,
                        CharT const* end, int) const override {
        string_type text(begin, end);
        auto const& t = std::use_facet<std::ctype<CharT>>(ctype_);
        CharT* const b = text.data();
        switch (how) {
        case converter_base::to_upper:
            t.toupper(b, b + text.size());
            break;
        // std::ctype has no case folding, so folding is served as lowercasing. Kinds not listed
        // here return the text unchanged.
        case converter_base::to_lower:
        case converter_base::fold_case:
            t.tolower(b, b + text.size());
            break;
        default:
            break;
        }
        return text;
    }

private:
    std::locale ctype_;
};

// Case mapping of UTF-8 text by the runtime's wide ctype, per code point;
// invalid sequences are dropped by the mapping kinds.
class utf8_converter final : public converter<char> {
public:
    explicit utf8_converter(std::string const& name)
        : converter<char>(0),
          ctype_(std::locale::classic(), new std::ctype_byname<wchar_t>(name.c_str())) {}

    // Decodes, maps and encodes again, so the result may differ from the input in byte length when
    // a character and its other case take different numbers of bytes.
    std::string convert(converter_base::conversion_type how, char const* begin,
                        char const* end, int) const override {
        // Other kinds leave before any decoding and return the bytes exactly as given, malformed
        // ones included.
        if (how != converter_base::to_upper && how != converter_base::to_lower &&
            how != converter_base::fold_case)
            return std::string(begin, end);
        std::wstring text = widen_utf8(begin, end);
        auto const& t = std::use_facet<std::ctype<wchar_t>>(ctype_);
        wchar_t* const b = text.data();
        if (how == converter_base::to_upper)
            t.toupper(b, b + text.size());
        else
            t.tolower(b, b + text.size());
        return conv::utf_to_utf<char>(text.data(), text.data() + text.size(), conv::skip);
    }

private:
    std::locale ctype_;
};

// Orders keys by unsigned byte value, and on a common prefix puts the shorter first: "ab" comes
// before "abc". The length test keeps memcmp out of the empty case.
bool keys_less(std::string const& a, std::string const& b) {
    std::size_t const n = a.size() < b.size() ? a.size() : b.size();
    int const c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    return c < 0 || (c == 0 && a.size() < b.size());
}

}  // namespace

// Probes the facet with "a" and "b" only. Which of the two comes first does not matter, as long as
// comparison and keys say the same; a facet that is missing or throws counts as unusable.
bool narrow_collation_ok(std::locale const& loc) {
    try {
        auto const& c = std::use_facet<std::collate<char>>(loc);
        std::string const a = "a", b = "b";
        std::string const ta = c.transform(a.data(), a.data() + 1);
        std::string const tb = c.transform(b.data(), b.data() + 1);
        bool const r1 = c.compare(a.data(), a.data() + 1, b.data(), b.data() + 1) < 0;
        bool const r2 = c.compare(b.data(), b.data() + 1, a.data(), a.data() + 1) < 0;
        // Equal results mean that the facet either sees no difference between the letters or puts
        // each before the other; neither is an order.
        if (r1 == r2) return false;
        // For instance, a facet that puts "a" first but returns empty keys for both gives true
        // against false here, and is rejected.
        return r1 == keys_less(ta, tb);
    } catch (std::exception const&) {
        return false;
    }
}

// In both UTF-8 modes the library's own codecvt is installed and the name plays no part. Otherwise
// the runtime's conversion for the name is used, and a character type other than narrow or wide
// returns the base unchanged.
std::locale make_codepage_facet(std::locale const& base, std::string const& name,
                                char_facet_t type, std_utf8_mode mode) {
    if (mode != std_utf8_mode::none) return util::create_utf8_codecvt(base, type);
    switch (type) {
    case char_facet_t::narrow:
        return std::locale(base, new std::codecvt_byname<char, char, std::mbstate_t>(name.c_str()));
    case char_facet_t::wide:
        return std::locale(base,
                           new std::codecvt_byname<wchar_t, char, std::mbstate_t>(name.c_str()));
    default:
        return base;
    }
}

std::locale make_collation_facet(std::locale const& base, std::string const& name,
                                 char_facet_t type, std_utf8_mode mode) {
    switch (type) {
    case char_facet_t::narrow: {
        if (mode == std_utf8_mode::wide)
            return std::locale(base, static_cast<std::collate<char>*>(
                                         new utf8_collator_from_wide(name)));
        std::locale l(base, new std::collate_byname<char>(name.c_str()));
        // A runtime may accept a UTF-8 name and still collate its narrow text badly, so the facet
        // just installed is probed. If it fails, the wide-based collator replaces it in the same
        // slot of the locale.
        if (mode == std_utf8_mode::runtime && !narrow_collation_ok(l))
            l = std::locale(l, static_cast<std::collate<char>*>(new utf8_collator_from_wide(name)));
        return l;
    }
    case char_facet_t::wide:
        return std::locale(base, new std::collate_byname<wchar_t>(name.c_str()));
    default:
        return base;
    }
}

std::locale make_conversion_facets(std::locale const& base, std::string const& name,
                                   char_facet_t type, std_utf8_mode mode) {
    switch (type) {
    case char_facet_t::narrow:
        // Holds for mode runtime too: the narrow ctype maps one char at a time and cannot change a
        // letter that takes several bytes in UTF-8.
        if (mode != std_utf8_mode::none)
            return std::locale(base, static_cast<converter<char>*>(new utf8_converter(name)));
        return std::locale(base, static_cast<converter<char>*>(new std_converter<char>(name)));
    case char_facet_t::wide:
        return std::locale(base,
                           static_cast<converter<wchar_t>*>(new std_converter<wchar_t>(name)));
    default:
        return base;
    }
}

}  // namespace quelm::locale::impl_std
