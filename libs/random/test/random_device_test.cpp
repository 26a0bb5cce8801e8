/*
 * Checks how random_device finds and opens a provider, draws numbers, and reports failures. The
 * win32 testing hooks supply the provider list and make a named call fail with a chosen code.
 * construction_error turns a constructor's exception into an error code, and expected_text builds
 * the message to compare it with. The hooks act outside the device object, so their order matters:
 * failures of a draw or a release are set up after the device is open.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <set>
#include <string>
#include <vector>

#include <quelm/random/random_device.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/system/system_error.hpp>
#include <quelm/win32/crypto.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

using quelm::random::random_device;
namespace sys = quelm::system;
namespace win32 = quelm::win32;

namespace {

// Installs a provider list for one test and restores the built-in one.
struct installed_providers {
    explicit installed_providers(std::vector<win32::testing::crypto_provider> list) {
        win32::testing::set_crypto_providers(list.data(), list.size());
    }
    // Clears pending failures as well as the list, so neither carries over into a later test.
    ~installed_providers() {
        win32::testing::reset_crypto_providers();
        win32::testing::clear_failures();
    }
};

// The system_error a constructor throws, or a code of 0 when it succeeds.
sys::error_code construction_error(std::string const& name, std::string* what = nullptr) {
    try {
        random_device device(name);
        return sys::error_code();
    } catch (sys::system_error const& e) {
        // `what` is written only on failure; after a success it keeps its old text.
        if (what) *what = e.what();
        return e.code();
    }
}

std::string expected_text(char const* message, std::string const& name, win32::DWORD code) {
    // The device's own text comes first, then a colon and the system message for the code, as
    // system_error joins them.
    return std::string("quelm::random_device: ") + message + " Cryptographic Service Provider " +
           name + ": " + sys::error_code(static_cast<int>(code), sys::system_category()).what();
}

}  // namespace

TEST(RandomDevice, DefaultProviderOpensWithEntropyTen) {
    random_device device;
    EXPECT_EQ(device.entropy(), 10.0);
    EXPECT_EQ(construction_error("Microsoft Base Cryptographic Provider v1.0"), sys::error_code());
}

TEST(RandomDevice, ProviderSearchTakesTheMatchingTypeOrTheLastListed) {
    // Declared before the table and alive as long as it, so the c_str() pointers used in its
    // entries stay valid.
    const std::string name79(79, 'n'), name80(80, 'n'), name100(100, 'n');
    struct Case {
        char const* what;
        std::vector<win32::testing::crypto_provider> list;
        std::string wanted;
        win32::DWORD want;  // 0: opens
    };
    // The search compares length and bytes, and a name that matches nothing gets the last listed
    // type. "Gamma" is therefore tried with Beta's 24 and fails as an unknown name. "Alpha" must
    // stop at 1, since going on would give it 24. The 80-character name gets Alpha's 1 although
    // its own type is 24, while the 100-character one opens because its type happens to be 1 too.
    // An empty list leaves type 0.
    const Case cases[] = {
        {"exact match", {{"Alpha", 1}, {"Beta", 24}}, "Beta", 0},
        {"the first match ends the search", {{"Alpha", 1}, {"Beta", 24}}, "Alpha", 0},
        {"absent name", {{"Alpha", 1}, {"Beta", 24}}, "Gamma", win32::NTE_KEYSET_NOT_DEF},
        {"a prefix is no match", {{"Alpha", 1}}, "Alph", win32::NTE_KEYSET_NOT_DEF},
        {"a longer name is no match", {{"Alpha", 1}}, "Alphabet", win32::NTE_KEYSET_NOT_DEF},
        {"empty name matches empty", {{"Alpha", 1}, {"", 5}}, "", 0},
        {"empty name absent", {{"Alpha", 1}}, "", win32::NTE_KEYSET_NOT_DEF},
        {"79 characters fit the listing", {{"Alpha", 1}, {name79.c_str(), 24}}, name79, 0},
        // An 80-character name does not fit the 80-byte listing buffer: the
        // acquisition gets the type of the last provider listed.
        {"80 characters take the last type",
         {{"Alpha", 1}, {name80.c_str(), 24}},
         name80,
         win32::NTE_PROV_TYPE_NO_MATCH},
        {"100 characters, same type", {{"Alpha", 1}, {name100.c_str(), 1}}, name100, 0},
        {"nothing listed", {}, "Alpha", win32::NTE_BAD_PROV_TYPE},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case sees only its own list.
        installed_providers installed(c.list);
        sys::error_code ec = construction_error(c.wanted);
        if (c.want == 0) {
            EXPECT_FALSE(ec.failed()) << c.what << ": " << ec.what();
        } else {
            EXPECT_EQ(ec, sys::error_code(static_cast<int>(c.want), sys::system_category()))
                << c.what << ": " << ec.what();
        }
    }
}

TEST(RandomDevice, ListingFailuresSkipAnIndexAndAreBounded) {
    // Epsilon alone has type 24, so opening it proves that the search got as far as index 4;
    // stopping earlier would give type 1 or 0.
    installed_providers installed(
        {{"Alpha", 1}, {"Beta", 1}, {"Gamma", 1}, {"Delta", 1}, {"Epsilon", 24}});
    {
        // Indices 0 to 2 fail; the search goes on and finds index 4.
        win32::testing::scoped_failure failure("CryptEnumProvidersA", win32::ERROR_NOT_READY, 3);
        EXPECT_FALSE(construction_error("Epsilon").failed());
    }
    {
        // A listing that never recovers ends the search instead of looping.
        win32::testing::scoped_failure failure("CryptEnumProvidersA", win32::ERROR_NOT_READY,
                                               1000000);
        // The search gives up after 64 failures in a row, far fewer than were set up. No type was
        // ever read, so the acquisition gets 0 and refuses it.
        EXPECT_EQ(
            construction_error("Epsilon"),
            sys::error_code(static_cast<int>(win32::NTE_BAD_PROV_TYPE), sys::system_category()));
    }
}

TEST(RandomDevice, FailedAcquisitionNamesTheProvider) {
    std::string what;
    sys::error_code ec = construction_error("No Such Provider", &what);
    EXPECT_EQ(ec.category(), sys::system_category());
    EXPECT_EQ(ec.value(), static_cast<int>(win32::NTE_KEYSET_NOT_DEF));
    EXPECT_EQ(what, expected_text("Could not acquire CSP context", "No Such Provider",
                                  win32::NTE_KEYSET_NOT_DEF));
    // Spells out the start of the message literally, so a mistake shared with expected_text would
    // still show.
    EXPECT_EQ(what.rfind("quelm::random_device: Could not acquire CSP context Cryptographic "
                         "Service Provider No Such Provider: ",
                         0),
              0u);

    // This provider is installed and would open, so the error must come from the forced failure
    // and not from the search.
    win32::testing::scoped_failure failure("CryptAcquireContextA", win32::ERROR_ACCESS_DENIED);
    construction_error("Microsoft Base Cryptographic Provider v1.0", &what);
    EXPECT_EQ(what, expected_text("Could not acquire CSP context",
                                  "Microsoft Base Cryptographic Provider v1.0",
                                  win32::ERROR_ACCESS_DENIED));
}

TEST(RandomDevice, DrawsVaryAndUseAllThirtyTwoBits) {
    random_device device;
    std::set<std::uint32_t> values, low_halves, high_halves;
    int ones[32] = {};
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t v = device();
        values.insert(v);
        low_halves.insert(v & 0xFFFF);
        high_halves.insert(v >> 16);
        for (int bit = 0; bit < 32; ++bit) ones[bit] += (v >> bit) & 1;
    }
    // Among 1000 draws of 32 bits a repeat is very unlikely. A 16-bit half has 65536 values, so
    // about 7 or 8 repeats are normal there, and the limit of 950 leaves room for them.
    EXPECT_GT(values.size(), 990u) << "not constant, hardly repeating";
    EXPECT_GT(low_halves.size(), 950u);
    EXPECT_GT(high_halves.size(), 950u);
    // Each bit is set about half the time (16 standard deviations of room).
    for (int bit = 0; bit < 32; ++bit) {
        // The expected count is 500 of 1000, with a standard deviation of about 16. A bit stuck at
        // 0 or 1 would count 0 or 1000.
        EXPECT_GT(ones[bit], 250) << "bit " << bit;
        EXPECT_LT(ones[bit], 750) << "bit " << bit;
    }
    EXPECT_EQ(random_device::min(), 0u);
    EXPECT_EQ(random_device::max(), 0xFFFFFFFFu);
}

TEST(RandomDevice, ReadFailureThrowsWithTheSystemCode) {
    random_device device;
    // Set after the device is open, so only the draw is affected.
    win32::testing::scoped_failure failure("CryptGenRandom", win32::ERROR_NOT_ENOUGH_MEMORY);
    try {
        device();
        ADD_FAILURE() << "nothing thrown";
    } catch (sys::system_error const& e) {
        // The literal 8 is the value of ERROR_NOT_ENOUGH_MEMORY, so this also pins the number
        // behind the name.
        EXPECT_EQ(e.code(), sys::error_code(8, sys::system_category()));
        EXPECT_EQ(std::string(e.what()),
                  expected_text("error while reading", "Microsoft Base Cryptographic Provider v1.0",
                                win32::ERROR_NOT_ENOUGH_MEMORY));
    }
    // The forced failure covers one call, although its object is still in scope. A failed read
    // leaves the provider open, so the same device can draw again.
    EXPECT_NO_THROW(device()) << "the next read works again";
}

TEST(RandomDevice, AFailedReleaseNeitherThrowsNorLeaks) {
    // The leak check of the sanitizer build sees a state left behind.
    auto* device = new random_device;
    win32::testing::scoped_failure failure("CryptReleaseContext", win32::ERROR_INVALID_HANDLE);
    // The device is on the heap so that its destructor runs here, with the failure active. The
    // destructor ignores the result of the release call and still frees its state.
    EXPECT_NO_THROW(delete device);
}
