// Invariants of the lexical algorithms under both behaviour sets, over paths
// made of the characters that matter to the root parser and the separators.
// The input is split at its first 0xFF byte into two paths.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <quelm/filesystem/path.hpp>

using quelm::filesystem::path;
using algorithms = quelm::filesystem::detail::path_algorithms;

namespace {

constexpr wchar_t alphabet[] = {L'a', L'b', L'.', L':', L'?', L'$', L'1', L'E',
                                L'/', L'\\', L'/', L'\\', L'.', L'C', L'\x1F600', L'\xE000'};

std::wstring decode(std::uint8_t const* data, std::size_t size) {
    std::wstring out;
    for (std::size_t i = 0; i < size; ++i) out += alphabet[data[i] & 0x0F];
    return out;
}

void require(bool condition) {
    if (!condition) std::abort();
}

bool only_separators(std::wstring const& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s[i] != L'/' && s[i] != L'\\') return false;
    return true;
}

template <class Step>
std::size_t walk(path const& p, std::wstring* joined, Step step) {
    std::size_t steps = 0;
    for (auto it = p.begin(); it != p.end(); step(it)) {
        require(++steps <= p.size() + 2);
        *joined += L'[' + it->native() + L']';
    }
    return steps;
}

void check_one(path const& p, bool v3) {
    std::wstring const& s = p.native();
    std::size_t const n = s.size();

    // Decomposition recomposes.
    std::size_t const root_name = algorithms::find_root_name_size(p);
    auto const root_dir = algorithms::find_root_directory(p);
    auto const relative = algorithms::find_relative_path(p);
    std::size_t const parent = algorithms::find_parent_path_size(p);
    require(root_name <= n && root_dir.pos <= n && parent <= n);
    require(root_dir.size == 0 || root_dir.pos == root_name);
    require(relative.pos + relative.size == n || n == 0);
    std::size_t const filename4 = algorithms::find_filename_v4_size(p);
    require(filename4 <= n - root_name || n == 0);
    require(parent <= n - filename4 || n == 0);
    // parent, a separator run, filename; or no parent at all for a bare root.
    if (n != 0) require(only_separators(s, parent, n - filename4) || (filename4 == 0 && parent == 0));
    path const fname = v3 ? algorithms::filename_v3(p) : path(s.substr(n - filename4));
    path const stem = v3 ? algorithms::stem_v3(p) : algorithms::stem_v4(p);
    path const ext = v3 ? algorithms::extension_v3(p) : path(s.substr(n - algorithms::find_extension_v4_size(p)));
    require(stem.native() + ext.native() == fname.native());

    // Backward iteration is the reverse of forward iteration.
    std::wstring forward, backward;
    walk(p, &forward, [v3](path::iterator& it) {
        v3 ? algorithms::increment_v3(it) : algorithms::increment_v4(it);
    });
    if (p.begin() != p.end()) {
        auto it = p.end();
        std::size_t steps = 0;
        do {
            v3 ? algorithms::decrement_v3(it) : algorithms::decrement_v4(it);
            require(++steps <= n + 2);
            backward = L'[' + it->native() + L']' + backward;
        } while (it != p.begin());
    }
    require(forward == backward);

    // The normal form is stable. Collapsing names can make a new root of
    // what were names (\\\??\x becomes the prefix \??\x, .\C:x the
    // drive-relative C:x); only a normal form with the input's root is held
    // to it.
    path const normal = v3 ? algorithms::lexically_normal_v3(p) : algorithms::lexically_normal_v4(p);
    path const again =
        v3 ? algorithms::lexically_normal_v3(normal) : algorithms::lexically_normal_v4(normal);
    if (algorithms::find_root_name_size(normal) == root_name &&
        (algorithms::find_root_directory(normal).size == 0) == (root_dir.size == 0))
        require(normal.native() == again.native());
    require(n == 0 || !normal.empty());

    // A path equals itself; the preferred form equals it by elements; the
    // generic form has no backslash after its root name.
    require((v3 ? algorithms::compare_v3(p, p) : algorithms::compare_v4(p, p)) == 0);
    path preferred = p;
    v3 ? algorithms::make_preferred_v3(preferred) : algorithms::make_preferred_v4(preferred);
    if (!v3) require(algorithms::compare_v4(preferred, p) == 0);
    // (The generic form collapses separator runs, which can turn a rooted
    // "\\\??\x" into the prefix "/??/x": it is not compared by elements.)
    path const generic = v3 ? algorithms::generic_path_v3(p) : algorithms::generic_path_v4(p);
    require(generic.native().find(L'\\', algorithms::find_root_name_size(generic)) == std::wstring::npos);

    // Appending a path to itself is appending a copy of it.
    path self = p, copy = p;
    std::wstring const text = s;
    if (v3) {
        algorithms::append_v3(self, self.native().data(), self.native().data() + self.size());
        algorithms::append_v3(copy, text.data(), text.data() + text.size());
    } else {
        algorithms::append_v4(self, self.native().data(), self.native().data() + self.size());
        algorithms::append_v4(copy, text.data(), text.data() + text.size());
    }
    require(self.native() == copy.native());
}

void check_pair(path const& a, path const& b, bool v3) {
    int const ab = v3 ? algorithms::compare_v3(a, b) : algorithms::compare_v4(a, b);
    int const ba = v3 ? algorithms::compare_v3(b, a) : algorithms::compare_v4(b, a);
    require(ab == -ba);
    int const lex = v3 ? algorithms::lex_compare_v3(a.begin(), a.end(), b.begin(), b.end())
                       : algorithms::lex_compare_v4(a.begin(), a.end(), b.begin(), b.end());
    require(lex == ab);
    path const relative = a.lexically_relative(b);
    (void)relative;
    path joined = a;
    std::wstring const& tail = b.native();
    v3 ? algorithms::append_v3(joined, tail.data(), tail.data() + tail.size())
       : algorithms::append_v4(joined, tail.data(), tail.data() + tail.size());
    require(joined.size() <= a.size() + b.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > 256) return 0;
    std::size_t split = 0;
    while (split < size && data[split] != 0xFF) ++split;
    path const a(decode(data, split));
    path const b(split < size ? decode(data + split + 1, size - split - 1) : std::wstring());
    for (bool v3 : {true, false}) {
        check_one(a, v3);
        check_one(b, v3);
        check_pair(a, b, v3);
    }
    return 0;
}
