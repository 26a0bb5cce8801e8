// Loads arbitrary bytes as a gettext catalog and looks texts up in it.
//
// The first byte picks the facet's character type, the locale encoding and
// the domain's key encoding; the rest is the catalog, served through the
// file loader. Loading may only fail with the documented texts; every
// lookup must stay inside the file and return terminated texts. The looked-up
// texts are the NUL-separated pieces of the input, so real keys are probed.

#include <quelm/locale/conv.hpp>
#include <quelm/locale/gnu_gettext.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace gg = quelm::locale::gnu_gettext;

void check(bool ok) {
    if (!ok) std::abort();
}

bool documented(std::string const& what) {
    static char const* const texts[] = {
        "invalid 'mo' file format - the file is too short",
        "Invalid file format - invalid magic number",
        "Bad mo-file format",
        "Invalid mo-format, encoding is not specified",
        "Conversion failed",
    };
    for (char const* t : texts)
        if (what == t) return true;
    return what.rfind("Invalid or unsupported charset: ", 0) == 0;
}

constexpr std::int64_t counts[] = {0, 1, 2, 5, 11, 21, 111, -1,
                                   std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};

template <class CharT>
void probe(std::locale const& loc, std::vector<std::basic_string<CharT>> const& texts) {
    auto const& f = std::use_facet<quelm::locale::message_format<CharT>>(loc);
    check(f.domain("d") == 0);
    check(f.domain("e") == -1);
    check(f.get(1, nullptr, texts[0].c_str()) == nullptr);
    check(f.get(-1, nullptr, texts[0].c_str(), 1) == nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        CharT const* id = texts[i].c_str();
        CharT const* context = texts[(i + 1) % texts.size()].c_str();
        for (CharT const* ctx : {static_cast<CharT const*>(nullptr), context}) {
            if (CharT const* t = f.get(0, ctx, id)) (void)std::char_traits<CharT>::length(t);
            for (std::int64_t n : counts)
                if (CharT const* t = f.get(0, ctx, id, n)) (void)std::char_traits<CharT>::length(t);
        }
        std::basic_string<CharT> buffer;
        check(f.convert(id, buffer) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1) return 0;
    unsigned const flags = data[0];
    std::vector<char> file(reinterpret_cast<char const*>(data) + 1,
                           reinterpret_cast<char const*>(data) + size);

    static char const* const locale_encodings[] = {"UTF-8", "ISO-8859-1", "UTF-8", "windows-1251"};
    static char const* const domains[] = {"d", "d/ISO-8859-1", "d/UTF-8", "d/windows-1251"};
    bool const wide = flags & 1;

    gg::messages_info info;
    info.language = "xx";
    info.encoding = locale_encodings[(flags >> 1) & 3];
    info.domains.emplace_back(domains[(flags >> 3) & 3]);
    info.paths = {"p"};
    info.file_loader = [&file](std::string const& name, std::string const&) {
        return name == "p/xx/LC_MESSAGES/d.mo" ? file : std::vector<char>();
    };

    // The pieces of the catalog between NULs (a few dozen at most), and the
    // empty text.
    std::vector<std::string> pieces = {""};
    for (std::size_t at = 0; at < file.size() && pieces.size() < 48;) {
        std::size_t const end = std::find(file.begin() + std::ptrdiff_t(at), file.end(), '\0') - file.begin();
        if (end > at) pieces.emplace_back(file.data() + at, std::min<std::size_t>(end - at, 256));
        at = end + 1;
    }

    std::locale loc;
    try {
        if (wide) loc = std::locale(std::locale::classic(), gg::create_messages_facet<wchar_t>(info));
        else loc = std::locale(std::locale::classic(), gg::create_messages_facet<char>(info));
    } catch (std::runtime_error const& e) {
        check(documented(e.what()));
        return 0;
    }

    if (wide) {
        std::vector<std::wstring> texts;
        for (auto const& p : pieces) {
            std::wstring w;
            for (unsigned char c : p) w += wchar_t(c);  // Latin-1 view: ASCII keys match
            texts.push_back(w);
        }
        probe<wchar_t>(loc, texts);
    } else {
        try {
            probe<char>(loc, pieces);
        } catch (std::runtime_error const& e) {
            // convert() of an untranslated text may meet an unusable key encoding.
            check(documented(e.what()));
        }
    }
    return 0;
}
