/*
 * Checks, from one table, the translation of NTSTATUS values to Windows error codes together with
 * the separate question of whether a status means that the name was not found.
 */
#include <gtest/gtest.h>

#include "ntstatus.hpp"

using quelm::filesystem::detail::not_found_ntstatus;
using quelm::filesystem::detail::translate_ntstatus;

TEST(TranslateNtstatus, MapsStatusesToWindowsErrors) {
    struct Case {
        unsigned long status;
        int error;
        // Not the same as error 2: the statuses that give 53 and 67 count as not found too, while
        // those that give 55 and 1168 do not.
        bool not_found;
    };
    const Case cases[] = {
        {0x80000005ul, 111, false}, {0x80000006ul, 18, false},  {0xC0000008ul, 6, false},
        {0xC000000Dul, 87, false},  {0xC000000Eul, 55, false},  {0xC000000Ful, 2, true},
        {0xC0000034ul, 2, true},    {0xC000003Aul, 2, true},    {0xC0000017ul, 14, false},
        {0xC0000022ul, 5, false},   {0xC0000043ul, 32, false},  {0xC000004Ful, 282, false},
        {0xC00000BEul, 53, true},   {0xC00000C0ul, 55, false},  {0xC00000CCul, 67, true},
        {0xC0000101ul, 145, false}, {0xC0000103ul, 267, false}, {0xC0000225ul, 1168, false},
        // Descriptor exhaustion, long and bad names, unresolvable links: not
        // reported as "not supported", which callers take for a missing feature.
        {0xC000011Ful, 4, false},   {0xC0000106ul, 206, false}, {0xC0000033ul, 123, false},
        {0xC0000279ul, 1921, false}, {0xC0000280ul, 1921, false},
        {0xC0000001ul, 50, false},  {0xC00000BBul, 50, false},
    };
    for (const auto& c : cases) {
        // Values from 0x80000000 up do not fit a signed 32-bit integer, so the table holds them
        // unsigned and the cast happens here.
        auto const status = static_cast<quelm::win32::NTSTATUS>(c.status);
        EXPECT_EQ(translate_ntstatus(status), c.error) << std::hex << c.status;
        EXPECT_EQ(not_found_ntstatus(status), c.not_found) << std::hex << c.status;
    }
}
