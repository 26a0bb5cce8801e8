#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <quelm/locale/util/base_converter.hpp>

namespace quelm::locale {

namespace {

iconv_t const no_descriptor = reinterpret_cast<iconv_t>(-1);

// Characters of one byte come from a table probed once; two-byte characters
// and every encoding go through iconv. The descriptors open on first need
// and are never reset between characters.
class mb2_iconv_converter final : public util::base_converter {
public:
    explicit mb2_iconv_converter(std::string const& encoding) : encoding_(encoding) {
        iconv_t d = ::iconv_open("UTF-32LE", encoding.c_str());
        if (d == no_descriptor) throw std::runtime_error("Unsupported encoding" + encoding);
        for (unsigned c = 0; c < 256; ++c) {
            char in[2] = {static_cast<char>(c), 0};
            std::uint32_t out[2];
            if (convert(d, in, 2, out) == 8 && out[1] == 0) {
                first_byte_[c] = out[0];
                continue;
            }
            ::iconv(d, nullptr, nullptr, nullptr, nullptr);
            char* from = in;
            std::size_t from_left = 1;
            char* to = reinterpret_cast<char*>(out);
            std::size_t room = sizeof out;
            bool const cut_short = ::iconv(d, &from, &from_left, &to, &room) ==
                                       static_cast<std::size_t>(-1) &&
                                   errno == EINVAL;
            first_byte_[c] = cut_short ? incomplete : illegal;
        }
        ::iconv_close(d);
    }
    mb2_iconv_converter(mb2_iconv_converter const& other)
        : util::base_converter(), encoding_(other.encoding_) {
        std::memcpy(first_byte_, other.first_byte_, sizeof first_byte_);
    }
    mb2_iconv_converter& operator=(mb2_iconv_converter const&) = delete;
    ~mb2_iconv_converter() override {
        if (to_utf32_ != no_descriptor) ::iconv_close(to_utf32_);
        if (from_utf32_ != no_descriptor) ::iconv_close(from_utf32_);
    }

    int max_len() const override { return 2; }
    bool is_thread_safe() const override { return false; }
    base_converter* clone() const override { return new mb2_iconv_converter(*this); }

    std::uint32_t to_unicode(char const*& begin, char const* end) override {
        if (begin == end) return incomplete;
        std::uint32_t const v = first_byte_[static_cast<unsigned char>(*begin)];
        if (v == illegal) return illegal;
        if (v != incomplete) {
            ++begin;
            return v;
        }
        if (end - begin < 2) return incomplete;
        if (to_utf32_ == no_descriptor) {
            to_utf32_ = ::iconv_open("UTF-32LE", encoding_.c_str());
            if (to_utf32_ == no_descriptor) return illegal;
        }
        char in[3] = {begin[0], begin[1], 0};
        std::uint32_t out[2];
        if (convert(to_utf32_, in, 3, out) != 8 || out[1] != 0) return illegal;
        begin += 2;
        return out[0];
    }

    std::uint32_t from_unicode(std::uint32_t u, char* begin, char const* end) override {
        if (u == 0) {
            if (begin == end) return incomplete;
            *begin = 0;
            return 1;
        }
        if (from_utf32_ == no_descriptor) {
            from_utf32_ = ::iconv_open(encoding_.c_str(), "UTF-32LE");
            if (from_utf32_ == no_descriptor) return illegal;
        }
        std::uint32_t in[2] = {u, 0};
        char* from = reinterpret_cast<char*>(in);
        std::size_t from_left = sizeof in;
        char out[3] = {0, 0, 0};
        char* to = out;
        std::size_t room = sizeof out;
        ::iconv(from_utf32_, &from, &from_left, &to, &room);
        if (from_left != 0 || room == sizeof out) return illegal;
        std::size_t const n = 2 - room;  // the terminating 0 took the last byte
        if (static_cast<std::size_t>(end - begin) < n) return incomplete;
        std::memcpy(begin, out, n);
        return static_cast<std::uint32_t>(n);
    }

private:
    // Converts `length` bytes into `out` (2 code points); the bytes written
    // when every byte was used, else 0.
    static std::size_t convert(iconv_t d, char* in, std::size_t length, std::uint32_t* out) {
        std::memset(out, 0xFF, 8);
        char* to = reinterpret_cast<char*>(out);
        std::size_t room = 8;
        char* from = in;
        std::size_t from_left = length;
        ::iconv(d, &from, &from_left, &to, &room);
        return from_left == 0 ? 8 - room : 0;
    }

    std::uint32_t first_byte_[256];
    std::string encoding_;
    iconv_t to_utf32_ = no_descriptor;
    iconv_t from_utf32_ = no_descriptor;
};

}  // namespace

std::unique_ptr<util::base_converter> create_iconv_converter(std::string const& encoding) {
    try {
        return std::make_unique<mb2_iconv_converter>(encoding);
    } catch (std::exception const&) {
        return nullptr;
    }
}

}  // namespace quelm::locale
