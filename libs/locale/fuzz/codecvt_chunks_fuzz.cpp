// Drives the wide conversion facets over random text cut at random points:
// reading or writing in pieces (as a stream buffer does, carrying a cut
// character over to the next piece) must give exactly what one call gives,
// and length() must count what in() consumes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include <quelm/locale/util/codecvt.hpp>

namespace {

namespace util = quelm::locale::util;
using quelm::locale::char_facet_t;
using wcodecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// Names the broken property before aborting.
void check_at(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
// A macro, so that __LINE__ is the line of the failed check and not a line inside check_at.
#define check(condition) check_at((condition), __LINE__)

// The first input byte picks an entry by its index modulo the size, so adding or reordering
// entries changes which facet a saved input exercises. The static vector also keeps the facets
// alive for the references taken from it.
std::vector<std::locale> const& facets() {
    static std::vector<std::locale> const all = [] {
        auto const base = std::locale::classic();
        std::vector<std::locale> v;
        v.push_back(util::create_utf8_codecvt(base, char_facet_t::wide));
        v.push_back(util::create_simple_codecvt(base, "cp1251", char_facet_t::wide));
        v.push_back(util::create_simple_codecvt(base, "ISO-8859-7", char_facet_t::wide));
        v.push_back(util::create_codecvt(base, quelm::locale::create_iconv_converter("SHIFT_JIS"),
                                         char_facet_t::wide));
        v.push_back(util::create_codecvt(base, util::create_utf8_converter(), char_facet_t::wide));
        v.push_back(util::create_codecvt(base, nullptr, char_facet_t::wide));
        return v;
    }();
    return all;
}

// Cut points from the fuzzer's bytes, 1 to 8 units each.
struct cuts {
    std::uint8_t const* p;
    std::uint8_t const* e;
    // The low three bits plus one: 0x0F gives 8 and 0x08 gives 1. Once the bytes run out the
    // answer stays 3. It is never 0, so windows always grow, and never above 8, so it fits the
    // eight-unit arrays used as output below.
    std::size_t next() { return p == e ? 3 : 1 + (*p++ & 7); }
};

struct read_result {
    std::wstring units;
    std::size_t consumed;
    std::codecvt_base::result last;
};

read_result read_whole(wcodecvt const& f, std::string const& bytes) {
    // One unit per input byte, plus a spare that keeps the array non-empty when there is no text.
    std::vector<wchar_t> out(bytes.size() + 1);
    std::mbstate_t state{};
    char const* from_next;
    wchar_t* to_next;
    auto const r = f.in(state, bytes.data(), bytes.data() + bytes.size(), from_next, out.data(),
                        out.data() + out.size(), to_next);
    return {std::wstring(out.data(), to_next), std::size_t(from_next - bytes.data()), r};
}

read_result read_pieces(wcodecvt const& f, std::string const& bytes, cuts& c) {
    read_result res{L"", 0, std::codecvt_base::ok};
    std::mbstate_t state{};
    std::size_t window = 0;
    while (res.consumed < bytes.size()) {
        // The window is an end offset into the whole text, and bytes left unread are offered again
        // with the new ones. If the first window is 2 and nothing is consumed, a next cut of 3
        // moves its end to 5, provided the text is that long.
        window = std::min(bytes.size(), std::max(window, res.consumed) + c.next());
        wchar_t out[8];
        // Takes a second cut, so input and output pieces vary independently.
        std::size_t const room = c.next();
        char const* from_next;
        wchar_t* to_next;
        // The same state goes into every call, since a facet may keep part of a character there
        // between pieces.
        auto const r = f.in(state, bytes.data() + res.consumed, bytes.data() + window, from_next,
                            out, out + room, to_next);
        res.units.append(out, to_next);
        std::size_t const used = std::size_t(from_next - bytes.data()) - res.consumed;
        res.consumed += used;
        res.last = r;
        if (r == std::codecvt_base::error) break;
        // A partial result without progress is final only when the window already reaches the end.
        // Before that the next round widens it, and output without input still counts as progress.
        // Without this exit the loop would never finish on a truncated character.
        if (r == std::codecvt_base::partial && used == 0 && to_next == out && window == bytes.size())
            break;  // a character cut by the very end
    }
    return res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Two header bytes are needed, and size - 2 below would wrap around without them.
    if (size < 2) return 0;
    auto const& f = std::use_facet<wcodecvt>(facets()[data[0] % facets().size()]);
    // Byte 1 says how many of the following bytes are cuts; the rest is text. With size 10 and
    // byte 1 equal to 3, three bytes are cuts and five are text. With 200, all eight are cuts and
    // the text is empty.
    std::size_t const split = std::min<std::size_t>(size - 1, data[1]);
    cuts c{data + 2, data + 2 + std::min<std::size_t>(size - 2, split)};
    std::string const bytes(reinterpret_cast<char const*>(data + 2 + (c.e - c.p)),
                            reinterpret_cast<char const*>(data + size));

    read_result const whole = read_whole(f, bytes);
    read_result const pieces = read_pieces(f, bytes, c);
    check(whole.units == pieces.units);
    check(whole.consumed == pieces.consumed);
    // Only error against no error is compared; ok and partial count as equal here.
    check((whole.last == std::codecvt_base::error) == (pieces.last == std::codecvt_base::error));

    std::mbstate_t state{};
    // The limit is the number of units in() produced, so length() has to stop at the same byte.
    check(f.length(state, bytes.data(), bytes.data() + bytes.size(), whole.units.size()) ==
          static_cast<int>(whole.consumed));

    // Writing back what was read gives the bytes read, whole or in pieces.
    std::string back(whole.units.size() * 4 + 1, '\0');
    wchar_t const* wfrom;
    char* to_next;
    state = std::mbstate_t{};
    auto const r = f.out(state, whole.units.data(), whole.units.data() + whole.units.size(), wfrom,
                         &back[0], &back[0] + back.size(), to_next);
    // A text the facet cannot write in one call is not tried in pieces.
    if (r == std::codecvt_base::ok) {
        back.resize(std::size_t(to_next - back.data()));
        std::string piecewise;
        for (std::size_t i = 0; i < whole.units.size();) {
            // This round's input is 1 to 8 units, capped by what is left.
            std::size_t const n = std::min(whole.units.size() - i, c.next());
            std::size_t used = 0;
            // A room too small for the next character is retried with enough.
            for (std::size_t room : {c.next(), std::size_t(8)}) {
                char out[8];
                wchar_t const* from_next;
                char* next;
                // The result code is ignored, as progress is judged by the units consumed. A
                // three-byte character offered a room of 1 may consume nothing, and then the
                // second pass offers 8.
                f.out(state, whole.units.data() + i, whole.units.data() + i + n, from_next, out,
                      out + room, next);
                piecewise.append(out, next);
                used = std::size_t(from_next - (whole.units.data() + i));
                if (used != 0) break;
            }
            // Without progress even in eight bytes, i would stand still and the outer loop would
            // not end.
            check(used != 0);
            i += used;
        }
        check(piecewise == back);
    }
    return 0;
}
