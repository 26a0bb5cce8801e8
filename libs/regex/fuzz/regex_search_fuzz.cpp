// Compiles and searches. The first byte picks the mode:
//   even: the next four bytes are syntax flags and four more match flags,
//         then a pattern of at most 64 bytes, a NUL and a subject of at most
//         256 bytes. Only regex_error, std::logic_error and
//         std::invalid_argument may come out, and every group of a match lies
//         inside the subject with first <= second.
//   odd:  the rest drives a small grammar (literals and classes over a, b, c,
//         groups, alternation, greedy and lazy repeats, \A, \z) and a subject
//         over a, b, c; the spans of group 0 and group 1 must be those the
//         peer engine (PCRE2, no JIT) finds, whenever both finish.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <quelm/regex/regex.hpp>

namespace {

namespace rc = quelm::regex_constants;

void check_groups(quelm::match_results<char> const& m, char const* first, char const* last) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        auto const& g = m[static_cast<int>(i)];
        if (!g.matched) continue;
        if (g.first < first || g.second > last || g.first > g.second) std::abort();
    }
}

void random_mode(std::uint8_t const* data, std::size_t size) {
    if (size < 8) return;
    std::uint32_t syntax, flags;
    std::memcpy(&syntax, data, 4);
    std::memcpy(&flags, data + 4, 4);
    flags &= ~rc::started;  // continuing needs results from an earlier search
    char const* p = reinterpret_cast<char const*>(data + 8);
    char const* end = p + (size - 8);
    char const* nul = static_cast<char const*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    if (!nul) return;
    if (nul - p > 64 || end - (nul + 1) > 256) return;
    // One character before the subject, for prev_available to look at.
    std::string const buffer = "\n" + std::string(nul + 1, end);
    char const* const first = buffer.data() + 1;
    char const* const last = buffer.data() + buffer.size();
    try {
        quelm::regex e;
        e.assign(p, nul, syntax);
        quelm::match_results<char> m;
        if (quelm::regex_search(first, last, m, e, flags)) check_groups(m, first, last);
    } catch (quelm::regex_error const&) {
    } catch (std::invalid_argument const&) {
    } catch (std::logic_error const&) {
    }
}

// A pattern from the bytes, by a grammar both engines read alike.
struct generator {
    std::uint8_t const* p;
    std::uint8_t const* end;
    int depth = 0;
    int groups = 0;
    // A repeated group: where an iteration matches empty, the engines keep
    // different captures (here an empty iteration ends the repeat), so only
    // group 0 is compared then.
    bool repeated_group = false;
    // A repeated group that can match empty: the two rules for empty
    // iterations may then choose different matches, so nothing is compared.
    bool empty_iterations = false;

    struct text {
        std::string s;
        bool nullable;
    };

    unsigned next() { return p != end ? *p++ : 0; }

    text atom() {
        unsigned const c = next() % 10;
        switch (c) {
            case 0: case 1: case 2: return {std::string(1, static_cast<char>('a' + c)), false};
            case 3: return {"[ab]", false};
            case 4: return {"[^a]", false};
            case 5:
            case 6:
                if (depth < 4) {
                    ++depth;
                    bool const capture = c == 5;
                    if (capture) ++groups;
                    text inner = alternation();
                    --depth;
                    return {(capture ? "(" : "(?:") + inner.s + ")", inner.nullable};
                }
                return {"a", false};
            case 7: return {"\\A", true};
            case 8: return {"\\z", true};
            default: return {"b", false};
        }
    }
    text piece() {
        text a = atom();
        if (a.s == "\\A" || a.s == "\\z") return a;
        unsigned const q = next() % 8;
        if (q < 6 && a.s.front() == '(') {
            repeated_group = true;
            if (a.nullable) empty_iterations = true;
        }
        static char const* const suffixes[] = {"*", "+", "?", "*?", "+?", "{1,2}", "", ""};
        bool const optional = q == 0 || q == 2 || q == 3;
        return {a.s + suffixes[q], a.nullable || optional};
    }
    text sequence() {
        text s{"", true};
        unsigned const n = 1 + next() % 3;
        for (unsigned i = 0; i < n; ++i) {
            text const t = piece();
            s.s += t.s;
            s.nullable = s.nullable && t.nullable;
        }
        return s;
    }
    text alternation() {
        text s = sequence();
        while (next() % 4 == 0 && p != end) {
            text const t = sequence();
            s.s += "|" + t.s;
            s.nullable = s.nullable || t.nullable;
        }
        return s;
    }
};

void differential_mode(std::uint8_t const* data, std::size_t size) {
    if (size < 2 || size > 200) return;
    std::size_t const subject_length = data[0] % 24;
    generator g{data + 1, data + size};
    std::string const pattern = g.alternation().s;
    if (g.empty_iterations) return;
    std::string subject;
    for (std::size_t i = 0; i < subject_length; ++i) subject += static_cast<char>('a' + g.next() % 3);

    int ours_found = -1;
    std::ptrdiff_t ours[4] = {-1, -1, -1, -1};
    try {
        quelm::regex const e(pattern);
        quelm::match_results<char> m;
        ours_found = quelm::regex_search(subject, m, e);
        if (ours_found) {
            for (int i = 0; i < 2 && static_cast<std::size_t>(i) < m.size(); ++i) {
                if (!m[i].matched) continue;
                ours[2 * i] = m[i].first - subject.data();
                ours[2 * i + 1] = m[i].second - subject.data();
            }
        }
    } catch (quelm::regex_error const& e) {
        if (e.code() == 18 || e.code() == 19) return;  // our bounds; the peer has its own
        std::abort();  // the grammar only makes valid patterns
    }

    int error_code;
    PCRE2_SIZE error_offset;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_DOTALL | PCRE2_MULTILINE, &error_code, &error_offset, nullptr);
    if (!code) return;
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    int const rc_peer = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                    0, match, nullptr);
    if (rc_peer >= 0 || rc_peer == PCRE2_ERROR_NOMATCH) {
        bool const peer_found = rc_peer >= 0;
        if (peer_found != (ours_found == 1)) std::abort();
        if (peer_found) {
            PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
            std::uint32_t const pairs = pcre2_get_ovector_count(match);
            std::uint32_t const compared = g.repeated_group ? 1 : 2;
            for (std::uint32_t i = 0; i < compared && i < pairs; ++i) {
                std::ptrdiff_t const first = ov[2 * i] == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(ov[2 * i]);
                std::ptrdiff_t const second =
                    ov[2 * i + 1] == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(ov[2 * i + 1]);
                if (i == 1 && static_cast<int>(i) >= rc_peer && first != -1) continue;
                if (first != ours[2 * i] || second != ours[2 * i + 1]) std::abort();
            }
        }
    }
    pcre2_match_data_free(match);
    pcre2_code_free(code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) differential_mode(data + 1, size - 1);
    else random_mode(data + 1, size - 1);
    return 0;
}
