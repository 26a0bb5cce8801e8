#pragma once

// What the national-language calls share: the failure value, the Windows
// size protocol for texts, and the ICU locale of a table row. Internal.

#include <atomic>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <quelm/win32/nls.hpp>

namespace quelm::win32::nls_detail {

// Sets the last error and returns the calls' failure value, 0.
inline int fail(DWORD error) noexcept {
    SetLastError(error);
    return 0;
}

// A caller's input text: `length` -1 means NUL-terminated. Null with a
// length other than 0, or a length below -1, is no text. `nul_terminated`
// tells whether the text's own NUL (not in `units`) was asked for.
struct source_text {
    std::u16string_view units;
    bool nul_terminated = false;
};

inline bool read_source(char16_t const* text, int length, source_text& out) noexcept {
    if (length < -1 || (text == nullptr && length != 0)) return false;
    if (length == -1) {
        out.units = std::u16string_view(text);
        out.nul_terminated = true;
        if (out.units.size() >= static_cast<std::size_t>(INT_MAX)) return false;  // the NUL must fit an int
    } else {
        out.units = std::u16string_view(text != nullptr ? text : u"", static_cast<std::size_t>(length));
        out.nul_terminated = false;
    }
    return true;
}

// An output buffer of `size` units: a negative size, or a null buffer with a
// size, is invalid.
inline bool valid_output(void const* buffer, int size) noexcept {
    return size >= 0 && (buffer != nullptr || size == 0);
}

// Delivers `text` (already holding the NUL when the call counts one) by the
// size protocol: size 0 asks for the length, too small fails with
// ERROR_INSUFFICIENT_BUFFER.
template <class Unit>
int deliver(std::basic_string_view<Unit> text, Unit* buffer, int size) noexcept {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail(ERROR_INSUFFICIENT_BUFFER);
    int const needed = static_cast<int>(text.size());
    if (size == 0) return needed;
    if (needed > size) return fail(ERROR_INSUFFICIENT_BUFFER);
    if (needed != 0) std::memcpy(buffer, text.data(), text.size() * sizeof(Unit));
    return needed;
}

// Row numbers by LCID (the row's index plus one, 0 for no row) for every
// LCID below `row_number_limit`.
inline constexpr LCID row_number_limit = 0x5500;
struct row_number_table {
    unsigned char of[row_number_limit];
};
extern row_number_table const row_numbers;

// Index of a row in the registry; the invariant row comes after the last.
std::size_t row_index(locale_registry_entry const& row) noexcept;
inline constexpr std::size_t max_rows = 192;

// Entry `index` of a per-thread table of `N` owned objects made on first use,
// or null when the table cannot be allocated. The table lives on the heap
// behind one thread-local pointer: the library's thread-local block must stay
// a few words, because its initial-exec variable puts the whole block in
// glibc's small static reserve, and a block that does not fit there makes
// dlopen of the library fail.
template <class T, std::size_t N>
std::unique_ptr<T>* thread_table_entry(std::size_t index) noexcept {
    thread_local std::unique_ptr<std::array<std::unique_ptr<T>, N>> table;
    if (!table) table.reset(new (std::nothrow) std::array<std::unique_ptr<T>, N>());
    return table ? &(*table)[index] : nullptr;
}

// The ICU locale whose data answers for `row` (ICU's root for the invariant
// row).
icu::Locale icu_locale_of(locale_registry_entry const& row);

// What a slot of a per-locale cache points to, made by `make` (a function
// returning a std::unique_ptr) the first time under `lock` and then only
// read, never freed, like the rest of the platform's process state. A null
// result is not stored, so the next call tries again.
template <class T, class Make>
T const* built_once(std::atomic<T const*>& slot, std::mutex& lock, Make make) {
    if (T const* known = slot.load(std::memory_order_acquire)) return known;
    std::lock_guard<std::mutex> guard(lock);
    if (T const* known = slot.load(std::memory_order_relaxed)) return known;
    T const* made = make().release();
    if (made != nullptr) slot.store(made, std::memory_order_release);
    return made;
}

// The flags that choose a collation; the others change nothing in it.
inline constexpr DWORD collation_flags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS;
// Flags the comparison and sort-key calls accept besides those.
inline constexpr DWORD accepted_sort_flags = SORT_STRINGSORT | LOCALE_NOUSEROVERRIDE;

// The collator of `row` for the collation bits of `flags`, made once per
// row and combination and then shared (ICU collators may be used through
// const calls from any thread); null when ICU cannot make it.
icu::Collator const* collator_for(locale_registry_entry const& row, DWORD flags) noexcept;

// The collators made so far, by row index and collation bits.
inline constexpr std::size_t collator_kinds = collation_flags + 1;
extern std::atomic<icu::Collator const*> collators[];

// What every comparison tries first: the collator already made for a table
// LCID, in a few loads; null sends the caller to find_locale and
// collator_for.
inline icu::Collator const* made_collator(LCID lcid, DWORD flags) noexcept {
    if (lcid >= row_number_limit) return nullptr;
    unsigned const number = row_numbers.of[lcid];
    if (number == 0) return nullptr;
    return collators[(number - 1) * collator_kinds + (flags & collation_flags)].load(std::memory_order_acquire);
}

// The collator for `lcid` and `flags`, or null with the last error set:
// ERROR_INVALID_PARAMETER for an unknown LCID, ERROR_OUTOFMEMORY when ICU
// cannot make it.
icu::Collator const* make_or_find_collator(LCID lcid, DWORD flags) noexcept;

// The last collator each thread used, so that a run of comparisons in one
// locale skips even the table loads.
struct last_collator {
    LCID lcid;
    DWORD kind;
    icu::Collator const* collator;
};
extern thread_local last_collator last_used __attribute__((tls_model("initial-exec")));

inline icu::Collator const* collator_of(LCID lcid, DWORD flags) noexcept {
    DWORD const kind = flags & collation_flags;
    last_collator& last = last_used;
    if (last.collator != nullptr && last.lcid == lcid && last.kind == kind) return last.collator;
    icu::Collator const* collator = made_collator(lcid, flags);
    if (collator == nullptr) collator = make_or_find_collator(lcid, flags);
    // LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT follow the environment:
    // never remembered.
    if (collator != nullptr && lcid < row_number_limit && row_numbers.of[lcid] != 0) last = {lcid, kind, collator};
    return collator;
}

// True for the rows whose casing follows the Turkish rules for i and I.
inline bool turkic_casing(locale_registry_entry const& row) noexcept {
    return std::strcmp(row.iso639, "tr") == 0 || std::strcmp(row.iso639, "az") == 0;
}

}  // namespace quelm::win32::nls_detail
