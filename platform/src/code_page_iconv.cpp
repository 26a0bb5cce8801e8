/*
 * Runs the conversions and lead-byte queries that need iconv, with UTF-32LE as the wide side, so a
 * wchar_t must be a four-byte little-endian unit. Both converters fetch a descriptor from a
 * per-thread cache, convert through a small stack buffer and drain it into a sink that counts or
 * writes. The text is finished by a further iconv call with null input, and characters that cannot
 * be converted are replaced one by one unless the flags ask for an error. Lead bytes are found by
 * trial and kept in a table shared by the threads under a lock.
 */
#include <iconv.h>

#include <bitset>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <quelm/win32/code_page_conversion.hpp>
#include <quelm/win32/code_pages.hpp>
#include <quelm/win32/errors.hpp>

#include "code_page_iconv.hpp"

namespace quelm::win32::detail {

namespace {

iconv_t const no_descriptor = reinterpret_cast<iconv_t>(-1);

// One descriptor per direction and thread, for the last code page used:
// opening one costs more than most conversions.
struct cached_descriptor {
    UINT code_page = 0;
    iconv_t cd = no_descriptor;
    ~cached_descriptor() {
        if (cd != no_descriptor) ::iconv_close(cd);
    }
};

iconv_t descriptor(cached_descriptor& cache, UINT code_page, bool to_wide) noexcept {
    // The last call may have returned early and left the descriptor in a shifted state, so the
    // null call resets it before reuse.
    if (cache.cd != no_descriptor && cache.code_page == code_page) {
        ::iconv(cache.cd, nullptr, nullptr, nullptr, nullptr);
        return cache.cd;
    }
    char const* name = code_page_iconv_name(code_page);
    if (name == nullptr) return no_descriptor;
    iconv_t cd = to_wide ? ::iconv_open("UTF-32LE", name) : ::iconv_open(name, "UTF-32LE");
    if (cd == no_descriptor) return no_descriptor;
    // The old descriptor is closed only after the new one has opened; a failed open leaves the
    // cache as it was.
    if (cache.cd != no_descriptor) ::iconv_close(cache.cd);
    cache.cd = cd;
    cache.code_page = code_page;
    return cd;
}

// The pages whose calls take no flags at all.
bool takes_no_flags(UINT code_page) noexcept {
    return code_page == 42 || (code_page >= 50220 && code_page <= 50229) ||
           (code_page >= 57002 && code_page <= 57011) || code_page == 65000;
}

std::size_t fail_count(DWORD error) noexcept {
    SetLastError(error);
    return 0;
}

// Collects output, counting only or writing into the caller's buffer.
template <typename T>
struct sink {
    T* to;
    std::size_t capacity;  // 0: count only
    std::size_t count = 0;
    // Takes all n units or none. When writing, count never passes capacity, so the subtraction
    // cannot wrap: capacity 4 and count 3 refuse n = 2.
    bool put(T const* from, std::size_t n) noexcept {
        if (capacity != 0) {
            if (capacity - count < n) return false;
            std::memcpy(to + count, from, n * sizeof(T));
        }
        count += n;
        return true;
    }
};

}  // namespace

std::size_t iconv_multi_byte_to_wide(UINT code_page, DWORD flags, char const* source,
                                     std::size_t source_length, wchar_t* wide,
                                     std::size_t wide_length) noexcept {
    if (takes_no_flags(code_page) && flags != 0) return fail_count(ERROR_INVALID_FLAGS);
    thread_local cached_descriptor cache;
    iconv_t cd = descriptor(cache, code_page, true);
    if (cd == no_descriptor) return fail_count(ERROR_INVALID_PARAMETER);
    sink<wchar_t> out{wide, wide_length};
    char* in = const_cast<char*>(source);
    std::size_t in_left = source_length;
    wchar_t buffer[256];
    for (;;) {
        char* to = reinterpret_cast<char*>(buffer);
        std::size_t room = sizeof buffer;
        // Once the input is used up, the call with null input makes iconv hand over what it may
        // still hold back; the loop ends when that succeeds.
        bool const last = in_left == 0;
        std::size_t r = last ? ::iconv(cd, nullptr, nullptr, &to, &room)
                             : ::iconv(cd, &in, &in_left, &to, &room);
        int const error = errno;
        // Output is taken before the result is examined, because iconv may have converted good
        // text ahead of the point where it stopped.
        if (!out.put(buffer, static_cast<std::size_t>(to - reinterpret_cast<char*>(buffer)) /
                                 sizeof(wchar_t)))
            return fail_count(ERROR_INSUFFICIENT_BUFFER);
        if (r != static_cast<std::size_t>(-1)) {
            if (last) break;
            continue;
        }
        // The stack buffer was full but has just been drained, so the next round goes on from
        // where in stands.
        if (error == E2BIG) continue;
        if (error != EILSEQ && error != EINVAL) return fail_count(ERROR_INVALID_PARAMETER);
        if ((flags & MB_ERR_INVALID_CHARS) != 0) return fail_count(ERROR_NO_UNICODE_TRANSLATION);
        wchar_t const replacement = 0xFFFD;
        if (!out.put(&replacement, 1)) return fail_count(ERROR_INSUFFICIENT_BUFFER);
        // In an ASCII-compatible page, A, an invalid byte and B give A, U+FFFD, B. An unfinished
        // sequence at the end takes the same path; giving up one byte each time keeps the loop
        // moving forward.
        ++in;
        --in_left;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out.count;
}

std::size_t iconv_wide_to_multi_byte(UINT code_page, DWORD flags, wchar_t const* source,
                                     std::size_t source_length, char* bytes,
                                     std::size_t bytes_length, char const* default_char,
                                     BOOL* used_default) noexcept {
    if (takes_no_flags(code_page) && flags != 0) return fail_count(ERROR_INVALID_FLAGS);
    if ((flags & WC_ERR_INVALID_CHARS) != 0 && code_page != 54936)
        return fail_count(ERROR_INVALID_FLAGS);
    if (code_page == 65000 && (default_char != nullptr || used_default != nullptr))
        return fail_count(ERROR_INVALID_PARAMETER);
    thread_local cached_descriptor cache;
    iconv_t cd = descriptor(cache, code_page, false);
    if (cd == no_descriptor) return fail_count(ERROR_INVALID_PARAMETER);
    char const* const replacement = default_char != nullptr ? default_char : "?";
    std::size_t const replacement_length = 1;  // one byte, as the pages here have
    sink<char> out{bytes, bytes_length};
    // iconv drops the tag characters U+E0000-U+E007F without a trace; here
    // they are characters without a byte form, as everywhere else. So the
    // text goes to iconv in segments that end before each of them.
    wchar_t const* const end = source + source_length;
    auto const next_tag = [end](wchar_t const* p) {
        while (p != end && !(*p >= 0xE0000 && *p <= 0xE007F)) ++p;
        return p;
    };
    wchar_t const* at = source;
    // Between at and segment_end there is no tag. For a, U+E0041, b the first segment is a; the
    // tag is then replaced, segment_end moves to the end, and b follows, giving a?b with the
    // default replacement.
    wchar_t const* segment_end = next_tag(at);
    bool replaced = false;
    char buffer[256];
    for (;;) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        bool const last = at == end;
        // These starting values stand when at is on a tag: iconv is not given it, and it is
        // handled like a character iconv rejects.
        std::size_t r = static_cast<std::size_t>(-1);
        int error = EILSEQ;
        if (last) {
            // Closing the text returns a stateful page such as ISO-2022-JP to its initial shift
            // state, and the bytes for that count in the result.
            r = ::iconv(cd, nullptr, nullptr, &to, &room);
        } else if (at != segment_end) {
            char* in = const_cast<char*>(reinterpret_cast<char const*>(at));
            std::size_t in_left = static_cast<std::size_t>(segment_end - at) * sizeof(wchar_t);
            r = ::iconv(cd, &in, &in_left, &to, &room);
            error = errno;
            // iconv has moved in past what it converted, so at now points at the first character
            // not yet handled, which after EILSEQ is the rejected one.
            at = reinterpret_cast<wchar_t const*>(in);
        }
        if (!out.put(buffer, static_cast<std::size_t>(to - buffer)))
            return fail_count(ERROR_INSUFFICIENT_BUFFER);
        if (r != static_cast<std::size_t>(-1)) {
            if (last) break;
            continue;
        }
        if (error == E2BIG) continue;
        if (error != EILSEQ && error != EINVAL) return fail_count(ERROR_INVALID_PARAMETER);
        if ((flags & WC_ERR_INVALID_CHARS) != 0) return fail_count(ERROR_NO_UNICODE_TRANSLATION);
        // Back to the initial shift state, so the default character reads as
        // itself.
        to = buffer;
        room = sizeof buffer;
        ::iconv(cd, nullptr, nullptr, &to, &room);
        if (!out.put(buffer, static_cast<std::size_t>(to - buffer)) ||
            !out.put(replacement, replacement_length))
            return fail_count(ERROR_INSUFFICIENT_BUFFER);
        replaced = true;
        ++at;
        if (at > segment_end || (at == segment_end && at != end)) segment_end = next_tag(at);
    }
    if (used_default != nullptr) *used_default = replaced ? TRUE : FALSE;
    return out.count;
}

bool iconv_is_lead_byte(UINT code_page, unsigned char byte) noexcept {
    // Immortal: other threads may still convert while exit() runs.
    static std::mutex* const lock = new std::mutex;
    static auto* const tables = new std::map<UINT, std::bitset<256>>;
    // Held through the probe, so other callers wait for the result instead of probing the page
    // again.
    std::lock_guard<std::mutex> guard(*lock);
    auto it = tables->find(code_page);
    if (it == tables->end()) {
        std::bitset<256> leads;
        char const* name = code_page_iconv_name(code_page);
        iconv_t cd = name ? ::iconv_open("UTF-32LE", name) : no_descriptor;
        if (cd != no_descriptor) {
            for (unsigned lead = 0x80; lead < 0x100; ++lead) {
                char one[1] = {static_cast<char>(lead)};
                char* in = one;
                std::size_t in_left = 1;
                char out[16];
                char* to = out;
                std::size_t room = sizeof out;
                ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // A possible lead byte is one that iconv calls incomplete (EINVAL); a byte that
                // converts alone or is invalid is passed over.
                if (::iconv(cd, &in, &in_left, &to, &room) != static_cast<std::size_t>(-1) ||
                    errno != EINVAL)
                    continue;
                for (unsigned trail = 0x40; trail < 0xFF && !leads[lead]; ++trail) {
                    char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    in = two;
                    in_left = 2;
                    to = out;
                    room = sizeof out;
                    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
                    // Both bytes must be consumed and yield exactly 4 bytes, one UTF-32 character;
                    // a pair that reads as two characters gives 8 and does not count.
                    if (::iconv(cd, &in, &in_left, &to, &room) == 0 && in_left == 0 &&
                        to - out == 4)
                        leads[lead] = true;
                }
            }
            ::iconv_close(cd);
        }
        // A page that cannot be opened gets an empty set, which is kept, so its bytes answer false
        // from then on.
        it = tables->emplace(code_page, leads).first;
    }
    return it->second[byte];
}

}  // namespace quelm::win32::detail
