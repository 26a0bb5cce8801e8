/*
 * Compares UTF-16 texts through ICU collators, one for each pair of locale row and comparison
 * flags, built on demand and kept in a table that all threads share. CompareStringW first tries
 * the collator its thread used last. Any call that does not fit goes through compare_in_full,
 * which checks the arguments in full and then looks the collator up. Sharing works because a
 * collator is configured before it enters the table and is only used through const calls
 * afterwards.
 */
#include <atomic>
#include <memory>
#include <mutex>

#include <unicode/coll.h>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

using nls_detail::fail;

// Case and accents ignored: primary strength; case only: secondary; accents
// only: primary with the case level; neither: tertiary. Ignoring symbols
// shifts every variable character (spaces, punctuation, symbols) out of the
// compared levels.
std::unique_ptr<icu::Collator> make_collator(locale_registry_entry const& row, DWORD flags) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(nls_detail::icu_locale_of(row), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    bool const ignore_case = (flags & NORM_IGNORECASE) != 0;
    bool const ignore_accents = (flags & NORM_IGNORENONSPACE) != 0;
    if (ignore_case && ignore_accents) {
        collator->setStrength(icu::Collator::PRIMARY);
    } else if (ignore_case) {
        collator->setStrength(icu::Collator::SECONDARY);
    } else if (ignore_accents) {
        // Primary strength drops accents and case alike; the case level then brings back case
        // alone, so "a" equals "á" but still differs from "A".
        collator->setStrength(icu::Collator::PRIMARY);
        collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
    } else {
        collator->setStrength(icu::Collator::TERTIARY);
    }
    // Shifting alone would cover spaces and punctuation only, so the limit is raised to take in
    // symbols. No branch above compares a fourth level, so shifted characters vanish: "a-b" equals
    // "ab".
    if ((flags & NORM_IGNORESYMBOLS) != 0) {
        collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, status);
        collator->setMaxVariable(UCOL_REORDER_CODE_SYMBOL, status);
    }
    // ICU setters do nothing once `status` holds a failure, so one check covers them all.
    if (U_FAILURE(status)) return nullptr;
    return collator;
}

}  // namespace

namespace nls_detail {

// Flattened two-way table: each row owns `collator_kinds` consecutive slots. Null means not built
// yet.
std::atomic<icu::Collator const*> collators[max_rows * collator_kinds] = {};
// The null collator marks "nothing used yet"; the zero LCID cannot do so, because 0 is a valid
// locale.
thread_local last_collator last_used __attribute__((tls_model("initial-exec"))) = {0, 0, nullptr};

icu::Collator const* collator_for(locale_registry_entry const& row, DWORD flags) noexcept {
    static std::mutex build;
    DWORD const kind = flags & collation_flags;
    try {
        // Only the masked flags choose the slot, so flags that are accepted without effect do not
        // cause a second collator. Exceptions stop here because the function is noexcept.
        return built_once(collators[row_index(row) * collator_kinds + kind], build,
                          [&] { return make_collator(row, kind); });
    } catch (...) {
        return nullptr;
    }
}

// Null comes back with the last error already set, so a caller can simply return 0.
icu::Collator const* make_or_find_collator(LCID lcid, DWORD flags) noexcept {
    locale_registry_entry const* row = find_locale(lcid);
    if (row == nullptr) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    icu::Collator const* collator = collator_for(*row, flags);
    if (collator == nullptr) fail(ERROR_OUTOFMEMORY);
    return collator;
}

}  // namespace nls_detail

namespace {

// Every case CompareStringW's fast path leaves out: NUL-terminated texts,
// bad arguments and the first use of a locale.
__attribute__((noinline)) int compare_in_full(LCID lcid, DWORD flags, char16_t const* text1, int length1,
                                              char16_t const* text2, int length2) noexcept {
    // Bad text is reported ahead of bad flags, and both ahead of a locale that cannot be found.
    nls_detail::source_text first;
    nls_detail::source_text second;
    if (!nls_detail::read_source(text1, length1, first) || !nls_detail::read_source(text2, length2, second))
        return fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~(nls_detail::collation_flags | nls_detail::accepted_sort_flags)) != 0)
        return fail(ERROR_INVALID_FLAGS);
    icu::Collator const* collator = nls_detail::collator_of(lcid, flags);
    if (collator == nullptr) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult const order =
        collator->compare(first.units.data(), static_cast<int32_t>(first.units.size()), second.units.data(),
                          static_cast<int32_t>(second.units.size()), status);
    if (U_FAILURE(status)) return fail(ERROR_OUTOFMEMORY);
    // ICU answers -1, 0 or 1; adding 2 gives CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN.
    return static_cast<int>(order) + 2;
}

}  // namespace

int CompareStringW(LCID lcid, DWORD flags, char16_t const* text1, int length1, char16_t const* text2,
                   int length2) noexcept {
    // A run of comparisons of counted texts in the locale and flags of the
    // thread's previous one: straight to ICU.
    nls_detail::last_collator const& last = nls_detail::last_used;
    // The last flag test is needed because `kind` is compared after masking: an unsupported bit
    // would otherwise slip through unreported.
    if (length1 > 0 && length2 > 0 && text1 != nullptr && text2 != nullptr && last.lcid == lcid &&
        last.kind == (flags & nls_detail::collation_flags) && last.collator != nullptr &&
        (flags & ~(nls_detail::collation_flags | nls_detail::accepted_sort_flags)) == 0) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult const order = last.collator->compare(text1, length1, text2, length2, status);
        if (U_FAILURE(status)) return fail(ERROR_OUTOFMEMORY);
        return static_cast<int>(order) + 2;
    }
    return compare_in_full(lcid, flags, text1, length1, text2, length2);
}

}  // namespace quelm::win32
