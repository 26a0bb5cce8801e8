/*
 * Exercises the random-number part of the BCrypt layer: opening and closing the provider, drawing
 * bytes through a handle or the system generator, and the status codes for refused requests and
 * injected failures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <quelm/win32/bcrypt.hpp>
#include <quelm/win32/testing.hpp>

using namespace quelm::win32;
namespace win32_testing = quelm::win32::testing;

TEST(BCrypt, RngProviderFillsBuffersWithFreshBytes) {
    BCRYPT_ALG_HANDLE rng = nullptr;
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&rng, BCRYPT_RNG_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
    // The count may already include earlier draws, so only the difference is checked, as a lower
    // bound.
    unsigned long const before = win32_testing::bcrypt_random_draws();
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        unsigned char bytes[16] = {};
        ASSERT_EQ(BCryptGenRandom(rng, bytes, sizeof bytes, 0), STATUS_SUCCESS);
        seen.insert(std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
    }
    EXPECT_EQ(seen.size(), 64u) << "16 random bytes never repeat in practice";
    EXPECT_GE(win32_testing::bcrypt_random_draws() - before, 64u);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(rng, 0), STATUS_SUCCESS);
    // More than 64 KiB (65536 bytes) in one request, drawn without a handle, which the
    // system-preferred flag permits.
    unsigned char big[70000];
    EXPECT_EQ(BCryptGenRandom(nullptr, big, sizeof big, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              STATUS_SUCCESS);
}

TEST(BCrypt, RefusesWhatItDoesNotProvide) {
    BCRYPT_ALG_HANDLE h = nullptr;
    // Its address doubles as a handle that no open call returned.
    unsigned char byte;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&h, L"AES", nullptr, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&h, L"RNG", L"Other", 0), STATUS_NOT_FOUND);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(nullptr, L"RNG", nullptr, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&h, L"RNG", nullptr, 8), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptGenRandom(&byte, &byte, 1, 0), STATUS_INVALID_HANDLE);
    // A null handle is valid only together with the system-preferred flag.
    EXPECT_EQ(BCryptGenRandom(nullptr, &byte, 1, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(&byte, 0), STATUS_INVALID_HANDLE);
}

TEST(BCrypt, InjectedFailuresComeBackAsStatus) {
    // Armed for the draw alone: opening still succeeds, the first draw reports the status, and the
    // second works again.
    win32_testing::scoped_failure failure("BCryptGenRandom", static_cast<DWORD>(STATUS_UNSUCCESSFUL));
    BCRYPT_ALG_HANDLE rng = nullptr;
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&rng, BCRYPT_RNG_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
    unsigned char bytes[4];
    EXPECT_EQ(BCryptGenRandom(rng, bytes, sizeof bytes, 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(BCryptGenRandom(rng, bytes, sizeof bytes, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(rng, 0), STATUS_SUCCESS);
}
