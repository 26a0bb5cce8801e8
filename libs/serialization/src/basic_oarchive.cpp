/*
 * Writes objects so that a class's details go out once and a tracked object met again becomes a
 * reference to its object id. save_object and save_pointer both resolve the serializer through
 * find_or_add_class, then consult m_objects if the class is tracked. save_pointer writes the ids
 * itself and notes the object in m_pending, so that a save_object call for it writes the data
 * alone. basic_oarchive forwards to the implementation, which holds this state for one archive.
 */
#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/basic_oarchive.hpp>

#include "object_address_table.hpp"
#include "scope_restore.hpp"

namespace quelm::archive::detail {

namespace {

struct saved_class {
    basic_oserializer const* bos;
    class_id_type class_id;
    // Mutable because set elements are const; by_class ignores it, so changing it in place leaves
    // the order intact.
    mutable bool class_info_written;
};
struct by_class {
    bool operator()(saved_class const& l, saved_class const& r) const {
        return l.bos->get_eti() < r.bos->get_eti();
    }
};

}  // namespace

class basic_oarchive_impl {
public:
    explicit basic_oarchive_impl(unsigned flags) : m_flags(flags) {}

    unsigned m_flags;
    // Keyed by (address, class id): a member at offset zero and its
    // enclosing object are two objects.
    object_address_table m_objects;
    std::set<saved_class, by_class> m_class_set;
    // Spares the type comparison for a serializer seen before. The pointers stay valid because
    // std::set does not move its elements and nothing here erases them.
    std::unordered_map<basic_oserializer const*, saved_class const*> m_known_serializers;
    // Indexed by object id: true when the object was first written through a
    // pointer.
    std::vector<bool> m_stored_pointers;
    struct pending_object {
        void const* address = nullptr;
        basic_oserializer const* bos = nullptr;
    } m_pending;

    saved_class const& find_or_add_class(basic_oserializer const& bos);
    void save_object(basic_oarchive& ar, void const* t, basic_oserializer const& bos);
    void save_pointer(basic_oarchive& ar, void const* t, basic_pointer_oserializer const* bpos);
};

// Serializers whose type infos compare equivalent share one entry: the insert then returns the
// existing one, with its original bos and id, and next goes unused. Ids count up from 0, and the
// size check keeps the last at 32766.
saved_class const& basic_oarchive_impl::find_or_add_class(basic_oserializer const& bos) {
    auto known = m_known_serializers.find(&bos);
    if (known != m_known_serializers.end()) return *known->second;
    if (m_class_set.size() >= 32767)
        throw archive_exception(archive_exception::unregistered_class, "too many classes");
    auto next = static_cast<class_id_type::base_type>(m_class_set.size());
    auto entry = m_class_set.insert(saved_class{&bos, class_id_type(next), false}).first;
    m_known_serializers.emplace(&bos, &*entry);
    return *entry;
}

void basic_oarchive_impl::save_object(basic_oarchive& ar, void const* t,
                                      basic_oserializer const& bos) {
    // save_pointer has already written the ids this object needs; looking a tracked one up again
    // would turn it into a reference to itself.
    if (t == m_pending.address && &bos == m_pending.bos) {
        bos.save_data(ar, t);
        return;
    }
    saved_class const& co = find_or_add_class(bos);
    if (bos.has_class_info() && !co.class_info_written) {
        ar.write_id(class_id_optional_type(co.class_id));
        ar.write_id(tracking_type(bos.tracking_level(m_flags)));
        ar.write_id(bos.class_version());
        co.class_info_written = true;
    }
    // bos may be a second serializer for a type already in the set; the one recorded first decides
    // tracking, here and in save_pointer.
    basic_oserializer const& recorded = *co.bos;
    if (!recorded.tracking_level(m_flags)) {
        recorded.save_data(ar, t);
        return;
    }
    auto next = static_cast<object_id_type::base_type>(m_objects.size());
    auto [id, added] = m_objects.find_or_insert(reinterpret_cast<std::uintptr_t>(t), co.class_id,
                                                object_id_type(next));
    if (added) {
        m_stored_pointers.push_back(false);
        ar.write_id(id);
        recorded.save_data(ar, t);
        return;
    }
    // An object first written through a pointer is refused when later saved by value. One first
    // saved by value, say as id 0, yields a reference to 0 both here and in save_pointer.
    if (m_stored_pointers[id]) throw archive_exception(archive_exception::pointer_conflict);
    ar.write_id(object_reference_type(id));
}

void basic_oarchive_impl::save_pointer(basic_oarchive& ar, void const* t,
                                       basic_pointer_oserializer const* bpos) {
    basic_oserializer const& bos = bpos->get_basic_serializer();
    std::size_t const classes_before = m_class_set.size();
    saved_class const& co = find_or_add_class(bos);
    if (co.class_info_written) {
        ar.write_id(class_id_reference_type(co.class_id));
    } else {
        ar.write_id(co.class_id);
        // The key goes out only when this very call added the class. A class registered beforehand
        // already has an entry, so its id is written without a key.
        if (m_class_set.size() > classes_before && bos.is_polymorphic()) {
            auto const& eti = bos.get_eti();
            char const* key = eti.get_key();
            if (!key)
                throw archive_exception(archive_exception::unregistered_class, eti.debug_name());
            if (std::strlen(key) > class_name_type::max_length)
                throw archive_exception(archive_exception::class_name_too_long);
            ar.write_id(class_name_type(key));
        }
        if (bos.has_class_info()) {
            ar.write_id(tracking_type(bos.tracking_level(m_flags)));
            ar.write_id(bos.class_version());
        }
        co.class_info_written = true;
    }

    // save_pointee may reach save_pointer for other objects, so the outer pending pair must come
    // back when this call ends, on the early returns too.
    scope_restore<pending_object> keep_pending(m_pending);
    if (!co.bos->tracking_level(m_flags)) {
        m_pending = {t, &bos};
        bpos->save_pointee(ar, t);
        return;
    }
    auto next = static_cast<object_id_type::base_type>(m_objects.size());
    auto const [id, added] = m_objects.find_or_insert(reinterpret_cast<std::uintptr_t>(t),
                                                      co.class_id, object_id_type(next));
    if (!added) {
        ar.write_id(object_reference_type(id));
        return;
    }
    // Keeps m_stored_pointers as long as m_objects, so that id is a valid index; the entry turns
    // true once save_pointee returns.
    m_stored_pointers.push_back(false);
    ar.write_id(id);
    m_pending = {t, &bos};
    bpos->save_pointee(ar, t);
    m_stored_pointers[id] = true;
}

basic_oarchive::basic_oarchive(unsigned flags)
    : pimpl(std::make_unique<basic_oarchive_impl>(flags)) {}

basic_oarchive::~basic_oarchive() = default;

void basic_oarchive::save_object(void const* x, basic_oserializer const& bos) {
    pimpl->save_object(*this, x, bos);
}

void basic_oarchive::save_pointer(void const* x, basic_pointer_oserializer const* bpos) {
    pimpl->save_pointer(*this, x, bpos);
}

// Fixes the class's id by order of registration and writes nothing.
void basic_oarchive::register_basic_serializer(basic_oserializer const& bos) {
    pimpl->find_or_add_class(bos);
}

library_version_type basic_oarchive::get_library_version() const {
    return QUELM_ARCHIVE_VERSION();
}

unsigned basic_oarchive::get_flags() const { return pimpl->m_flags; }

}  // namespace quelm::archive::detail
