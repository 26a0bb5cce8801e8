#pragma once

// The iconv converter family (internal).

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <quelm/locale/conv.hpp>

namespace quelm::locale::conv::impl {

inline iconv_t const invalid_iconv = reinterpret_cast<iconv_t>(-1);

// Runs [begin, end) through `cd` (by `call`, which has iconv's signature:
// tests pass a faulty one). Output is written straight into the result,
// which always keeps room for at least 64 output units before a call.
// Every conversion that does not throw ends with one reset call whose bytes
// (the closing shift sequence of a stateful target) are part of the result.
// Under `skip` a descriptor opened with IGNORE steps over refused input
// itself, by the source encoding's own sequence length; where iconv refuses
// input without moving, `unit` bytes (one unit of the source encoding) are
// stepped over. Under `stop` refused input and irreversible conversions
// throw conversion_error.
template <typename Out, typename In, typename Call>
std::basic_string<Out> iconv_convert(Call&& call, iconv_t cd, method_type how, In const* begin,
                                     In const* end, std::size_t unit = sizeof(In)) {
    constexpr std::size_t min_room = 64;
    std::basic_string<Out> out;
    std::size_t const in_units = static_cast<std::size_t>(end - begin);
    out.resize(in_units + min_room);
    std::size_t used = 0;  // output units kept
    char* in = const_cast<char*>(reinterpret_cast<char const*>(begin));
    std::size_t in_left = in_units * sizeof(In);
    bool reset = false;
    for (;;) {
        if (out.size() - used < min_room) out.resize(out.size() * 2);
        if (in_left == 0) reset = true;
        char* const first = reinterpret_cast<char*>(&out[0]) + used * sizeof(Out);
        char* to = first;
        std::size_t room = (out.size() - used) * sizeof(Out);
        std::size_t const before = in_left;
        std::size_t const r = reset ? call(cd, nullptr, nullptr, &to, &room)
                                    : call(cd, &in, &in_left, &to, &room);
        int const error = errno;
        used += static_cast<std::size_t>(to - first) / sizeof(Out);
        if (r != static_cast<std::size_t>(-1)) {
            if (r != 0 && how == stop) throw conversion_error();
            if (reset) break;
            continue;
        }
        if (error == E2BIG) {
            if (to == first && before == in_left)
                throw std::runtime_error("No progress, IConv is faulty!");
            continue;
        }
        if (error != EILSEQ && error != EINVAL) throw conversion_error();
        if (how == stop) throw conversion_error();
        if (reset) break;
        if (in_left != before) continue;
        std::size_t const step = in_left < unit ? in_left : unit;
        in += step;
        in_left -= step;
    }
    out.resize(used);
    return out;
}

inline std::size_t call_iconv(iconv_t cd, char** in, std::size_t* in_left, char** out,
                              std::size_t* out_left) noexcept {
    return ::iconv(cd, in, in_left, out, out_left);
}

template <typename In, typename Out>
class iconv_converter : public detail::charset_converter<In, Out> {
public:
    // Takes ownership of `cd` (not the failure value).
    // `unit` is the byte length of one unit of the source encoding.
    iconv_converter(iconv_t cd, method_type how, std::size_t unit = sizeof(In))
        : cd_(cd), how_(how), unit_(unit) {}
    iconv_converter(iconv_converter const&) = delete;
    iconv_converter& operator=(iconv_converter const&) = delete;
    ~iconv_converter() override {
        if (cd_ != invalid_iconv) ::iconv_close(cd_);
    }
    std::basic_string<Out> convert(In const* begin, In const* end) override {
        // A conversion that threw ends without the reset call and may leave
        // the descriptor shifted: each text starts from the initial state.
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return iconv_convert<Out>(call_iconv, cd_, how_, begin, end, unit_);
    }

private:
    iconv_t cd_;
    method_type how_;
    std::size_t unit_;
};

template <typename CharType>
using iconv_to_utf = iconv_converter<char, CharType>;
template <typename CharType>
using iconv_from_utf = iconv_converter<CharType, char>;
using iconv_between = iconv_converter<char, char>;

// The byte length of one unit of the encoding iconv knows as `name`: 2 for
// the UTF-16 and UCS-2 forms, 4 for the UTF-32, UCS-4 and WCHAR_T forms, at
// least `least` (the width of the caller's character type) otherwise.
inline std::size_t encoding_unit(std::string const& name, std::size_t least) noexcept {
    std::string key;
    for (char c : name) {
        if (c == '/') break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
    }
    auto const starts = [&](char const* prefix) { return key.rfind(prefix, 0) == 0; };
    std::size_t unit = 1;
    if (starts("UTF16") || starts("UCS2") || key == "UNICODE" || key == "UNICODELITTLE" ||
        key == "UNICODEBIG")
        unit = 2;
    else if (starts("UTF32") || starts("UCS4") || key == "WCHART")
        unit = 4;
    return unit < least ? least : unit;
}

// The iconv target name that makes iconv step over refused input by itself.
inline std::string ignoring(std::string const& name) {
    return name + (name.find("//") == std::string::npos ? "//IGNORE" : ",IGNORE");
}

// The iconv name of the Unicode form of CharType.
template <typename CharType>
constexpr char const* utf_name() noexcept {
    return sizeof(CharType) == 1 ? "UTF-8" : "UTF-32LE";
}

}  // namespace quelm::locale::conv::impl
