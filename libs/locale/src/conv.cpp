/*
 * Converts text between character sets by finding a backend for a pair of charsets and wrapping it
 * in a charset_converter. The three factories hand their names to choose, which tries iconv, then
 * ICU, then the Windows code pages, and throws invalid_charset_error when no permitted backend can
 * serve. to_utf, from_utf and between open a converter, use it once and drop it, so a caller with
 * many texts saves the opening by keeping a factory's result. The convert_utf overloads go between
 * UTF-8 and wide text without any backend.
 */
#include <iconv.h>

#include <type_traits>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/encoding.hpp>

#include "conv_utf.hpp"
#include "encoding_codepage.hpp"
#include "iconv_converter.hpp"
#include "icu_converter.hpp"
#include "wconv_converter.hpp"

namespace quelm::locale::conv {

// Just `stop` sets the last argument; conversion_error is the type handed over for reporting bad
// input.
std::wstring convert_utf(char const* begin, char const* end, method_type how) {
    return locale::detail::utf::utf8_to_wide<conversion_error>(begin, end, how == stop);
}

std::string convert_utf(wchar_t const* begin, wchar_t const* end, method_type how) {
    return locale::detail::utf::wide_to_utf8<conversion_error>(begin, end, how == stop);
}

namespace detail {

namespace {

// A named backend admits only itself, so a caller who asks for ICU gets an error, not a silent
// switch to iconv, when ICU lacks the charset.
bool allows(conv_backend impl, conv_backend family) {
    return impl == conv_backend::any || impl == family;
}

// Opens `to` (with IGNORE under skip, when iconv takes it) from `from`.
iconv_t open_iconv_descriptor(std::string const& to, std::string const& from, method_type how) {
    iconv_t cd = impl::invalid_iconv;
    if (how == skip) cd = ::iconv_open(impl::ignoring(to).c_str(), from.c_str());
    // Runs for every method but skip, and for skip as a second try, since a refused suffix does
    // not mean an unknown charset. When this fails too, the caller receives invalid_iconv and must
    // compare with that, not with null.
    if (cd == impl::invalid_iconv) cd = ::iconv_open(to.c_str(), from.c_str());
    return cd;
}

// UTF-8 to wide text under stop. Refusing every invalid sequence, iconv
// accepts exactly the well-formed UTF-8 our own strict reader accepts and
// gives the same code points, so that reader serves, without a descriptor.
class strict_utf8_to_wide final : public charset_converter<char, wchar_t> {
public:
    std::wstring convert(char const* begin, char const* end) override {
        return convert_utf(begin, end, stop);
    }
};

template <typename In, typename Out>
std::unique_ptr<charset_converter<In, Out>> open_iconv(std::string const& to,
                                                       std::string const& from, method_type how) {
    if constexpr (std::is_same_v<In, char> && std::is_same_v<Out, wchar_t>) {
        // The name is normalised first, so UTF-8 and utf8 both take this path. Under skip, bad
        // input has to be dropped and not refused, so that case goes on to iconv.
        if (how == stop && util::normalize_encoding(from) == "utf8")
            return std::make_unique<strict_utf8_to_wide>();
    }
    if constexpr (std::is_same_v<In, char>) {
        // Wide text or UTF-8 through iconv's own UCS-4, when it has it (see
        // iconv_via_ucs4).
        if (sizeof(Out) == 4 || util::normalize_encoding(to) == "utf8") {
            // A failed open is no error at this point: the direct conversion below is tried next.
            iconv_t const fast = open_iconv_descriptor("WCHAR_T", from, how);
            if (fast != impl::invalid_iconv)
                return std::make_unique<impl::iconv_via_ucs4<Out>>(
                    fast, to, from, how, impl::encoding_unit(from, 1));
        }
    }
    iconv_t const cd = open_iconv_descriptor(to, from, how);
    // Null, unlike an exception, lets choose go on to the next backend.
    if (cd == impl::invalid_iconv) return nullptr;
    return std::make_unique<impl::iconv_converter<In, Out>>(
        cd, how, impl::encoding_unit(from, sizeof(In)));
}

template <typename In, typename Out>
std::unique_ptr<charset_converter<In, Out>> open_icu(std::string const& read,
                                                     std::string const& write, method_type how) {
    auto cvt = std::make_unique<impl::uconv_converter<In, Out>>();
    // The converter that could not be opened is freed on return, and null again sends choose
    // onwards.
    if (!cvt->open(read, write, how)) return nullptr;
    return cvt;
}

int windows_code_page(std::string const& name) { return util::encoding_to_windows_codepage(name); }

// The three steps shared by every factory: iconv with the names as given,
// ICU, the Windows code pages (by `make_windows`, which returns null when a
// name has no installed code page). `what` names the charsets in the error.
template <typename In, typename Out, typename MakeWindows>
std::unique_ptr<charset_converter<In, Out>> choose(conv_backend impl, std::string const& iconv_to,
                                                   std::string const& iconv_from,
                                                   std::string const& icu_read,
                                                   std::string const& icu_write, method_type how,
                                                   MakeWindows make_windows,
                                                   std::string const& what) {
    // The first backend that opens wins. Under conv_backend::any, a charset known to both iconv
    // and ICU is therefore converted by iconv.
    if (allows(impl, conv_backend::iconv)) {
        if (auto cvt = open_iconv<In, Out>(iconv_to, iconv_from, how)) return cvt;
    }
    if (allows(impl, conv_backend::icu)) {
        if (auto cvt = open_icu<In, Out>(icu_read, icu_write, how)) return cvt;
    }
    // The callback runs only when this step is reached, so no code page is looked up for a charset
    // that an earlier backend took.
    if (allows(impl, conv_backend::winapi)) {
        if (auto cvt = make_windows()) return cvt;
    }
    throw invalid_charset_error(what);
}

}  // namespace

// From `charset` to UTF-8 or wide text. The names go to choose twice because iconv takes the
// target first and ICU the source first. All four are plain strings, so a swapped pair would
// compile and convert the wrong way.
template <typename CharType>
std::unique_ptr<charset_converter<char, CharType>> make_utf_encoder(std::string const& charset,
                                                                    method_type how,
                                                                    conv_backend impl) {
    // Capturing by reference works because choose calls the lambda before it returns and does not
    // keep it.
    auto make_windows = [&]() -> std::unique_ptr<charset_converter<char, CharType>> {
        int const source = windows_code_page(charset);
        if constexpr (sizeof(CharType) == 1) {
            int const target = windows_code_page("UTF-8");
            // -1 stands for a name without an installed code page. Returning null leaves the error
            // to choose, which words it for all backends alike.
            if (source == -1 || target == -1) return nullptr;
            return std::make_unique<impl::wconv_between>(how, target, source);
        } else {
            // Wide text has no code page of its own here, so only the source is looked up.
            if (source == -1) return nullptr;
            return std::make_unique<impl::wconv_to_utf<wchar_t>>(how, source);
        }
    };
    return choose<char, CharType>(impl, impl::utf_name<CharType>(), charset, charset, "UTF-8", how,
                                  make_windows, charset);
}

// The mirror image of make_utf_encoder: `charset` is now the target and the UTF side the source,
// in every argument pair and in the Windows branch. The error still names `charset` alone, the one
// name the caller gave.
template <typename CharType>
std::unique_ptr<charset_converter<CharType, char>> make_utf_decoder(std::string const& charset,
                                                                    method_type how,
                                                                    conv_backend impl) {
    auto make_windows = [&]() -> std::unique_ptr<charset_converter<CharType, char>> {
        int const target = windows_code_page(charset);
        if constexpr (sizeof(CharType) == 1) {
            int const source = windows_code_page("UTF-8");
            if (source == -1 || target == -1) return nullptr;
            return std::make_unique<impl::wconv_between>(how, target, source);
        } else {
            if (target == -1) return nullptr;
            return std::make_unique<impl::wconv_from_utf<wchar_t>>(how, target);
        }
    };
    return choose<CharType, char>(impl, charset, impl::utf_name<CharType>(), "UTF-8", charset, how,
                                  make_windows, charset);
}

// Takes the source first, while wconv_between and the iconv pair take the target first. The error
// names both charsets, because a failed open does not tell which of them is unknown.
std::unique_ptr<charset_converter<char, char>> make_narrow_converter(
    std::string const& src_encoding, std::string const& target_encoding, method_type how,
    conv_backend impl) {
    auto make_windows = [&]() -> std::unique_ptr<charset_converter<char, char>> {
        int const target = windows_code_page(target_encoding);
        int const source = windows_code_page(src_encoding);
        if (source == -1 || target == -1) return nullptr;
        return std::make_unique<impl::wconv_between>(how, target, source);
    };
    return choose<char, char>(impl, target_encoding, src_encoding, src_encoding, target_encoding,
                              how, make_windows, src_encoding + " or " + target_encoding);
}

// The template bodies are in this source file, so other code links to these instantiations. A
// further character type would need its own lines here.
template QUELM_LOCALE_DECL std::unique_ptr<charset_converter<char, char>> make_utf_encoder<char>(
    std::string const&, method_type, conv_backend);
template QUELM_LOCALE_DECL std::unique_ptr<charset_converter<char, wchar_t>>
make_utf_encoder<wchar_t>(std::string const&, method_type, conv_backend);
template QUELM_LOCALE_DECL std::unique_ptr<charset_converter<char, char>> make_utf_decoder<char>(
    std::string const&, method_type, conv_backend);
template QUELM_LOCALE_DECL std::unique_ptr<charset_converter<wchar_t, char>>
make_utf_decoder<wchar_t>(std::string const&, method_type, conv_backend);

}  // namespace detail

// The converter is made before any text is read, so an unknown charset throws even for an empty
// range.
template <typename CharType>
std::basic_string<CharType> to_utf(char const* begin, char const* end, std::string const& charset,
                                   method_type how) {
    return detail::make_utf_encoder<CharType>(charset, how)->convert(begin, end);
}

template <typename CharType>
std::string from_utf(CharType const* begin, CharType const* end, std::string const& charset,
                     method_type how) {
    return detail::make_utf_decoder<CharType>(charset, how)->convert(begin, end);
}

std::string between(char const* begin, char const* end, std::string const& to_charset,
                    std::string const& from_charset, method_type how) {
    std::unique_ptr<detail::charset_converter<char, char>> cvt;
    try {
        cvt = detail::make_narrow_converter(from_charset, to_charset, how);
    } catch (invalid_charset_error const&) {
        // The same error type, but with the names in the order of this function's parameters:
        // target first, where the factory puts the source first.
        throw invalid_charset_error(to_charset + " or " + from_charset);
    }
    // Outside the try block, so an error raised while converting reaches the caller unchanged.
    return cvt->convert(begin, end);
}

template QUELM_LOCALE_DECL std::string to_utf<char>(char const*, char const*, std::string const&,
                                                    method_type);
template QUELM_LOCALE_DECL std::wstring to_utf<wchar_t>(char const*, char const*,
                                                        std::string const&, method_type);
template QUELM_LOCALE_DECL std::string from_utf<char>(char const*, char const*, std::string const&,
                                                      method_type);
template QUELM_LOCALE_DECL std::string from_utf<wchar_t>(wchar_t const*, wchar_t const*,
                                                         std::string const&, method_type);

}  // namespace quelm::locale::conv
