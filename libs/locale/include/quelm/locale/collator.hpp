#pragma once

// collator<CharT>: the library's collation facet, comparing at a chosen
// level of strength. A locale generated for the collation category also
// carries a std::collate<CharT> over the same rules, which always compares
// at level identical.
//
//   auto const& c = std::use_facet<quelm::locale::collator<char>>(loc);
//   c.compare(quelm::locale::collate_level::primary, "a", "A");  // 0

#include <locale>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale {

enum class collate_level { primary = 0, secondary = 1, tertiary = 2, quaternary = 3, identical = 4 };

template <class CharT>
class QUELM_LOCALE_DECL collator : public std::locale::facet,
                                   public detail::facet_id<collator<CharT>> {
public:
    using char_type = CharT;
    using string_type = std::basic_string<CharT>;

    // Negative, 0 or positive as [b1, e1) sorts before, with or after [b2, e2).
    virtual int compare(collate_level level, CharT const* b1, CharT const* e1, CharT const* b2,
                        CharT const* e2) const = 0;
    // The sort key of [b, e): keys compare as the texts do.
    virtual string_type transform(collate_level level, CharT const* b, CharT const* e) const = 0;
    virtual long hash(collate_level level, CharT const* b, CharT const* e) const = 0;

    int compare(collate_level level, string_type const& l, string_type const& r) const {
        return compare(level, l.data(), l.data() + l.size(), r.data(), r.data() + r.size());
    }
    string_type transform(collate_level level, string_type const& s) const {
        return transform(level, s.data(), s.data() + s.size());
    }
    long hash(collate_level level, string_type const& s) const {
        return hash(level, s.data(), s.data() + s.size());
    }

protected:
    explicit collator(std::size_t refs = 0) : std::locale::facet(refs) {}
    ~collator() override;
};

extern template class collator<char>;
extern template class collator<wchar_t>;

}  // namespace quelm::locale
