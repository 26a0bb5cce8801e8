/*
 * Converts one character per call between a byte encoding and Unicode code points: the base class
 * handles ASCII, and utf8_converter overrides it for UTF-8. Failures come back in the return value
 * as `illegal` or `incomplete`, so callers must test for these before using it as a code point or
 * a length.
 */
#include <quelm/locale/detail/utf.hpp>
#include <quelm/locale/util/base_converter.hpp>

namespace quelm::locale::util {

base_converter::~base_converter() = default;

int base_converter::max_len() const { return 1; }

bool base_converter::is_thread_safe() const { return false; }

base_converter* base_converter::clone() const { return new base_converter(); }

// `begin` moves only on success, so after a failure it still points at the refused byte.
std::uint32_t base_converter::to_unicode(char const*& begin, char const* end) {
    if (begin == end) return incomplete;
    auto const b = static_cast<unsigned char>(*begin);
    if (b >= 0x80) return illegal;
    ++begin;
    return b;
}

std::uint32_t base_converter::from_unicode(std::uint32_t u, char* begin, char const* end) {
    if (begin == end) return incomplete;
    if (u >= 0x80) return illegal;
    *begin = static_cast<char>(u);
    return 1;
}

namespace {

class utf8_converter final : public base_converter {
public:
    int max_len() const override { return 4; }
    bool is_thread_safe() const override { return true; }
    base_converter* clone() const override { return new utf8_converter(); }
    std::uint32_t to_unicode(char const*& begin, char const* end) override {
        if (begin == end) return incomplete;
        char const* p = begin;
        // Decodes through the copy `p`, which keeps the caller's `begin` in place when the
        // sequence is bad or cut short.
        char32_t const c = detail::utf::decode_utf8(p, end);
        if (c == detail::utf::illegal) return illegal;
        if (c == detail::utf::incomplete) return incomplete;
        begin = p;
        return c;
    }
    std::uint32_t from_unicode(std::uint32_t u, char* begin, char const* end) override {
        if (!detail::utf::is_valid_code_point(u)) return illegal;
        int const width = detail::utf::utf8_width(u);
        // Checked before encoding so that no partial character is written: U+20AC needs three
        // bytes, and with room for two the result is `incomplete`.
        if (end - begin < width) return incomplete;
        detail::utf::encode_utf8(u, begin);
        return static_cast<std::uint32_t>(width);
    }
};

}  // namespace

std::unique_ptr<base_converter> create_utf8_converter() {
    return std::make_unique<utf8_converter>();
}

// The caller owns the returned object and must delete it.
base_converter* create_utf8_converter_new_ptr() { return new utf8_converter(); }

}  // namespace quelm::locale::util
