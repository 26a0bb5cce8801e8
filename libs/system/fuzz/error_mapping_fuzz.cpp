// Feeds arbitrary numbers and texts to the error mapping and the message
// trimming: both must be total, deterministic and stay in their buffers.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quelm/system/error_code.hpp>

using namespace quelm::system;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size >= 4) {
        int value;
        std::memcpy(&value, data, 4);
        int generic = detail::system_to_generic_value(value);
        if (generic != detail::system_to_generic_value(value)) std::abort();
        if (generic < -1) std::abort();
        if (value >= 0 && value <= 0xFFFF &&
            detail::system_to_generic_value(static_cast<int>(0x80070000u | unsigned(value))) !=
                generic)
            std::abort();
        error_code code(value, system_category());
        std::string what = code.what();
        if (what.find(" [system:") == std::string::npos) std::abort();
        char buffer[40];
        std::size_t room = size > 4 ? data[4] % sizeof buffer : 0;
        std::memset(buffer, 'x', sizeof buffer);
        system_category().message(value, buffer, room);
        if (room > 0 && std::memchr(buffer, 0, room) == nullptr) std::abort();
        for (std::size_t i = room; i < sizeof buffer; ++i)
            if (buffer[i] != 'x') std::abort();
    }
    // Trimming over arbitrary text never reads before it and never grows it.
    std::string text(reinterpret_cast<char const*>(data), size);
    std::size_t kept = detail::trimmed_message_length(text.data(), text.size());
    if (kept > text.size() || (kept < text.size() && kept + 1 < text.size() &&
                               text[kept] != '.' && text[kept] != '\r' && text[kept] != '\n'))
        std::abort();
    return 0;
}
