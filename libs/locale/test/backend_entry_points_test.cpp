// The backends' exported entry points, reached through their public headers
// alone.

#include <gtest/gtest.h>

#include <quelm/locale/icu_backend.hpp>
#include <quelm/locale/winapi_backend.hpp>

namespace {

using namespace quelm::locale;

TEST(BackendEntryPoints, AreDeclaredInPublicHeaders) {
    auto const sjis = impl_icu::create_uconv_converter("Shift_JIS");
    ASSERT_NE(sjis, nullptr);
    EXPECT_EQ(sjis->max_len(), 2);
    EXPECT_EQ(impl_icu::create_uconv_converter("no-such-charset"), nullptr);
    EXPECT_EQ(impl_win::locale_to_lcid("de_DE.UTF-8"), 0x0407u);
    EXPECT_EQ(impl_win::locale_to_lcid(""), 1024u);
}

}  // namespace
