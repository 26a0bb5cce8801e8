#pragma once

// Both behaviour sets behind one interface, and renderers that turn a result
// into one line, so that a table row states a whole outcome.

#include <string>

#include <quelm/filesystem/path.hpp>

namespace path_testing {

using quelm::filesystem::path;
using algorithms = quelm::filesystem::detail::path_algorithms;

enum class version { v3, v4 };

inline char const* name_of(version v) { return v == version::v3 ? "v3" : "v4"; }

// Wide text as UTF-8, for messages.
inline std::string show(std::wstring const& w) {
    std::string out;
    for (wchar_t c : w) {
        auto u = static_cast<unsigned long>(c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u{" + std::to_string(u) + "}";
        }
    }
    return out;
}
inline std::string show(path const& p) { return show(p.native()); }
inline std::string show(wchar_t const* p) { return show(std::wstring(p)); }

inline path filename(version v, path const& p) {
    if (v == version::v3) return algorithms::filename_v3(p);
    std::size_t n = algorithms::find_filename_v4_size(p);
    return path(p.native().substr(p.size() - n));
}

inline path stem(version v, path const& p) {
    return v == version::v3 ? algorithms::stem_v3(p) : algorithms::stem_v4(p);
}

inline path extension(version v, path const& p) {
    if (v == version::v3) return algorithms::extension_v3(p);
    std::size_t n = algorithms::find_extension_v4_size(p);
    return path(p.native().substr(p.size() - n));
}

inline path lexically_normal(version v, path const& p) {
    return v == version::v3 ? algorithms::lexically_normal_v3(p) : algorithms::lexically_normal_v4(p);
}

inline path appended(version v, path p, std::wstring const& tail) {
    if (v == version::v3)
        algorithms::append_v3(p, tail.data(), tail.data() + tail.size());
    else
        algorithms::append_v4(p, tail.data(), tail.data() + tail.size());
    return p;
}

inline void increment(version v, path::iterator& it) {
    v == version::v3 ? algorithms::increment_v3(it) : algorithms::increment_v4(it);
}

inline void decrement(version v, path::iterator& it) {
    v == version::v3 ? algorithms::decrement_v3(it) : algorithms::decrement_v4(it);
}

// "[E:][/][a][]": the elements of a forward walk.
inline std::string forward_elements(version v, path const& p) {
    std::string out;
    int guard = 0;
    for (auto it = p.begin(); it != p.end() && guard < 1000; increment(v, it), ++guard)
        out += "[" + show(*it) + "]";
    return out;
}

// The same, walked from the end back to the beginning and written in forward
// order again.
inline std::string backward_elements(version v, path const& p) {
    std::string out;
    if (p.begin() == p.end()) return out;
    auto it = p.end();
    int guard = 0;
    do {
        decrement(v, it);
        out = "[" + show(*it) + "]" + out;
    } while (it != p.begin() && ++guard < 1000);
    return out;
}

}  // namespace path_testing
