/*
 * Converts catalog text between charsets with iconv, into narrow strings or wide ones. Both
 * converter classes and convert_between() go through iconv_converter::run(), which collects the
 * output piece by piece. Wide conversion is strict and throws on bad input, while narrow
 * conversion drops what it can't convert and goes on.
 */
#include "catalog_charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quelm::locale::gnu_gettext::detail {

namespace {

// Owns one iconv descriptor, hence no copying. The descriptor carries conversion state, so one
// object must not run in two threads at once.
class iconv_converter {
public:
    iconv_converter(std::string const& to, std::string const& from, std::string const& name,
                    bool stop)
        : cd_(iconv_open(to.c_str(), from.c_str())), stop_(stop) {
        // Throwing here means the destructor never runs, so iconv_close() isn't given the failed
        // descriptor.
        if (cd_ == iconv_t(-1))
            throw std::runtime_error("Invalid or unsupported charset: " + name);
    }
    iconv_converter(iconv_converter const&) = delete;
    iconv_converter& operator=(iconv_converter const&) = delete;
    ~iconv_converter() { iconv_close(cd_); }

    // Converts [begin, end) into raw output bytes.
    std::string run(char const* begin, char const* end) {
        // Returns the descriptor to its initial state, since an earlier run may have thrown
        // halfway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char buffer[256];
        char* in = const_cast<char*>(begin);
        std::size_t in_left = std::size_t(end - begin);
        bool flushing = false;
        for (;;) {
            char* o = buffer;
            std::size_t o_left = sizeof buffer;
            // Once the input is used up, a call with null input writes any closing shift sequence;
            // the loop ends when that succeeds.
            std::size_t const r = flushing ? iconv(cd_, nullptr, nullptr, &o, &o_left)
                                           : iconv(cd_, &in, &in_left, &o, &o_left);
            // Saved at once, because append() may allocate and change errno.
            int const err = errno;
            out.append(buffer, std::size_t(o - buffer));
            if (r != std::size_t(-1)) {
                // A positive result counts characters converted irreversibly, which strict mode
                // refuses too.
                if (stop_ && r != 0 && !flushing) throw std::runtime_error("Conversion failed");
                if (flushing) break;
                if (in_left == 0) flushing = true;
                continue;
            }
            // The buffer was full; its bytes are already in `out` and `in` has advanced, so the
            // next round carries on from there.
            if (err == E2BIG) continue;
            if (stop_) throw std::runtime_error("Conversion failed");
            // Skips one byte and tries again: in UTF-8 input, "a", 0xFF, "b" comes out as "ab".
            if (err == EILSEQ && in_left > 0) {
                ++in;
                --in_left;
                continue;
            }
            if (err == EINVAL) flushing = true;  // incomplete input at the end: dropped
            else throw std::runtime_error("Conversion failed");
        }
        return out;
    }

private:
    iconv_t cd_;
    bool stop_;
};

class narrow_converter final : public catalog_converter<char> {
public:
    narrow_converter(std::string const& from, std::string const& to)
        : cv_(to, from, from + " or " + to, false) {}
    std::string convert(char const* begin, char const* end) override { return cv_.run(begin, end); }

private:
    iconv_converter cv_;
};

class wide_converter final : public catalog_converter<wchar_t> {
public:
    // Naming the byte order keeps iconv from putting a byte order mark before the text.
    explicit wide_converter(std::string const& from) : cv_("UTF-32LE", from, from, true) {}
    std::wstring convert(char const* begin, char const* end) override {
        std::string const bytes = cv_.run(begin, end);
        std::wstring out(bytes.size() / 4, L'\0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            auto const* b = reinterpret_cast<unsigned char const*>(bytes.data() + 4 * i);
            // Builds the value from the low byte up, whatever the host's byte order: AC 20 00 00
            // gives 0x20AC.
            out[i] = wchar_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                             std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
        }
        return out;
    }

private:
    iconv_converter cv_;
};

}  // namespace

std::unique_ptr<catalog_converter<char>> make_narrow_catalog_converter(std::string const& from,
                                                                       std::string const& to) {
    return std::make_unique<narrow_converter>(from, to);
}

std::unique_ptr<catalog_converter<wchar_t>> make_wide_catalog_converter(std::string const& from) {
    return std::make_unique<wide_converter>(from);
}

// `text` must end in a null character, and conversion stops there. Each call opens and closes its
// own descriptor.
std::string convert_between(char const* text, std::string const& to, std::string const& from) {
    iconv_converter cv(to, from, to + " or " + from, false);
    return cv.run(text, text + std::strlen(text));
}

}  // namespace quelm::locale::gnu_gettext::detail
