#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale::detail {

template <class Facet>
std::locale::id facet_id<Facet>::id;

template struct facet_id<boundary::boundary_indexing<char>>;
template struct facet_id<collator<char>>;
template struct facet_id<converter<char>>;
template struct facet_id<message_format<char>>;
template struct facet_id<boundary::boundary_indexing<wchar_t>>;
template struct facet_id<collator<wchar_t>>;
template struct facet_id<converter<wchar_t>>;
template struct facet_id<message_format<wchar_t>>;
template struct facet_id<info>;
template struct facet_id<calendar_facet>;

namespace {

// The standard library numbers an id on its first use; number ours at load,
// after the classic locale's own facets, in the order above, so that the
// numbering does not depend on which facet a program touches first.
struct number_facet_ids {
    number_facet_ids() {
        (void)std::locale::classic();
        (void)facet_id<boundary::boundary_indexing<char>>::id._M_id();
        (void)facet_id<collator<char>>::id._M_id();
        (void)facet_id<converter<char>>::id._M_id();
        (void)facet_id<message_format<char>>::id._M_id();
        (void)facet_id<boundary::boundary_indexing<wchar_t>>::id._M_id();
        (void)facet_id<collator<wchar_t>>::id._M_id();
        (void)facet_id<converter<wchar_t>>::id._M_id();
        (void)facet_id<message_format<wchar_t>>::id._M_id();
        (void)facet_id<info>::id._M_id();
        (void)facet_id<calendar_facet>::id._M_id();
    }
} const numbered_at_load;

}  // namespace

}  // namespace quelm::locale::detail
