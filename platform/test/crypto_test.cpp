/*
 * Exercises the CryptoAPI provider calls: listing providers, opening and releasing contexts, and
 * drawing random bytes. Tests that need particular providers swap in their own list for their
 * scope, while the others open the built-in one through a shared helper and release the context at
 * the end. Randomness is judged by counting distinct values, with limits loose enough that chance
 * repeats do not fail a run, and it is also checked across a fork and across threads.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <quelm/win32/crypto.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

using namespace quelm::win32;
namespace win32 = quelm::win32;

namespace {

// The usual flags for a context without a key container. The table in the acquire test shows that
// CRYPT_SILENT without CRYPT_VERIFYCONTEXT is refused with NTE_BAD_KEYSET.
constexpr DWORD verify_flags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;

// Restores the built-in provider list after a test that replaced it.
struct scoped_providers {
    // Declare this after the array and strings it is given, as the tests here do: destruction runs
    // in reverse order, so the built-in list is back before those are destroyed.
    scoped_providers(win32::testing::crypto_provider const* list, std::size_t count) {
        win32::testing::set_crypto_providers(list, count);
    }
    ~scoped_providers() { win32::testing::reset_crypto_providers(); }
};

// Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value.
// A failed open is recorded and the test goes on with the returned context.
HCRYPTPROV open_base_provider() {
    HCRYPTPROV context = 0;
    EXPECT_TRUE(
        CryptAcquireContextA(&context, nullptr, BASE_PROVIDER_NAME, PROV_RSA_FULL, verify_flags));
    return context;
}

}  // namespace

TEST(CryptEnumProviders, ListsTheBuiltInProviderThenEnds) {
    char name[80];
    DWORD bytes = sizeof name, type = 0;
    ASSERT_TRUE(CryptEnumProvidersA(0, nullptr, 0, &type, name, &bytes));
    EXPECT_STREQ(name, "Microsoft Base Cryptographic Provider v1.0");
    // The count goes in as the buffer's capacity and comes out as the name's size with its
    // terminator.
    EXPECT_EQ(bytes, std::strlen(name) + 1);
    EXPECT_EQ(type, PROV_RSA_FULL);
    // The call above overwrote the capacity, so it is set again before the next index is tried.
    bytes = sizeof name;
    SetLastError(0);
    EXPECT_FALSE(CryptEnumProvidersA(1, nullptr, 0, &type, name, &bytes));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
}

TEST(CryptEnumProviders, ReportsTheSizeANameNeeds) {
    const std::string long_name(100, 'x');
    const win32::testing::crypto_provider list[] = {{long_name.c_str(), 24}};
    scoped_providers installed(list, 1);
    char name[80];
    DWORD bytes = sizeof name, type = 0;
    SetLastError(0);
    EXPECT_FALSE(CryptEnumProvidersA(0, nullptr, 0, &type, name, &bytes));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    // 100 characters plus the terminator; the 80-byte buffer is too small, and the needed size is
    // reported along with the error.
    EXPECT_EQ(bytes, 101u);
    // With a null buffer the incoming count does not matter: even 0 succeeds and yields the size.
    bytes = 0;
    EXPECT_TRUE(CryptEnumProvidersA(0, nullptr, 0, &type, nullptr, &bytes)) << "size query";
    EXPECT_EQ(bytes, 101u);
    EXPECT_EQ(type, 24u);
    DWORD reserved = 0;
    bytes = sizeof name;
    EXPECT_FALSE(CryptEnumProvidersA(0, &reserved, 0, &type, name, &bytes));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptEnumProvidersA(0, nullptr, 1, &type, name, &bytes));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
}

TEST(CryptAcquireContext, OpensOnlyInstalledProvidersOfTheirType) {
    const win32::testing::crypto_provider list[] = {{"Alpha", 1}, {"Beta", 24}};
    scoped_providers installed(list, 2);
    struct Case {
        char const* container;
        char const* provider;
        DWORD type, flags, want;
    };
    // A want of 0 means the open succeeds. A null provider name selects by type alone, so type 24
    // finds Beta. Names match by exact case, and a known name with the wrong type gives a
    // different error from an unknown name.
    const Case cases[] = {
        {nullptr, "Alpha", 1, verify_flags, 0},
        {nullptr, "Beta", 24, CRYPT_VERIFYCONTEXT, 0},
        {nullptr, nullptr, 24, verify_flags, 0},
        {nullptr, "Alpha", 24, verify_flags, NTE_PROV_TYPE_NO_MATCH},
        {nullptr, "Gamma", 1, verify_flags, NTE_KEYSET_NOT_DEF},
        {nullptr, "alpha", 1, verify_flags, NTE_KEYSET_NOT_DEF},
        {nullptr, nullptr, 13, verify_flags, NTE_PROV_TYPE_NOT_DEF},
        {nullptr, "Alpha", 0, verify_flags, NTE_BAD_PROV_TYPE},
        {nullptr, "Alpha", 1, CRYPT_SILENT, NTE_BAD_KEYSET},
        {"keys", "Alpha", 1, verify_flags, NTE_BAD_KEYSET},
        {nullptr, "Alpha", 1, verify_flags | 0x1000, NTE_BAD_FLAGS},
    };
    for (const auto& c : cases) {
        HCRYPTPROV context = 0;
        SetLastError(0);
        BOOL ok = CryptAcquireContextA(&context, c.container, c.provider, c.type, c.flags);
        std::string what =
            std::string(c.provider ? c.provider : "(null)") + " type " + std::to_string(c.type);
        if (c.want == 0) {
            ASSERT_TRUE(ok) << what;
            EXPECT_NE(context, 0u) << what;
            EXPECT_TRUE(CryptReleaseContext(context, 0)) << what;
        } else {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(GetLastError(), c.want) << what;
        }
    }
}

TEST(CryptReleaseContext, ClosesOnceAndRefusesUnknownContexts) {
    HCRYPTPROV context = open_base_provider();
    // A release refused for its flags must leave the context open, or the proper release that
    // follows would fail.
    EXPECT_FALSE(CryptReleaseContext(context, 1));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    EXPECT_TRUE(CryptReleaseContext(context, 0));
    SetLastError(0);
    EXPECT_FALSE(CryptReleaseContext(context, 0)) << "second release";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    BYTE byte;
    EXPECT_FALSE(CryptGenRandom(context, 1, &byte)) << "closed context";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CryptGenRandom, FillsBuffersOfEverySizeWithVaryingBytes) {
    HCRYPTPROV context = open_base_provider();
    for (DWORD length : {1u, 4u, 255u, 256u, 257u, 5000u}) {
        std::string a(length, '\0'), b(length, '\0');
        ASSERT_TRUE(CryptGenRandom(context, length, reinterpret_cast<BYTE*>(&a[0]))) << length;
        ASSERT_TRUE(CryptGenRandom(context, length, reinterpret_cast<BYTE*>(&b[0]))) << length;
        // Two single random bytes agree once in 256 tries, so short draws are not compared; at 4
        // bytes the chance is one in 2^32.
        if (length >= 4) {
            EXPECT_NE(a, b) << length;
        }
        if (length >= 255) {
            std::set<char> seen(a.begin(), a.end());
            // 255 uniform draws from 256 values give about 161 distinct ones on average, so 100
            // leaves a wide margin.
            EXPECT_GT(seen.size(), 100u) << length << ": bytes spread over the range";
        }
    }
    // Many small draws: enough to refill the thread's buffered bytes several times.
    std::set<std::uint32_t> words;
    for (int i = 0; i < 5000; ++i) {
        std::uint32_t word;
        ASSERT_TRUE(CryptGenRandom(context, 4, reinterpret_cast<BYTE*>(&word)));
        words.insert(word);
    }
    // Among 5000 random 32-bit words a repeat is expected about 0.003 times, so losing ten or more
    // means that bytes were handed out twice.
    EXPECT_GT(words.size(), 4990u);
    // A zero length needs no buffer.
    EXPECT_TRUE(CryptGenRandom(context, 0, nullptr));
    {
        win32::testing::scoped_failure failure("CryptGenRandom", ERROR_NOT_ENOUGH_MEMORY);
        BYTE byte;
        EXPECT_FALSE(CryptGenRandom(context, 1, &byte));
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_TRUE(CryptReleaseContext(context, 0));
}

TEST(CryptGenRandom, AForkedChildNeverRepeatsItsParentsBytes) {
    HCRYPTPROV context = open_base_provider();
    std::uint64_t warm;
    // Drawing before the fork matters: bytes already buffered in this thread would be copied into
    // the child, and both processes could then hand out the same ones.
    ASSERT_TRUE(CryptGenRandom(context, sizeof warm, reinterpret_cast<BYTE*>(&warm)));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint64_t word = 0;
        CryptGenRandom(context, sizeof word, reinterpret_cast<BYTE*>(&word));
        // The child reports through the pipe and leaves with _exit, which skips the exit handlers
        // and stream flushing it inherited from the test runner.
        ssize_t written = ::write(fds[1], &word, sizeof word);
        ::_exit(written == sizeof word ? 0 : 1);
    }
    std::uint64_t parent_word = 0, child_word = 0;
    ASSERT_TRUE(CryptGenRandom(context, sizeof parent_word, reinterpret_cast<BYTE*>(&parent_word)));
    // Blocks until the child has written its word, so no other synchronisation is needed.
    ASSERT_EQ(::read(fds[0], &child_word, sizeof child_word), ssize_t(sizeof child_word));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(status, 0);
    EXPECT_NE(parent_word, child_word);
    EXPECT_TRUE(CryptReleaseContext(context, 0));
}

TEST(CryptGenRandom, ServesThreadsSharingAContext) {
    HCRYPTPROV context = open_base_provider();
    constexpr int threads_count = 4, draws = 2000;
    std::vector<std::vector<std::uint32_t>> words(threads_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < draws; ++i) {
                std::uint32_t word = 0;
                // Each thread appends only to its own vector, so no lock is needed. A failed draw
                // is left out and shows up below as a size under 2000.
                if (CryptGenRandom(context, sizeof word, reinterpret_cast<BYTE*>(&word)))
                    words[t].push_back(word);
            }
        });
    for (auto& t : threads) t.join();
    std::set<std::uint32_t> all;
    for (auto& w : words) {
        EXPECT_EQ(w.size(), std::size_t{draws});
        all.insert(w.begin(), w.end());
    }
    // 8000 words in total, of which more than 7990 must be distinct; chance alone would hardly
    // ever produce even one repeat.
    EXPECT_GT(all.size(), std::size_t{threads_count * draws - 10}) << "threads never share bytes";
    EXPECT_TRUE(CryptReleaseContext(context, 0));
}
