#pragma once

// boundary::boundary_indexing<CharT>: the facet that finds the break points
// of a text (characters, words, sentences, lines) by the locale's rules.
//
//   auto const& bi = std::use_facet<boundary::boundary_indexing<char>>(loc);
//   std::string text = "Hello 42";
//   auto index = bi.map(boundary::boundary_kind::word, text.data(), text.data() + text.size());
//   // {0, 0}, {5, 0xF00}, {6, 0xF}, {8, 0xF0}
//
// map() returns the index in increasing offset order. Its first entry is
// always offset 0 with rule 0; each further entry is one boundary, the last
// one at the end of the text (an empty text gives the first entry alone).
// Offsets count the caller's own code units: bytes for char (in the locale's
// encoding), code points for wchar_t (UTF-32).
//
// The rule of an entry tells what kind of segment ends there; when the rules
// give several statuses for one boundary their masks are or-ed together:
//   character: 0xF for every boundary;
//   word:      0xF not a word (spaces, punctuation), 0xF0 number, 0xF00
//              letters, 0xF000 kana, 0xF0000 ideographs;
//   sentence:  0xF ended by a terminator, 0xF0 ended by a hard separator or
//              the end of the text;
//   line:      0xF soft break (a break opportunity), 0xF0 hard break.
//
// Only the ICU backend installs this facet; a locale without it makes
// std::use_facet throw std::bad_cast. map() throws std::runtime_error for a
// kind outside boundary_kind, std::length_error for a text longer than
// 2^31 - 1 units (after conversion to UTF-16), and for char text in an
// encoding ICU cannot open conv::invalid_charset_error. Bytes that do not
// convert are skipped by the analysis and belong to the segment that follows
// them (at the end of the text, to the last one); invalid UTF-8 and wide
// values that are no code point count as U+FFFD. A facet serves any number
// of threads at once.

#include <cstddef>
#include <cstdint>
#include <locale>
#include <vector>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale::boundary {

enum class boundary_kind : int { character = 0, word = 1, sentence = 2, line = 3 };

// One boundary: its offset from the start of the text in the caller's code
// units, and the or-ed rule masks of the segment that ends there.
struct break_point {
    std::uint64_t offset = 0;
    std::uint32_t rule = 0;
};

template <class CharT>
class QUELM_LOCALE_DECL boundary_indexing : public std::locale::facet,
                                            public detail::facet_id<boundary_indexing<CharT>> {
public:
    using char_type = CharT;

    // The index of [begin, end) for `kind`; a new vector owned by the caller.
    virtual std::vector<break_point> map(boundary_kind kind, CharT const* begin,
                                         CharT const* end) const = 0;

protected:
    explicit boundary_indexing(std::size_t refs = 0) : std::locale::facet(refs) {}
    ~boundary_indexing() override;
};

extern template class boundary_indexing<char>;
extern template class boundary_indexing<wchar_t>;

}  // namespace quelm::locale::boundary
