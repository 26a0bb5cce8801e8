// The UTF-8 facet over random bytes and random buffer sizes: results stay
// inside the ranges, chunked conversion equals one pass, and decoded text
// re-encodes to bytes that decode to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <quelm/filesystem/detail/utf8_codecvt_facet.hpp>

namespace {

using facet_type = quelm::filesystem::detail::utf8_codecvt_facet;
facet_type const facet;

void check(bool condition) {
    if (!condition) std::abort();
}

// Decodes `bytes` in calls offering `room` characters; false on error.
bool decode(std::string const& bytes, std::size_t room, std::wstring& out) {
    char const* from = bytes.data();
    char const* const end = from + bytes.size();
    std::vector<wchar_t> buffer(room);
    while (from != end) {
        std::mbstate_t state{};
        char const* from_next = nullptr;
        wchar_t* to_next = nullptr;
        auto const r = facet.in(state, from, end, from_next, buffer.data(),
                                buffer.data() + room, to_next);
        check(from_next >= from && from_next <= end);
        check(to_next >= buffer.data() && to_next <= buffer.data() + room);
        if (r == std::codecvt_base::error) return false;
        if (r == std::codecvt_base::ok) check(from_next == end);
        if (to_next == buffer.data()) return false;  // truncated at the end
        out.append(buffer.data(), to_next);
        from = from_next;
    }
    return true;
}

std::string encode(std::wstring const& text, std::size_t room) {
    std::string out;
    wchar_t const* from = text.data();
    wchar_t const* const end = from + text.size();
    std::vector<char> buffer(room);
    while (from != end) {
        std::mbstate_t state{};
        wchar_t const* from_next = nullptr;
        char* to_next = nullptr;
        auto const r = facet.out(state, from, end, from_next, buffer.data(), buffer.data() + room,
                                 to_next);
        check(r != std::codecvt_base::error);  // decoded text is always encodable
        check(to_next > buffer.data());
        out.append(buffer.data(), to_next);
        from = from_next;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t const room = 1 + data[0] % 40;
    std::string const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::wstring once, chunked;
    bool const ok_once = decode(bytes, bytes.size() + 1, once);
    bool const ok_chunked = decode(bytes, room, chunked);
    check(ok_once == ok_chunked);
    if (!ok_once) return 0;
    check(once == chunked);
    for (wchar_t c : once) check(static_cast<std::uint32_t>(c) <= 0x10FFFF);
    std::string const again = encode(once, 4 + room % 4);
    std::wstring round;
    check(decode(again, again.size() + 1, round));
    check(round == once);
    // length() measures what one call of in() with room enough converts: all
    // of it, except a high surrogate that ends the input after other
    // characters (it waits for a partner the next call may bring).
    std::vector<wchar_t> room_enough(bytes.size() + 1);
    std::mbstate_t state{};
    char const* from_next = nullptr;
    wchar_t* to_next = nullptr;
    facet.in(state, bytes.data(), bytes.data() + bytes.size(), from_next, room_enough.data(),
             room_enough.data() + room_enough.size(), to_next);
    auto const converted = static_cast<std::size_t>(to_next - room_enough.data());
    check(converted == once.size() || converted + 1 == once.size());
    check(facet.length(state, bytes.data(), bytes.data() + bytes.size(), once.size()) ==
          static_cast<int>(from_next - bytes.data()));
    return 0;
}
