#include <gtest/gtest.h>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/detail/facet_id.hpp>
#include <quelm/locale/info.hpp>

namespace {

using namespace quelm::locale;

TEST(FacetIds, AreNumberedAtLoadInTheirFixedOrder) {
    // The standard library numbers an id on first use (this is its own
    // numbering, read without taking a new number when one is set).
    std::size_t const ids[] = {
        detail::facet_id<boundary::boundary_indexing<char>>::id._M_id(),
        detail::facet_id<collator<char>>::id._M_id(),
        detail::facet_id<converter<char>>::id._M_id(),
        detail::facet_id<message_format<char>>::id._M_id(),
        detail::facet_id<boundary::boundary_indexing<wchar_t>>::id._M_id(),
        detail::facet_id<collator<wchar_t>>::id._M_id(),
        detail::facet_id<converter<wchar_t>>::id._M_id(),
        detail::facet_id<message_format<wchar_t>>::id._M_id(),
        detail::facet_id<info>::id._M_id(),
        detail::facet_id<calendar_facet>::id._M_id(),
    };
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(ids[i], ids[0] + i) << i;
    // Every facet class of an interface answers with the interface's id.
    EXPECT_EQ(&info::id, &detail::facet_id<info>::id);
    EXPECT_EQ(&collator<wchar_t>::id, &detail::facet_id<collator<wchar_t>>::id);
}

}  // namespace
