/*
 * Fills each `%` of a model path with a random hex digit and leaves its other characters alone.
 * The loop takes digits from a 16-byte buffer that draw() refills once 32 are used, and a failed
 * draw gives up the whole path for an empty one.
 */
#include <quelm/filesystem/unique_path.hpp>
#include <quelm/win32/bcrypt.hpp>

#include "error_reporting.hpp"
#include "ntstatus.hpp"

namespace quelm::filesystem::detail {

namespace {

constexpr wchar_t hex_digits[] = L"0123456789abcdef";
constexpr int digits_per_draw = 32;  // two per byte of a 16-byte draw

// 16 random bytes from a provider opened for this draw alone.
win32::NTSTATUS draw(unsigned char (&bytes)[16]) noexcept {
    win32::BCRYPT_ALG_HANDLE provider = nullptr;
    win32::NTSTATUS status =
        win32::BCryptOpenAlgorithmProvider(&provider, win32::BCRYPT_RNG_ALGORITHM, nullptr, 0);
    if (!win32::NT_SUCCESS(status)) return status;
    status = win32::BCryptGenRandom(provider, bytes, sizeof bytes, 0);
    win32::BCryptCloseAlgorithmProvider(provider, 0);
    return status;
}

}  // namespace

path unique_path(path const& model, system::error_code* ec) {
    std::wstring result = model.native();
    unsigned char bytes[16] = {};
    // Starting as if spent makes the first `%` draw, so a model without one opens no provider.
    int taken = digits_per_draw;
    for (wchar_t& c : result) {
        if (c != L'%') continue;
        if (taken == digits_per_draw) {
            win32::NTSTATUS const status = draw(bytes);
            if (!win32::NT_SUCCESS(status)) {
                emit_error(translate_ntstatus(status), ec, "quelm::filesystem::unique_path");
                return path();
            }
            taken = 0;
        }
        unsigned const byte = bytes[taken / 2];
        // Low half first: byte 0xA7 gives '7', then 'a'.
        c = hex_digits[taken % 2 == 0 ? byte & 0xF : byte >> 4];
        ++taken;
    }
    if (ec != nullptr) ec->clear();
    return path(std::move(result));
}

}  // namespace quelm::filesystem::detail
