// Runs random bytes through every converter family in skip and stop mode.
// Conversions may only fail with conversion_error. Between the Unicode
// forms the families must agree under stop: the same text, or an error from
// each; our own readers (utf_to_utf, the UTF-8 converter) agree with them.
// The iconv family's charset readers give what iconv gives for the whole
// text at once (with IGNORE under skip, as `iconv -c`).

#include <errno.h>
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/base_converter.hpp>

namespace {

namespace conv = quelm::locale::conv;
using conv::detail::conv_backend;

constexpr conv_backend families[] = {conv_backend::iconv, conv_backend::icu,
                                     conv_backend::winapi};
char const* const charsets[] = {"UTF-8", "ISO-8859-1", "windows-1252", "cp1251", "SHIFT_JIS",
                                "ISO-2022-JP", "GB18030", "UTF-7", "BIG5", "KOI8-R"};

// Names the broken property before aborting.
void check_at(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(condition) check_at((condition), __LINE__)

// The result of a conversion, or nothing for conversion_error.
template <typename F>
auto attempt(F&& f) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (conv::conversion_error const&) {
        return std::nullopt;
    }
}

template <typename T>
void agree(std::optional<T> const& a, std::optional<T> const& b) {
    check(a.has_value() == b.has_value());
    if (a) check(*a == *b);
}

// iconv over the whole text into one buffer: under skip with IGNORE,
// dropping a character cut by the end; nothing for a refusal under stop.
template <typename Out>
std::optional<std::basic_string<Out>> whole_iconv(char const* to, std::string const& from,
                                                  conv::method_type how, char const* begin,
                                                  char const* end) {
    std::string const target = std::string(to) + (how == conv::skip ? "//IGNORE" : "");
    iconv_t cd = ::iconv_open(target.c_str(), from.c_str());
    check(cd != reinterpret_cast<iconv_t>(-1));
    std::size_t const in_bytes = static_cast<std::size_t>(end - begin);
    std::string out(8 * in_bytes + 64, '\0');
    char* in = const_cast<char*>(begin);
    std::size_t in_left = in_bytes;
    char* o = &out[0];
    std::size_t room = out.size();
    bool failed = false;
    while (in_left != 0) {
        std::size_t const before = in_left;
        std::size_t const r = ::iconv(cd, &in, &in_left, &o, &room);
        if (r == static_cast<std::size_t>(-1)) {
            check(errno != E2BIG);
            if (how == conv::stop || errno == EINVAL) {
                failed = how == conv::stop;
                break;
            }
            check(in_left != before);
        } else if (r != 0 && how == conv::stop) {
            failed = true;
            break;
        }
    }
    if (!failed) ::iconv(cd, nullptr, nullptr, &o, &room);
    ::iconv_close(cd);
    if (failed) return std::nullopt;
    out.resize(out.size() - room);
    std::basic_string<Out> result(out.size() / sizeof(Out), Out());
    if (!result.empty()) std::memcpy(&result[0], out.data(), result.size() * sizeof(Out));
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t const pick = data[0];
    char const* const begin = reinterpret_cast<char const*>(data + 1);
    char const* const end = begin + (size - 1);
    std::wstring wide((size - 1) / 4, L'\0');
    if (!wide.empty()) std::memcpy(&wide[0], begin, wide.size() * sizeof(wchar_t));
    // Keep most units in the code-point range so that they convert.
    if (pick & 0x80)
        for (auto& c : wide) c = static_cast<wchar_t>(static_cast<std::uint32_t>(c) % 0x110800);
    wchar_t const* const wbegin = wide.data();
    wchar_t const* const wend = wbegin + wide.size();

    // UTF-8 <-> UTF-32 under stop: one answer for all.
    auto const wide_ref = attempt([&] { return conv::utf_to_utf<wchar_t>(begin, end, conv::stop); });
    auto const utf8_ref = attempt([&] { return conv::utf_to_utf<char>(wbegin, wend, conv::stop); });
    for (auto family : families) {
        auto enc = conv::detail::make_utf_encoder<wchar_t>("UTF-8", conv::stop, family);
        agree(wide_ref, attempt([&] { return enc->convert(begin, end); }));
        auto dec = conv::detail::make_utf_decoder<wchar_t>("UTF-8", conv::stop, family);
        agree(utf8_ref, attempt([&] { return dec->convert(wbegin, wend); }));
        auto clean = conv::detail::make_narrow_converter("UTF-8", "UTF-8", conv::stop, family);
        auto const cleaned = attempt([&] { return clean->convert(begin, end); });
        // glibc's UTF-8 -> UTF-8 lets values above U+10FFFF through, so for
        // iconv only valid text is pinned: it must come back unchanged.
        if (family != conv_backend::iconv) check(cleaned.has_value() == wide_ref.has_value());
        if (wide_ref) check(cleaned && *cleaned == std::string(begin, end));
    }
    // The one-character UTF-8 reader agrees with the whole-text one.
    {
        auto utf8 = quelm::locale::util::create_utf8_converter();
        std::wstring units;
        bool failed = false;
        for (char const* p = begin; p != end;) {
            std::uint32_t const c = utf8->to_unicode(p, end);
            if (c >= quelm::locale::util::base_converter::incomplete) {
                failed = true;
                break;
            }
            units += static_cast<wchar_t>(c);
        }
        check(failed != wide_ref.has_value());
        if (!failed) check(units == *wide_ref);
    }
    // Skip never fails, and cleans text our own way.
    auto const skipped = conv::utf_to_utf<wchar_t>(begin, end, conv::skip);
    check(conv::utf_to_utf<wchar_t>(skipped.data(), skipped.data() + skipped.size(), conv::stop) ==
          skipped);

    // Every family, both methods, one charset picked by the first byte.
    std::string const charset = charsets[pick % (sizeof charsets / sizeof *charsets)];
    for (auto family : families) {
        for (auto how : {conv::skip, conv::stop}) {
            std::unique_ptr<conv::detail::charset_converter<char, wchar_t>> enc;
            std::unique_ptr<conv::detail::charset_converter<wchar_t, char>> dec;
            std::unique_ptr<conv::detail::charset_converter<char, char>> narrow;
            try {
                enc = conv::detail::make_utf_encoder<wchar_t>(charset, how, family);
                dec = conv::detail::make_utf_decoder<wchar_t>(charset, how, family);
                narrow = conv::detail::make_narrow_converter(charset, "UTF-8", how, family);
            } catch (conv::invalid_charset_error const&) {
                continue;
            }
            auto const read = attempt([&] { return enc->convert(begin, end); });
            check(read.has_value() || how == conv::stop);
            auto const written = attempt([&] { return dec->convert(wbegin, wend); });
            check(written.has_value() || how == conv::stop);
            auto const between = attempt([&] { return narrow->convert(begin, end); });
            check(between.has_value() || how == conv::stop);
            if (family == conv_backend::iconv) {
                agree(read, whole_iconv<wchar_t>("UTF-32LE", charset, how, begin, end));
                agree(between, whole_iconv<char>("UTF-8", charset, how, begin, end));
            }
            // Charset text read under stop is valid Unicode.
            if (how == conv::stop && read)
                check(attempt([&] {
                          return conv::utf_to_utf<char>(read->data(), read->data() + read->size(),
                                                        conv::stop);
                      }).has_value());
        }
    }
    return 0;
}
