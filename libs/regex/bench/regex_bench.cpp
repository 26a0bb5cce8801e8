// The engine against PCRE2 without JIT ("peer", the goal's reference), RE2
// and std::regex on the same patterns and subjects: the seven DOT-token
// patterns anchored at each token of a generated DOT text, [ab]*c against
// (?:a|b)*c, literal and class-heavy searches over a long text, every
// address in a server log, and the catastrophic patterns (time to the result
// or the error).

#include <benchmark/benchmark.h>

// Must be defined before pcre2.h is included: it selects the 8-bit library, so that plain names
// such as pcre2_match resolve to the functions for byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include <quelm/regex/regex.hpp>

namespace {

// The index is part of the contract with tokenize: entry 0 is the skip pattern, which may match
// nothing, and entries 1 to 4 are tried in this order until one matches. For "-5" the punctuation
// entry fails, since it wants '>' or '-' after a minus, and the number entry takes both
// characters; "->" is already settled by the punctuation entry.
std::string const token_patterns[] = {
    "\\A(?:(?:\\s+)|(?://.*?$)|(?:/\\*.*?\\*/)|(?:^#.*?$)|(?:[\\\\][\\n]))*",
    "\\A([[:alpha:]_](?:\\w*))",
    "\\A([][{};=,:+()@]|[-][>-])",
    "\\A([-]?(?:(?:\\.\\d+)|(?:\\d+(?:\\.\\d*)?)))",
    "\\A(\"(?:[^\"\\\\]|(?:[\\\\].))*\")",
};

std::string const& dot_text() {
    static std::string const text = [] {
        std::string t = "digraph G {\n";
        // A fixed seed gives the same text on every run, so timings from different runs compare
        // the same work.
        std::mt19937 rng(42);
        // The size is tested before a line is added, so the text ends a little past 10 MiB
        // (10485760 bytes).
        while (t.size() < 10u << 20) {
            int const a = static_cast<int>(rng() % 100000), b = static_cast<int>(rng() % 100000);
            t += "  n" + std::to_string(a) + " -> n" + std::to_string(b) + " [weight=" +
                 std::to_string(rng() % 1000) + ", label=\"edge " + std::to_string(a) + "\"];\n";
            if (rng() % 50 == 0) t += "  // a comment line\n";
        }
        return t + "}\n";
    }();
    return text;
}

std::string const& prose_text() {
    static std::string const text = [] {
        static char const* const words[] = {"alpha", "beta", "gamma", "walking", "delta",
                                            "running", "epsilon", "zeta", "theta", "eating"};
        std::string t;
        std::mt19937 rng(7);
        while (t.size() < 10u << 20) {
            t += words[rng() % 10];
            t += ' ';
        }
        // None of the ten words contains "needle", so its one occurrence is at the very end and a
        // search for it has to get through the whole text.
        return t + "needle";
    }();
    return text;
}

// Server log lines, an address in most.
std::string const& log_text() {
    static std::string const text = [] {
        static char const* const levels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
        static char const* const paths[] = {"/api/v1/items", "/static/app.js", "/login", "/health"};
        std::string t;
        std::mt19937 rng(11);
        auto number = [&](unsigned n) { return std::to_string(rng() % n); };
        while (t.size() < 10u << 20) {
            t += "2026-12-" + number(28) + " 09:" + number(60) + ":" + number(60) + "." + number(1000) +
                 " " + levels[rng() % 4] + " [worker-" + number(16) + "] ";
            // About three lines in four carry an address. The others, and the "v1.2.3" at the end
            // of request lines, hold dotted numbers with fewer than four parts, which begin like
            // an address and then fail.
            if (rng() % 4 != 0) {
                t += "request from " + number(256) + "." + number(256) + "." + number(256) + "." +
                     number(256) + " took " + number(5000) + " ms: GET " + paths[rng() % 4] +
                     "?id=" + number(100000) + " v1.2.3\n";
            } else {
                t += "cache hit ratio " + number(100) + "." + number(100) + " after " + number(10000) +
                     " lookups\n";
            }
        }
        return t;
    }();
    return text;
}

// Tokenizes the whole DOT text: skip, then the first token pattern that
// matches at the position, as the DOT reader does.
template <class Try>
std::size_t tokenize(std::string const& text, Try&& try_at) {
    // try_at(p, pos) has to return the length of pattern p's match at exactly pos, or 0 for none.
    // An empty match therefore counts as no match, which is harmless for the skip pattern because
    // pos then stays put.
    std::size_t pos = 0, tokens = 0;
    while (pos < text.size()) {
        pos += try_at(0, pos);
        // Skipping may use up the rest of the text, as with the newline after the closing brace;
        // leaving here keeps that from being counted as a token.
        if (pos >= text.size()) break;
        std::size_t n = 0;
        for (int p = 1; p < 5 && n == 0; ++p) n = try_at(p, pos);
        // Where no pattern matches, one byte is stepped over and still counted as a token, so the
        // loop moves forward on every round. For "  n5 ->" the skip takes 2, "n5" takes 2, the
        // next skip takes 1 and "->" takes 2.
        pos += n ? n : 1;
        ++tokens;
    }
    return tokens;
}

void ours_tokens(benchmark::State& state) {
    std::vector<quelm::regex> patterns;
    // Patterns are compiled before the timed loop, so the figures cover matching only.
    for (auto const& p : token_patterns) patterns.emplace_back(p);
    std::string const& text = dot_text();
    quelm::match_results<char> m;
    for (auto _ : state) {
        std::size_t const tokens = tokenize(text, [&](int p, std::size_t pos) -> std::size_t {
            char const* at = text.data() + pos;
            // The search starts at the token itself, and the \A in each pattern keeps it from
            // running on to a later one.
            if (!quelm::regex_search(at, text.data() + text.size(), m, patterns[p], 0, at)) return 0;
            return static_cast<std::size_t>(m.length(0));
        });
        // Keeps the count observable, so that the compiler can't drop the tokenizing as dead work.
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Owns a compiled pattern and one match block that each run overwrites, so results must be read
// before the next run. Nothing calls PCRE2's JIT compiler, so matching goes through its
// interpreter.
struct pcre_pattern {
    pcre2_code* code;
    pcre2_match_data* match;
    // The default options let '.' cross newlines, which the block comment pattern needs, and let
    // '$' hold at line ends, where the lazy line comment pattern stops.
    explicit pcre_pattern(std::string const& p, std::uint32_t options = PCRE2_DOTALL | PCRE2_MULTILINE) {
        int error;
        PCRE2_SIZE offset;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(), options, &error, &offset, nullptr);
        // The block is sized from the compiled pattern's group count, so compilation has to come
        // first.
        match = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    ~pcre_pattern() {
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
    // Length of the match at pos (anchored), 0 when none; -1 when not found unanchored.
    int run(std::string const& text, std::size_t pos, std::uint32_t flags = 0) {
        // The value is PCRE2's return code: negative for no match or an error, otherwise one more
        // than the highest group that was set, so 1 for a match without groups. The extent comes
        // from length().
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, flags, match, nullptr);
    }
    std::size_t length() const {
        // Pair 0 of the offsets is the whole match; it is meaningful only after a run that
        // returned zero or more.
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
        return ov[1] - ov[0];
    }
};

void peer_tokens(benchmark::State& state) {
    // Held by pointer because the destructor frees raw PCRE2 handles: a vector that copied
    // elements while growing would free them twice.
    std::vector<std::unique_ptr<pcre_pattern>> patterns;
    for (auto const& p : token_patterns) patterns.push_back(std::make_unique<pcre_pattern>(p));
    std::string const& text = dot_text();
    for (auto _ : state) {
        std::size_t const tokens = tokenize(text, [&](int p, std::size_t pos) -> std::size_t {
            // \A holds at the start offset only with PCRE2_ANCHORED semantics.
            if (patterns[p]->run(text, pos, PCRE2_ANCHORED) < 0) return 0;
            return patterns[p]->length();
        });
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void re2_tokens(benchmark::State& state) {
    std::vector<std::unique_ptr<RE2>> patterns;
    RE2::Options options;
    options.set_posix_syntax(false);
    // Together with the "(?m)" prefix below, this gives RE2 the same dot and line-end rules as the
    // PCRE2 options.
    options.set_dot_nl(true);
    for (auto const& p : token_patterns) {
        // Drops the two characters of "\A" at the front of each pattern.
        std::string translated = p.substr(2);  // anchoring is by RE2::ANCHOR_START
        patterns.push_back(std::make_unique<RE2>("(?m)" + translated, options));
    }
    std::string const& text = dot_text();
    re2::StringPiece whole;
    for (auto _ : state) {
        std::size_t const tokens = tokenize(text, [&](int p, std::size_t pos) -> std::size_t {
            // Asking for one submatch makes RE2 report the whole match only, although the token
            // patterns also have capture groups.
            if (!patterns[p]->Match(text, pos, text.size(), RE2::ANCHOR_START, &whole, 1)) return 0;
            return whole.size();
        });
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Search cases: (pattern, subject).
struct search_case {
    char const* name;
    std::string pattern;
    // A function rather than a string, so a large text is built when a benchmark first asks for it
    // and not while the tables are initialized.
    std::string const& (*subject)();
};

std::string const& ab_subject() {
    static std::string const s = [] {
        std::string t;
        // Gives 10001 characters with the 'c', and both repeat patterns match all of them from
        // position 0. The two rows thus differ only in how the repeat is written.
        for (int i = 0; i < 5000; ++i) t += "ab";
        return t + "c";
    }();
    return s;
}

search_case const cases[] = {
    {"set_repeat", "[ab]*c", ab_subject},
    {"alternation_repeat", "(?:a|b)*c", ab_subject},
    {"literal", "needle", prose_text},
    {"class_heavy", "[a-z]+ing\\b", prose_text},
};

void ours_search(benchmark::State& state, search_case const& c) {
    quelm::regex const e(c.pattern);
    // The first call may build a 10 MiB text, so it has to stay outside the timed loop.
    std::string const& subject = c.subject();
    quelm::match_results<char> m;
    for (auto _ : state) benchmark::DoNotOptimize(quelm::regex_search(subject, m, e));
}

void peer_search(benchmark::State& state, search_case const& c) {
    pcre_pattern p(c.pattern);
    std::string const& subject = c.subject();
    for (auto _ : state) benchmark::DoNotOptimize(p.run(subject, 0));
}

void re2_search(benchmark::State& state, search_case const& c) {
    RE2 const e(c.pattern);
    std::string const& subject = c.subject();
    // Without output arguments this only answers whether there is a match, while the other engines
    // also record where it lies.
    for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(subject, e));
}

void std_search(benchmark::State& state, search_case const& c) {
    std::regex const e(c.pattern == "[a-z]+ing\\b" ? c.pattern : c.pattern);
    std::string const& subject = c.subject();
    std::smatch m;
    // Both conditions must hold: a pattern with a group still runs on the 10001-character subject,
    // and a text over 1 MiB still runs when the pattern has no '('.
    if (subject.size() > (1u << 20) && c.pattern.find('(') != std::string::npos) {
        state.SkipWithError("std::regex recurses per character on long subjects");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(subject, m, e));
}

// Every match over a long subject, as a log scanner finds them.
search_case const scans[] = {
    {"log_ipv4", "\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b", log_text},
};

void ours_scan(benchmark::State& state, search_case const& c) {
    quelm::regex const e(c.pattern);
    std::string const& subject = c.subject();
    char const* const first = subject.data();
    char const* const last = first + subject.size();
    quelm::match_results<char> m;
    for (auto _ : state) {
        std::size_t found = 0;
        quelm::regex_match_flags flags = 0;
        while (quelm::regex_search(first, last, m, e, flags)) {
            ++found;
            // The range passed in stays the same; this flag makes the next search continue from
            // the results in m, so m must not be changed between calls. The flags go back to 0 in
            // each timed iteration to begin again at the front.
            flags = quelm::regex_constants::started;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.size()));
}

void peer_scan(benchmark::State& state, search_case const& c) {
    pcre_pattern p(c.pattern);
    std::string const& subject = c.subject();
    for (auto _ : state) {
        std::size_t found = 0, at = 0;
        // The whole text is passed with a start offset, not a shortened string, so \b can still
        // look at the character before the offset.
        while (at <= subject.size() && p.run(subject, at) >= 0) {
            ++found;
            PCRE2_SIZE const* ov = pcre2_get_ovector_pointer(p.match);
            // A match from 20 to 32 continues at 32. An empty one at 5 continues at 6, as it would
            // otherwise be found again without end; at the end of the text this step passes the
            // size and stops the loop.
            at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.size()));
}

// Catastrophic patterns: the time to the result or the error.
struct catastrophic_case {
    char const* name;
    char const* pattern;
    std::string subject;
};

std::vector<catastrophic_case> const& catastrophic() {
    // The first three subjects lack the final letter their pattern needs, so plain backtracking
    // tries every way to split the run: 2^27, or 134217728, for 28 letters under (a+)+ from the
    // first position alone. The last row can match, but only the empty string after the '!', once
    // all earlier starts have failed.
    static std::vector<catastrophic_case> const rows = {
        {"nested_plus", "(a+)+b", std::string(28, 'a')},
        {"double_plus", "(x+x+)+y", std::string(30, 'x')},
        {"overlapping_alternation", "(a|aa)+c", std::string(40, 'a')},
        {"word_runs", "(\\w+\\s?)*$", std::string(30, 'a') + "!"},
    };
    return rows;
}

void ours_catastrophic(benchmark::State& state, catastrophic_case const& c) {
    quelm::regex const e(c.pattern);
    quelm::match_results<char> m;
    for (auto _ : state) {
        // The try block sits inside the loop, so giving up with an error counts as a finished
        // iteration and its time is measured.
        try {
            benchmark::DoNotOptimize(quelm::regex_search(c.subject, m, e));
        } catch (quelm::regex_error const&) {
        }
    }
}

void peer_catastrophic(benchmark::State& state, catastrophic_case const& c) {
    pcre_pattern p(c.pattern);
    // PCRE2 reports a reached limit through a negative return value, so nothing has to be caught
    // here.
    for (auto _ : state) benchmark::DoNotOptimize(p.run(c.subject, 0));
}

void re2_catastrophic(benchmark::State& state, catastrophic_case const& c) {
    RE2 const e(c.pattern);
    for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(c.subject, e));
}

// Runs during static initialization, before main. It must stay below the case tables, because
// objects in one source file are initialized in the order of their definition.
int const registered = [] {
    benchmark::RegisterBenchmark("ours/tokens", ours_tokens)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peer/tokens", peer_tokens)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("re2/tokens", re2_tokens)->Unit(benchmark::kMillisecond);
    for (auto const& c : cases) {
        std::string const n = c.name;
        benchmark::RegisterBenchmark(("ours/" + n).c_str(), ours_search, c)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("peer/" + n).c_str(), peer_search, c)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("re2/" + n).c_str(), re2_search, c)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("std/" + n).c_str(), std_search, c)->Unit(benchmark::kMicrosecond);
    }
    for (auto const& c : scans) {
        std::string const n = c.name;
        benchmark::RegisterBenchmark(("ours/" + n).c_str(), ours_scan, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peer/" + n).c_str(), peer_scan, c)->Unit(benchmark::kMillisecond);
    }
    for (auto const& c : catastrophic()) {
        std::string const n = std::string("catastrophic_") + c.name;
        benchmark::RegisterBenchmark(("ours/" + n).c_str(), ours_catastrophic, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peer/" + n).c_str(), peer_catastrophic, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("re2/" + n).c_str(), re2_catastrophic, c)->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
