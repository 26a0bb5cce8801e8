// Collation by ICU: one collator per thread and level, compare directly on
// UTF-8 text, sort keys and their hash.

#include "icu/collation.hpp"

#include <stdexcept>
#include <type_traits>

#include <unicode/stringpiece.h>
#include <unicode/ucol.h>

#include <quelm/locale/detail/std_collate_adapter.hpp>

#include "icu/unicode_text.hpp"

namespace quelm::locale::impl_icu {

namespace {

// Keeps the level a valid index for strength_of_level and for collators_, both of five entries: -3
// becomes 0 and 7 becomes 4.
inline int clamp_level(collate_level level) {
    int const l = static_cast<int>(level);
    return l < 0 ? 0 : (l > 4 ? 4 : l);
}

// Indexed by the clamped level, so the order must follow the numeric values of collate_level, and
// the length must match the upper bound in clamp_level.
constexpr UColAttributeValue strength_of_level[5] = {UCOL_PRIMARY, UCOL_SECONDARY, UCOL_TERTIARY,
                                                     UCOL_QUATERNARY, UCOL_IDENTICAL};

// Appends ICU's symbolic name directly to the prefix, giving for example "Collation
// failed:U_MEMORY_ALLOCATION_ERROR".
[[noreturn]] void raise_with_text(char const* text, UErrorCode status) {
    throw std::runtime_error(std::string(text) + u_errorName(status));
}

int sign_of(int r) {
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

// Owns one cloned converter and closes it on destruction. Copying is deleted because two owners
// would close the same handle twice.
template <class CharT>
struct collate_impl<CharT>::thread_converter {
    explicit thread_converter(UConverter* c) : cvt(c) {}
    thread_converter(thread_converter const&) = delete;
    thread_converter& operator=(thread_converter const&) = delete;
    ~thread_converter() { ucnv_close(cvt); }
    UConverter* cvt;
};

// Opening the prototype here makes an unusable encoding fail at construction rather than at the
// first comparison. For wide text prototype_ stays null, and to_unicode does not touch it there.
template <class CharT>
collate_impl<CharT>::collate_impl(icu_locale_data const& data)
    : collator<CharT>(0), locale_(data.locale), is_utf8_(data.data.is_utf8()) {
    if constexpr (std::is_same_v<CharT, char>) {
        prototype_ = std::make_unique<ucnv_wrapper>(data.data.encoding(), false);
        prototype_->max_char_size =
            static_cast<std::uint32_t>(ucnv_getMaxCharSize(prototype_->cvt()));
    }
}

// Defined here because thread_converter is complete only in this file; the header merely declares
// it.
template <class CharT>
collate_impl<CharT>::~collate_impl() = default;

// Expects a level that is already clamped, as it indexes the array unchecked. The reference points
// into this thread's slot and must not be handed to another thread.
template <class CharT>
inline icu::Collator& collate_impl<CharT>::thread_collator(int level) const {
    if (icu::Collator* held = collators_[level].get()) return *held;
    return new_collator(level);
}

template <class CharT>
icu::Collator& collate_impl<CharT>::collator_for_level(collate_level level) const {
    return thread_collator(clamp_level(level));
}

// The strength is set before the collator is stored. If any step fails, the unique_ptr frees it
// and the slot stays empty, so the next call tries again instead of finding a collator of the
// wrong strength.
template <class CharT>
[[gnu::noinline]] icu::Collator& collate_impl<CharT>::new_collator(int level) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale_, status));
    if (U_FAILURE(status)) raise_with_text("Creation of collate failed:", status);
    if (!made) raise_with_text("Creation of collate failed:", U_MEMORY_ALLOCATION_ERROR);
    made->setAttribute(UCOL_STRENGTH, strength_of_level[level], status);
    if (U_FAILURE(status)) raise_with_text("Creation of collate failed:", status);
    icu::Collator* const held = made.release();
    collators_[level].reset(held);  // deletes it when it cannot be kept
    return *held;
}

template <class CharT>
icu::UnicodeString collate_impl<CharT>::to_unicode(CharT const* b, CharT const* e) const {
    if constexpr (std::is_same_v<CharT, char>) {
        // UTF-8 is read as compareUTF8 reads it, each ill-formed sequence
        // as one U+FFFD, so that sort keys order texts as compare does.
        if (is_utf8_)
            return icu::UnicodeString::fromUTF8(
                icu::StringPiece(b, icu_length(static_cast<std::size_t>(e - b))));
        // ICU converters keep state between calls: each thread decodes with
        // its own.
        thread_converter* own = converter_.get();
        // First decoding in this thread: clone the prototype and keep the clone for later calls.
        // Only the clone converts, so the prototype's state is never disturbed.
        if (own == nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            UConverter* clone = ucnv_clone(prototype_->cvt(), &status);
            if (U_FAILURE(status)) {
                if (clone != nullptr) ucnv_close(clone);
                raise_icu_error(status, "");
            }
            if (clone == nullptr) raise_icu_error(U_MEMORY_ALLOCATION_ERROR, "");
            std::unique_ptr<thread_converter> made;
            // Until the wrapper exists nothing owns the clone, so a failed allocation must close
            // it by hand. Afterwards the wrapper's destructor does so.
            try {
                made = std::make_unique<thread_converter>(clone);
            } catch (...) {
                ucnv_close(clone);
                throw;
            }
            own = made.release();
            converter_.reset(own);
        }
        return narrow_to_unicode(own->cvt, b, e);
    } else {
        return wide_to_unicode(b, e);
    }
}

