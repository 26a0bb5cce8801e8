#pragma once

// The ICU backend's collation facets (internal): collate_impl<CharT>, the
// collator<CharT> that sorts by ICU's rules for the locale at each of the
// five levels, and the installer that puts it beside a std::collate<CharT>
// over a second, independent instance.

#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/localization_backend.hpp>

#include "icu/formatter.hpp"
#include "icu/per_thread.hpp"
#include "ucnv_wrapper.hpp"

namespace quelm::locale::impl_icu {

template <class CharT>
class collate_impl : public collator<CharT> {
public:
    using string_type = std::basic_string<CharT>;

    // Narrow text is in the locale's encoding: ICU must be able to open it
    // (conv::invalid_charset_error otherwise). Wide text is UTF-32.
    explicit collate_impl(icu_locale_data const& data);
    ~collate_impl() override;

    // -1, 0 or 1; std::runtime_error "Collation failed:<ICU name>" when ICU
    // reports a failure. Levels outside primary..identical are clamped.
    int compare(collate_level level, CharT const* b1, CharT const* e1, CharT const* b2,
                CharT const* e2) const override;
    // One character per byte of ICU's sort key, its terminating zero included.
    string_type transform(collate_level level, CharT const* b, CharT const* e) const override;
    // The PJW/ELF hash of the sort key: equal keys, equal hashes, in any thread.
    long hash(collate_level level, CharT const* b, CharT const* e) const override;

    // This thread's collator for `level` (clamped), made on first use;
    // std::runtime_error "Creation of collate failed:<ICU name>".
    icu::Collator& collator_for_level(collate_level level) const;
    // ICU's own result for the two texts; failures are left in `status`.
    // UTF-8 text is compared as it stands, other encodings after decoding.
    int compare_at_level(collate_level level, CharT const* b1, CharT const* e1, CharT const* b2,
                         CharT const* e2, UErrorCode& status) const;
    // ICU's sort key of [b, e), terminating zero included. Narrow text is
    // decoded in every encoding, so bytes the encoding cannot decode are
    // dropped (also in UTF-8, where compare sees them as U+FFFD).
    std::vector<std::uint8_t> sort_key(collate_level level, CharT const* b, CharT const* e) const;

private:
    struct thread_converter;
    icu::Collator& thread_collator(int level) const;
    // The slow roads, kept out of line so that the common one stays short.
    icu::Collator& new_collator(int level) const;
    int compare_decoded(int level, CharT const* b1, CharT const* e1, CharT const* b2,
                        CharT const* e2, UErrorCode& status) const;
    icu::UnicodeString to_unicode(CharT const* b, CharT const* e) const;

    // Narrow only: the converter each thread's own is cloned from. It is
    // never used for conversion itself, so clones may be taken concurrently.
    std::unique_ptr<ucnv_wrapper> prototype_;
    mutable per_thread_ptr<thread_converter> converter_;
    icu::Locale locale_;
    mutable per_thread_ptr<icu::Collator> collators_[5];
    bool is_utf8_;
};

extern template class collate_impl<char>;
extern template class collate_impl<wchar_t>;

// `base` plus collator<CharT> and std::collate<CharT> for the character type;
// other types give the base unchanged. Construction errors propagate.
std::locale make_collation_facets(std::locale const& base, icu_locale_data const& data,
                                  char_facet_t type);

}  // namespace quelm::locale::impl_icu
