/*
 * Keeps serializers in m_map and finds them by type info, giving null for a type that has none.
 */
#include <quelm/serialization/basic_serializer_map.hpp>

namespace quelm::archive::detail {

bool basic_serializer_map::insert(basic_serializer const* s) {
    m_map.insert(s);
    return true;
}

void basic_serializer_map::erase(basic_serializer const* s) {
    // Compares addresses instead of using the map's ordering, so an equivalent serializer stays
    // in.
    for (auto it = m_map.begin(); it != m_map.end();) {
        if (*it == s)
            it = m_map.erase(it);
        else
            ++it;
    }
}

basic_serializer const* basic_serializer_map::find(
    serialization::extended_type_info const& eti) const {
    auto it = m_map.find(&eti);
    return it == m_map.end() ? nullptr : *it;
}

}  // namespace quelm::archive::detail
