// The std backend's formatting and parsing facets: the core's number facets
// over the runtime's punctuation and time facets, with narrow UTF-8
// punctuation rebuilt from the wide facets, whose separators and symbols may
// take more than one byte.

#include <ios>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/number_format.hpp>
#include <quelm/locale/util/number_parse.hpp>

#include "std_backend.hpp"

namespace quelm::locale::impl_std {

namespace {

// Accepts space to tilde, the characters that are a single byte with the same value in UTF-8;
// control characters and DEL are left out.
bool printable(wchar_t c) { return c >= 0x20 && c <= 0x7E; }

std::string to_utf8(std::wstring const& s) {
    return conv::utf_to_utf<char>(s.data(), s.data() + s.size(), conv::skip);
}

}  // namespace

// Reduces wide punctuation to single chars. A point ',' with separator 0xA0 gives ' ' and ',' and
// keeps the grouping; a point '.' with separator 0x2019 gives ',' and '.' with no grouping. The
// result lists the separator first, the parameters list the point first.
narrow_separators narrow_separator_rule(wchar_t decimal_point, wchar_t thousands_sep,
                                        std::string const& grouping) {
    // Without a usable point the whole set falls back to ',' and '.', and the grouping is emptied
    // so that digits are not grouped.
    if (!printable(decimal_point)) return {',', '.', std::string()};
    if (printable(thousands_sep))
        return {static_cast<char>(thousands_sep), static_cast<char>(decimal_point), grouping};
    // A no-break space takes two bytes in UTF-8, so a plain space stands in for it and the digits
    // stay grouped.
    if (thousands_sep == 0xA0) return {' ', static_cast<char>(decimal_point), grouping};
    return {',', static_cast<char>(decimal_point), std::string()};
}

namespace {

class utf8_numpunct_from_wide final : public std::numpunct<char> {
public:
    // Copies what it needs out of the wide facet, so the object holds no reference to the named
    // locale afterwards. The true and false names are strings and may keep multi-byte characters;
    // the separators must each fit one char.
    explicit utf8_numpunct_from_wide(std::locale const& named) : std::numpunct<char>(std::size_t(0)) {
        auto const& w = std::use_facet<std::numpunct<wchar_t>>(named);
        sep_ = narrow_separator_rule(w.decimal_point(), w.thousands_sep(), w.grouping());
        truename_ = to_utf8(w.truename());
        falsename_ = to_utf8(w.falsename());
    }

protected:
    char do_decimal_point() const override { return sep_.decimal_point; }
    char do_thousands_sep() const override { return sep_.thousands_sep; }
    std::string do_grouping() const override { return sep_.grouping; }
    std::string do_truename() const override { return truename_; }
    std::string do_falsename() const override { return falsename_; }

private:
    std::string truename_;
    std::string falsename_;
    narrow_separators sep_;
};

// Intl selects the same variant of the wide facet, so the international and the national currency
// forms are each rebuilt from their own source.
template <bool Intl>
class utf8_moneypunct_from_wide final : public std::moneypunct<char, Intl> {
public:
    explicit utf8_moneypunct_from_wide(std::locale const& named)
        : std::moneypunct<char, Intl>(std::size_t(0)) {
        auto const& w = std::use_facet<std::moneypunct<wchar_t, Intl>>(named);
        sep_ = narrow_separator_rule(w.decimal_point(), w.thousands_sep(), w.grouping());
        // Symbol and signs are strings, so they are encoded in full: a euro sign, 0x20AC, becomes
        // the bytes E2 82 AC.
        curr_symbol_ = to_utf8(w.curr_symbol());
        positive_sign_ = to_utf8(w.positive_sign());
        negative_sign_ = to_utf8(w.negative_sign());
        // The digit count and the patterns hold no characters of the text and are taken over as
        // they are.
        frac_digits_ = w.frac_digits();
        pos_format_ = w.pos_format();
        neg_format_ = w.neg_format();
    }

protected:
    char do_decimal_point() const override { return sep_.decimal_point; }
    char do_thousands_sep() const override { return sep_.thousands_sep; }
    std::string do_grouping() const override { return sep_.grouping; }
    std::string do_curr_symbol() const override { return curr_symbol_; }
    std::string do_positive_sign() const override { return positive_sign_; }
    std::string do_negative_sign() const override { return negative_sign_; }
    int do_frac_digits() const override { return frac_digits_; }
    std::money_base::pattern do_pos_format() const override { return pos_format_; }
    std::money_base::pattern do_neg_format() const override { return neg_format_; }

private:
    narrow_separators sep_;
    std::string curr_symbol_;
    std::string positive_sign_;
    std::string negative_sign_;
    int frac_digits_;
    std::money_base::pattern pos_format_;
    std::money_base::pattern neg_format_;
};

// The time text of a named locale whatever stream it is written to: the
// runtime's time_put takes its names from the stream's locale, so it is
// handed a stream state of our own, imbued with the named locale.
template <class CharT>
class time_put_from_base final : public std::time_put<CharT> {
public:
    using iter_type = typename std::time_put<CharT>::iter_type;
    // base_ points at a facet owned by the named locale. Imbuing ios_ with that locale stores a
    // copy of it, which keeps the facet alive as long as this object. The stream state has no
    // buffer, as the text goes out through the iterator.
    explicit time_put_from_base(std::locale const& named)
        : std::time_put<CharT>(0), base_(&std::use_facet<std::time_put<CharT>>(named)),
          ios_(nullptr) {
        ios_.imbue(named);
    }

protected:
    iter_type do_put(iter_type out, std::ios_base&, CharT fill, std::tm const* t, char format,
                     char modifier) const override {
        // Goes through the public put, since do_put of another facet object is protected. The
        // caller's stream state is left out on purpose: its locale would otherwise supply the
        // month and day names.
        return base_->put(out, ios_, fill, t, format, modifier);
    }

private:
    std::time_put<CharT> const* base_;
    mutable std::basic_ios<CharT> ios_;  // only read by the runtime's time_put
};

// Narrow UTF-8 time text from the wide time_put of a named locale.
class utf8_time_put_from_wide final : public std::time_put<char> {
public:
    explicit utf8_time_put_from_wide(std::locale const& named)
        : std::time_put<char>(0), named_(named) {}

protected:
    // Writes the text to a temporary wide stream first and then encodes it as a whole. A month
    // name "März" is four wide characters but five bytes, as 0xE4 becomes C3 A4.
    iter_type do_put(iter_type out, std::ios_base&, char fill, std::tm const* t, char format,
                     char modifier) const override {
        std::wostringstream ws;
        // The runtime takes the names from the stream's locale, so choosing the facet alone would
        // not be enough.
        ws.imbue(named_);
        auto const& w = std::use_facet<std::time_put<wchar_t>>(named_);
        // A fill byte is a character only below 0x80; through unsigned char
        // it at least stays a code point.
        w.put(std::ostreambuf_iterator<wchar_t>(ws), ws,
              static_cast<wchar_t>(static_cast<unsigned char>(fill)), t, format, modifier);
        std::string const text = to_utf8(ws.str());
        for (char c : text) *out++ = c;
        return out;
    }

private:
    // Held by value, so that the wide facet fetched at each call stays alive.
    std::locale named_;
};

// Each step makes a new locale with one more facet, and each locale owns the facets it was given.
// The number parser is added beside the punctuation of the same name; a name the runtime refuses
// makes a _byname constructor throw.
template <class CharT>
std::locale add_byname_parsing_facets(std::locale const& base, std::string const& name) {
    char const* const n = name.c_str();
    std::locale l(base, new std::numpunct_byname<CharT>(n));
    l = std::locale(l, new std::moneypunct_byname<CharT, true>(n));
    l = std::locale(l, new std::moneypunct_byname<CharT, false>(n));
    l = std::locale(l, new std::ctype_byname<CharT>(n));
    return std::locale(l, static_cast<std::num_get<CharT>*>(new util::base_num_parse<CharT>()));
}

// Starts from the parsing set, so a locale made for formatting also receives the number parser,
// punctuation and ctype of the name. The named locale is built in full for the time facet, which
// needs it as its stream's locale.
template <class CharT>
std::locale add_byname_formatting_facets(std::locale const& base, std::string const& name) {
    std::locale l = add_byname_parsing_facets<CharT>(base, name);
    std::locale const named(name.c_str());
    l = std::locale(l, static_cast<std::time_put<CharT>*>(new time_put_from_base<CharT>(named)));
    return std::locale(l, static_cast<std::num_put<CharT>*>(new util::base_num_format<CharT>()));
}

// Replaces the number and both money punctuation facets and leaves the others of the base alone.
std::locale add_utf8_punctuation(std::locale const& base, std::locale const& named) {
    std::locale l(base, static_cast<std::numpunct<char>*>(new utf8_numpunct_from_wide(named)));
    l = std::locale(l, static_cast<std::moneypunct<char, true>*>(
                           new utf8_moneypunct_from_wide<true>(named)));
    return std::locale(l, static_cast<std::moneypunct<char, false>*>(
                              new utf8_moneypunct_from_wide<false>(named)));
}

}  // namespace

// The facet has a reference count of 0: the caller hands it to a std::locale, which then deletes
// it.
std::time_put<char>* new_utf8_time_put_from_wide(std::locale const& named) {
    return new utf8_time_put_from_wide(named);
}

std::locale make_formatting_facets(std::locale const& base, std::string const& name,
                                   char_facet_t type, std_utf8_mode mode) {
    switch (type) {
    case char_facet_t::narrow: {
        if (mode == std_utf8_mode::none) return add_byname_formatting_facets<char>(base, name);
        // Both UTF-8 modes rebuild the punctuation from the wide facets; the mode decides just
        // where the time text comes from. Unlike the path above, this one installs no ctype and no
        // number parser.
        std::locale const named(name.c_str());
        std::time_put<char>* tp;
        if (mode == std_utf8_mode::runtime)
            tp = new time_put_from_base<char>(named);
        else
            tp = new_utf8_time_put_from_wide(named);
        // The temporary locale takes ownership of tp before the punctuation is added, so the time
        // facet is freed if a later step throws.
        std::locale l = add_utf8_punctuation(std::locale(base, tp), named);
        return std::locale(l, static_cast<std::num_put<char>*>(new util::base_num_format<char>()));
    }
    case char_facet_t::wide:
        return add_byname_formatting_facets<wchar_t>(base, name);
    default:
        return base;
    }
}

std::locale make_parsing_facets(std::locale const& base, std::string const& name,
                                char_facet_t type, std_utf8_mode mode) {
    switch (type) {
    case char_facet_t::narrow: {
        if (mode == std_utf8_mode::none) return add_byname_parsing_facets<char>(base, name);
        std::locale const named(name.c_str());
        // The narrow ctype of the base stays in place here, while the path for other encodings
        // installs the one of the name.
        std::locale l = add_utf8_punctuation(base, named);
        return std::locale(l, static_cast<std::num_get<char>*>(new util::base_num_parse<char>()));
    }
    case char_facet_t::wide:
        return add_byname_parsing_facets<wchar_t>(base, name);
    default:
        return base;
    }
}

}  // namespace quelm::locale::impl_std
