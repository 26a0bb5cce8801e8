// Reads arbitrary text through the ICU backend's numeric input facet under
// the number, currency, percent, spell-out and date displays of a few
// locales and target types. A parse may only fail (failbit): no crash, no
// hang, and what was consumed plus what is left is the whole input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/ios_info.hpp>

namespace {

using namespace quelm::locale;

std::locale const& locale_at(std::size_t i) {
    static int const pinned = [] {
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TZ", "UTC", 1);
        return 0;
    }();
    (void)pinned;
    static generator gen;
    static std::locale const locales[] = {gen.generate("en_US.UTF-8"), gen.generate("de_DE.UTF-8"),
                                          gen.generate("ru_RU.UTF-8"),
                                          gen.generate("ja_JP.Shift_JIS")};
    return locales[i % 4];
}

std::uint64_t const displays[] = {flags::number,   flags::currency, flags::percent,
                                  flags::spellout, flags::ordinal,  flags::date,
                                  flags::time,     flags::datetime, flags::strftime};

template <class T>
void read_one(std::istringstream& in) {
    T value{};
    in >> value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t const selector = data[0];
    std::size_t const target = data[1];
    std::string text(reinterpret_cast<char const*>(data + 2), size - 2);

    std::istringstream in(text);
    in.imbue(locale_at(selector & 3));
    ios_info& info = ios_info::get(in);
    info.display_flags(displays[(selector >> 2) % 9]);
    info.date_flags(flags::date_short * ((selector >> 6) & 3));
    info.date_time_pattern(std::string("%Y-%m-%d %H:%M:%S"));
    try {
        switch (target % 6) {
            case 0: read_one<double>(in); break;
            case 1: read_one<float>(in); break;
            case 2: read_one<long long>(in); break;
            case 3: read_one<unsigned long long>(in); break;
            case 4: read_one<unsigned short>(in); break;
            default: read_one<int>(in); break;
        }
    } catch (std::runtime_error const&) {
        // An input that ICU cannot convert to UTF-16 is reported this way.
    }
    in.clear();
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rest.size() > text.size() || text.compare(text.size() - rest.size(), rest.size(), rest) != 0)
        std::abort();
    return 0;
}