// Returns ICU's result without checking it. The status must be a success on entry, because ICU
// does no work when given a failure, and the caller must look at it before using the result.
template <class CharT>
int collate_impl<CharT>::compare_at_level(collate_level level, CharT const* b1, CharT const* e1,
                                          CharT const* b2, CharT const* e2,
                                          UErrorCode& status) const {
    if constexpr (std::is_same_v<CharT, char>) {
        if (is_utf8_) {
            icu::StringPiece const left(b1, icu_length(static_cast<std::size_t>(e1 - b1)));
            icu::StringPiece const right(b2, icu_length(static_cast<std::size_t>(e2 - b2)));
            return thread_collator(clamp_level(level)).compareUTF8(left, right, status);
        }
    }
    return compare_decoded(clamp_level(level), b1, e1, b2, e2, status);
}

template <class CharT>
[[gnu::noinline]] int collate_impl<CharT>::compare_decoded(int level, CharT const* b1,
                                                           CharT const* e1, CharT const* b2,
                                                           CharT const* e2,
                                                           UErrorCode& status) const {
    // Both texts are decoded in turn by the same thread converter, each into a string of its own,
    // so the second decoding does not affect the first.
    icu::UnicodeString const left = to_unicode(b1, e1);
    icu::UnicodeString const right = to_unicode(b2, e2);
    return thread_collator(level).compare(left, right, status);
}

// The status is checked before the result is used, since after a failure the number says nothing
// about the order of the texts.
template <class CharT>
int collate_impl<CharT>::compare(collate_level level, CharT const* b1, CharT const* e1,
                                 CharT const* b2, CharT const* e2) const {
    UErrorCode status = U_ZERO_ERROR;
    int const r = compare_at_level(level, b1, e1, b2, e2, status);
    if (U_FAILURE(status)) raise_with_text("Collation failed:", status);
    return sign_of(r);
}

template <class CharT>
std::vector<std::uint8_t> collate_impl<CharT>::sort_key(collate_level level, CharT const* b,
                                                        CharT const* e) const {
    icu::UnicodeString const text = to_unicode(b, e);
    icu::Collator& coll = collator_for_level(level);
    // A first guess of one byte per UTF-16 unit plus the terminator. getSortKey returns the size
    // it needs even when the buffer is too short: 3 units give 4 bytes, and if ICU reports 9, the
    // buffer grows to 9 and the call is repeated.
    std::vector<std::uint8_t> key(static_cast<std::size_t>(text.length()) + 1);
    int32_t n = coll.getSortKey(text, key.data(), icu_length(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(n));
        n = coll.getSortKey(text, key.data(), n);
    }
    // Trims the buffer to what was written, terminator included. A return of 0, ICU's sign of
    // failure, yields an empty key.
    key.resize(static_cast<std::size_t>(n));
    return key;
}

template <class CharT>
auto collate_impl<CharT>::transform(collate_level level, CharT const* b, CharT const* e) const
    -> string_type {
    std::vector<std::uint8_t> const key = sort_key(level, b, e);
    // Bytes zero-extended, never sign-extended, so that wide keys order as
    // the byte keys do.
    return string_type(key.begin(), key.end());
}

template <class CharT>
long collate_impl<CharT>::hash(collate_level level, CharT const* b, CharT const* e) const {
    std::vector<std::uint8_t> key = sort_key(level, b, e);
    // The loop below stops at the first zero. A normal key already ends in one, so this byte
    // changes no hash, but it ends the loop for an empty key, whose hash is then 0.
    key.push_back(0);
    std::uint32_t h = 0;
    for (std::uint8_t const* p = key.data(); *p != 0; ++p) {
        // Each byte shifts the hash by four bits. Bits that reach the top nibble are cleared and
        // folded back lower down: 0x12345678 gives g = 0x10000000, h becomes 0x02345678, and XOR
        // with 0x10 gives 0x02345668.
        h = (h << 4) + *p;
        if (std::uint32_t const g = h & 0xF0000000u) {
            h &= ~0xF0000000u;
            h ^= g >> 24;
        }
    }
    // The top nibble is always clear here, so the value is below 2^28 and stays non-negative even
    // where long has 32 bits.
    return static_cast<long>(h);
}

template class collate_impl<char>;
template class collate_impl<wchar_t>;

namespace {

// The std::collate facet's collator, of a type with internal linkage: the
// run-time type names of such types compare by address alone, which spares
// the dynamic_cast in each std::use_facet two string comparisons (a
// std::locale used as a comparator looks its facet up on every call).
template <class CharT>
class standard_collate_impl final : public collate_impl<CharT> {
public:
    using collate_impl<CharT>::collate_impl;
};

// Installs two facets in two steps, the second on top of the locale that already holds the first.
// Each cast selects the interface that callers look up, and each release hands ownership to the
// locale.
template <class CharT>
std::locale add_collation(std::locale const& base, icu_locale_data const& data) {
    // Both made before the base is touched: an encoding ICU cannot open
    // installs nothing.
    std::unique_ptr<collate_impl<CharT>> facet(new collate_impl<CharT>(data));
    using adapter = impl::std_collate_adapter<CharT, standard_collate_impl<CharT>>;
    // The adapter is built from the same data but does not share the first facet's collators. If
    // this throws, the unique_ptr above frees the first facet.
    std::unique_ptr<adapter> standard(new adapter(data));
    std::locale const with_facet(base, static_cast<collator<CharT>*>(facet.release()));
    return std::locale(with_facet, static_cast<std::collate<CharT>*>(standard.release()));
}

}  // namespace

// Only the requested character type gets collation facets; the other one keeps whatever the base
// locale has.
std::locale make_collation_facets(std::locale const& base, icu_locale_data const& data,
                                  char_facet_t type) {
    switch (type) {
        case char_facet_t::narrow:
            return add_collation<char>(base, data);
        case char_facet_t::wide:
            return add_collation<wchar_t>(base, data);
        default:
            return base;
    }
}

}  // namespace quelm::locale::impl_icu
