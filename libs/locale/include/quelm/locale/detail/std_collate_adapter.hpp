#pragma once

// impl::std_collate_adapter<CharT, Collator>: a std::collate<CharT> over a
// backend's collator, so that code knowing only the standard facet (a
// std::locale used as a string comparator, std::use_facet<std::collate>)
// compares by the backend's rules. It always works at level identical,
// whatever level the application uses on the collator<CharT> facet; the
// collator's own errors pass through unchanged.
//
// The adapter holds its own Collator, constructed from the adapter's
// arguments; it shares nothing with the collator<CharT> facet beside it.
// Built with reference count 0: the locale that holds it owns it.

#include <locale>
#include <string>
#include <utility>

#include <quelm/locale/collator.hpp>

namespace quelm::locale::impl {

template <class CharT, class Collator>
class std_collate_adapter : public std::collate<CharT> {
public:
    using string_type = std::basic_string<CharT>;

    template <class... Args>
    explicit std_collate_adapter(Args&&... args)
        : std::collate<CharT>(std::size_t{0}), collator_(std::forward<Args>(args)...) {}

protected:
    int do_compare(CharT const* b1, CharT const* e1, CharT const* b2,
                   CharT const* e2) const override {
        return collator_.compare(collate_level::identical, b1, e1, b2, e2);
    }
    string_type do_transform(CharT const* b, CharT const* e) const override {
        return collator_.transform(collate_level::identical, b, e);
    }
    long do_hash(CharT const* b, CharT const* e) const override {
        return collator_.hash(collate_level::identical, b, e);
    }

private:
    Collator collator_;
};

}  // namespace quelm::locale::impl
