// Readable type names: the platform demangler behind a process-wide cache.

#include <quelm/python/type_id.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

namespace quelm::python {

namespace detail {

namespace {

// Both pointers are stored without copying the text, so the mangled name passed in must stay valid
// and unchanged for the whole process.
struct demangled_name {
    char const* mangled;
    char const* readable;
};

// Sorted by strcmp of the mangled text. Entries live for the process; the
// texts the demangler allocated are never freed.
std::vector<demangled_name>& demangle_cache() {
    static auto* cache = new std::vector<demangled_name>;
    return *cache;
}

struct demangler_result {
    char* text;
    int status;
};

// With no buffer given, the demangler allocates the text with malloc, and the caller must free or
// keep it. Status 0 is success, -1 an allocation failure and -2 a name that isn't valid.
demangler_result platform_demangle(char const* mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    return {text, status};
}

// Whether the platform demangler reads one-letter builtin codes ("b" is bool).
bool demangler_reads_builtin_codes() {
    static bool const reads = [] {
        demangler_result probe = platform_demangle("b");
        bool ok = probe.status == 0 && probe.text && std::strcmp(probe.text, "bool") == 0;
        std::free(probe.text);
        return ok;
    }();
    return reads;
}

}  // namespace

char const* builtin_type_name(char const* mangled) noexcept {
    static constexpr char const* names[26] = {
        "signed char", "bool",       "char",          "double",    "long double",
        "float",       "__float128", "unsigned char", "int",       "unsigned int",
        nullptr,       "long",       "unsigned long", "__int128",  "unsigned __int128",
        nullptr,       nullptr,      nullptr,         "short",     "unsigned short",
        nullptr,       "void",       "wchar_t",       "long long", "unsigned long long",
        "..."};
    // The tests run left to right, so an empty string fails at its first character and the second
    // is never read. "i" gives index 8, "int"; "ii" is refused for its length.
    if (!mangled || mangled[0] < 'a' || mangled[0] > 'z' || mangled[1] != '\0') return nullptr;
    return names[mangled[0] - 'a'];
}

char const* gcc_demangle(char const* mangled) {
    auto& cache = demangle_cache();
    auto position = std::lower_bound(cache.begin(), cache.end(), mangled,
                                     [](demangled_name const& entry, char const* key) {
                                         return std::strcmp(entry.mangled, key) < 0;
                                     });
    // lower_bound gives the first entry not less than the key, which may be a different name, so
    // equality needs its own test.
    if (position != cache.end() && std::strcmp(position->mangled, mangled) == 0)
        return position->readable;

    demangler_result result = platform_demangle(mangled);
    // Thrown before anything is cached, so a later call can try the name again.
    if (result.status == -1) throw std::bad_alloc();
    char const* readable = result.text ? result.text : mangled;
    // The table is consulted only when the name was refused and the probe shows that this
    // demangler can't read one-letter codes. Any other refused name is its own readable form.
    if (result.status == -2 && !demangler_reads_builtin_codes()) {
        if (char const* builtin = builtin_type_name(mangled)) readable = builtin;
    }
    try {
        // Nothing has changed the cache since the search, so position is still valid, and
        // inserting there keeps the order.
        cache.insert(position, demangled_name{mangled, readable});
    } catch (...) {
        // Frees only the demangler's text: readable may instead point at the caller's name or the
        // static table.
        std::free(result.text);
        throw;
    }
    return readable;
}

std::ostream& operator<<(std::ostream& os, decorated_type_info const& x) {
    os << x.base_type;
    if (x.decoration_flags & decorated_type_info::const_) os << " const";
    if (x.decoration_flags & decorated_type_info::volatile_) os << " volatile";
    if (x.decoration_flags & decorated_type_info::reference) os << "&";
    return os;
}

}  // namespace detail

// A null name can't be streamed as text, so the stream is marked bad instead.
std::ostream& operator<<(std::ostream& os, type_info const& x) {
    char const* readable = x.name();
    if (readable)
        os << readable;
    else
        os.setstate(std::ios::badbit);
    return os;
}

}  // namespace quelm::python
