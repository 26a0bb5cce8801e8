// The process-wide table of locale names to LCIDs and the enumeration that
// fills it.

#include "lcid_table.hpp"

#include <atomic>
#include <sstream>

#include <quelm/locale/util/locale_data.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

namespace quelm::locale::impl_win {

namespace {

// The build in progress on this thread: the enumeration callback has no
// context argument of its own.
struct build_context {
    locale_source const* source;
    lcid_table_build* build;
};
thread_local build_context* current_build = nullptr;

// Reads one datum of up to 15 characters; false when the call fails.
bool read_locale_info(build_context const& context, win32::LCID lcid, win32::LCTYPE type,
                      std::string& out) {
    char buffer[16] = {};
    if (context.source->locale_info(lcid, type, buffer, sizeof buffer) == 0) return false;
    buffer[sizeof buffer - 1] = '\0';
    out = buffer;
    return true;
}

win32::BOOL record_locale(build_context& context, char const* text) {
    std::istringstream in{std::string(text)};
    std::uint32_t lcid = 0;
    in >> std::hex >> lcid;
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return win32::FALSE;

    std::string key;
    if (!read_locale_info(context, lcid, win32::LOCALE_SISO639LANGNAME, key)) return win32::FALSE;
    std::string country;
    if (read_locale_info(context, lcid, win32::LOCALE_SISO3166CTRYNAME, country))
        key += "_" + country;

    auto& table = context.build->table;
    auto const [at, inserted] = table.emplace(std::move(key), lcid);
    if (!inserted && lcid < at->second) at->second = lcid;
    return win32::TRUE;
}

}  // namespace

// The enumeration callback: called once per installed locale with its LCID
// as hexadecimal text; FALSE ends the enumeration.
win32::BOOL lcid_enum_proc(char* text) {
    build_context* const context = current_build;
    if (!context || !text) return win32::FALSE;
    try {
        return record_locale(*context, text);
    } catch (...) {
        context->build->table.clear();
        context->build->failed = true;
        return win32::FALSE;
    }
}

locale_source const& system_locale_source() {
    static locale_source const source{
        [](win32::LOCALE_ENUMPROCA proc, win32::DWORD flags) {
            return win32::EnumSystemLocalesA(proc, flags);
        },
        [](win32::LCID lcid, win32::LCTYPE type, char* data, int size) {
            return win32::GetLocaleInfoA(lcid, type, data, size);
        }};
    return source;
}

lcid_table_build build_lcid_table(locale_source const& source) {
    lcid_table_build build;
    build_context context{&source, &build};
    build_context* const outer = current_build;
    current_build = &context;
    win32::BOOL enumerated = win32::FALSE;
    try {
        enumerated = source.enumerate(lcid_enum_proc, win32::LCID_INSTALLED);
    } catch (...) {
        current_build = outer;
        throw;
    }
    current_build = outer;
    if (!enumerated) {
        build.table.clear();
        build.failed = true;
    }
    return build;
}

lcid_table const& get_lcid_table(locale_source const& source) {
    static lcid_table table;
    static quelm::mutex lock;
    static std::atomic<lcid_table const*> published{nullptr};
    // What a failed build answers: never written, so readers of an earlier
    // failure are not disturbed by a later build into `table`.
    static lcid_table const none;

    if (lcid_table const* t = published.load(std::memory_order_acquire)) return *t;
    quelm::unique_lock<quelm::mutex> guard(lock);
    if (lcid_table const* t = published.load(std::memory_order_relaxed)) return *t;
    lcid_table_build build = build_lcid_table(source);
    if (build.failed) return none;
    table = std::move(build.table);
    published.store(&table, std::memory_order_release);
    return table;
}

lcid_table const& get_lcid_table() { return get_lcid_table(system_locale_source()); }

std::uint32_t locale_to_lcid(std::string const& locale_name) {
    if (locale_name.empty()) return win32::LOCALE_USER_DEFAULT;
    util::locale_data data;
    data.parse(locale_name);  // a malformed name keeps the parts read before the fault
    std::string key = data.language();
    if (!data.country().empty()) key += "_" + data.country();
    if (!data.variant().empty()) key += "@" + data.variant();
    lcid_table const& table = get_lcid_table();
    auto const found = table.find(key);
    return found == table.end() ? 0 : found->second;
}

}  // namespace quelm::locale::impl_win
