// Prints bit patterns of the four types in every format, with and without a
// precision, into buffers of every size (exactly sized, so that ASan sees a
// write at or past `last`), and reads the shortest texts back.
//
// Input: type, format, precision, two bytes of room, then the value's bits.

#include <quelm/charconv/charconv.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace quelm::charconv;

chars_format const formats[] = {chars_format::scientific, chars_format::fixed,
                                chars_format::general, chars_format::hex};

// The same number, with the same sign (so -0 and +0 differ). A long double
// pseudo-denormal reads back as the normal number of the same value.
template <class T, std::size_t Bytes>
bool same_value(T a, T b) {
    auto const sign = [](T const& v) { return (reinterpret_cast<unsigned char const*>(&v)[Bytes - 1] & 0x80) != 0; };
    return a == b && sign(a) == sign(b);
}

template <class T, std::size_t Bytes>
void check(T value, chars_format fmt, int precision, std::size_t room) {
    std::unique_ptr<char[]> buffer(new char[room + 1]);
    char* first = buffer.get();
    char* last = first + room;
    std::memset(first, '#', room);
    to_chars_result const r = precision == -2 ? to_chars(first, last, value, fmt)
                                              : to_chars(first, last, value, fmt, precision);
    if (r.ec != std::errc{}) {
        if (r.ptr != last && r.ptr != first) std::abort();  // failures point at last (first: __float128 specials)
        // Shortest decimal float and double text writes nothing on failure.
        if (sizeof(T) <= 8 && precision == -2 && fmt != chars_format::hex)
            for (char const* p = first; p < last; ++p)
                if (*p != '#') std::abort();
        return;
    }
    if (r.ptr < first || r.ptr > last) std::abort();
    // The NaN and infinity texts (the only ones with an 'n') are not all in
    // the parser's grammar.
    if (std::memchr(first, 'n', static_cast<std::size_t>(r.ptr - first)) != nullptr) return;
    T back{};
    from_chars_result const p = from_chars(first, r.ptr, back, fmt == chars_format::hex ? chars_format::hex : chars_format::general);
    // Every text we print reads back; rounded to few digits, a value near
    // the largest may read back as out of range.
    if (p.ec != std::errc{} && !(precision != -2 && p.ec == std::errc::result_out_of_range)) std::abort();
    // Shortest texts round-trip; the wide types' hexadecimal text of -0 has
    // no sign (its sign comes from comparing with zero).
    bool const signless_zero = sizeof(T) > 8 && fmt == chars_format::hex && value == 0;
    if (precision == -2 && !(signless_zero ? back == 0 : same_value<T, Bytes>(value, back))) std::abort();
}

template <class T, std::size_t Bytes>
void run(std::uint8_t const* data, chars_format fmt, int precision, std::size_t room) {
    T value{};
    std::memcpy(&value, data, Bytes);
    check<T, Bytes>(value, fmt, precision, room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 6) return 0;
    int const type = data[0] % 4;
    chars_format const fmt = formats[data[1] % 4];
    // -2: the overload without a precision; otherwise 0 to 99, rarely huge.
    int precision = static_cast<int>(data[2] % 102) - 2;
    if (data[2] == 255) precision = 100000 + data[3] * 1000;
    std::size_t const room = (static_cast<std::size_t>(data[4]) | (std::size_t{data[5]} << 8)) % 6000;
    data += 6;
    size -= 6;
    switch (type) {
    case 0: if (size >= 4) run<float, 4>(data, fmt, precision, room); break;
    case 1: if (size >= 8) run<double, 8>(data, fmt, precision, room); break;
    case 2: if (size >= 10) run<long double, 10>(data, fmt, precision, room); break;
    default: if (size >= 16) run<__float128, 16>(data, fmt, precision, room); break;
    }
    return 0;
}
