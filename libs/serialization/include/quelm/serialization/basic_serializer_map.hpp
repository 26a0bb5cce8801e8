#pragma once

// basic_serializer_map: at most one serializer per class (by type
// information value). A second serializer for a class already present (the
// same class compiled into two modules) is not entered; the first stays.

#include <set>

#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/serialization/config.hpp>

namespace quelm::archive::detail {

class QUELM_SERIALIZATION_DECL basic_serializer_map {
public:
    basic_serializer_map() = default;
    basic_serializer_map(basic_serializer_map const&) = delete;
    basic_serializer_map& operator=(basic_serializer_map const&) = delete;

    // Always true, whether or not `s` was entered.
    bool insert(basic_serializer const* s);
    // Removes the entries that are `s` itself; never reads their type
    // records, which may be gone by then.
    void erase(basic_serializer const* s);
    basic_serializer const* find(serialization::extended_type_info const& eti) const;

private:
    struct by_class {
        using is_transparent = void;
        static serialization::extended_type_info const& eti(basic_serializer const* s) {
            return s->get_eti();
        }
        static serialization::extended_type_info const& eti(
            serialization::extended_type_info const* e) {
            return *e;
        }
        template <class L, class R>
        bool operator()(L const& l, R const& r) const {
            return eti(l) < eti(r);
        }
    };
    std::set<basic_serializer const*, by_class> m_map;
};

}  // namespace quelm::archive::detail
