/*
 * Keeps the bookkeeping of a load: which classes and objects have been met, and which objects the
 * archive created itself. basic_iarchive forwards its calls to one basic_iarchive_impl, passing
 * itself along so that ids are read from the archive. Class ids and object ids are positions in
 * m_classes and m_objects, so entries must be added in the order in which the ids were saved.
 * load_pointer reads the ids, allocates the object and has its contents loaded; load_object
 * recognises that object through m_pending and does not read its ids again. The remaining calls
 * follow objects that move or pass to an owner.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/basic_iarchive.hpp>

#include "loaded_object_table.hpp"
#include "scope_restore.hpp"

namespace quelm::archive::detail {

namespace {

// One object met during the load; in m_objects its index is its object id. loaded_as_pointer marks
// an object the archive created and must still destroy in delete_created_pointers; it is cleared
// once an owner takes the object.
struct loaded_object {
    void* address;
    bool loaded_as_pointer;
    class_id_type class_id;
    // The shared owner a smart pointer gave the object, kept until the
    // archive ends.
    std::shared_ptr<void const> owner{};
};

// One class, found by its class id. file_version and tracking_level mean nothing until initialized
// is true, and bpis stays null while no pointer serializer is known for the class.
struct loaded_class {
    basic_iserializer const* bis;
    basic_pointer_iserializer const* bpis;
    unsigned file_version;
    bool tracking_level;
    bool initialized;
};

struct class_entry {
    basic_iserializer const* bis;
    class_id_type class_id;
};
// Orders by type information rather than by serializer address, so two serializer objects for the
// same type share one class id.
struct by_class {
    bool operator()(class_entry const& l, class_entry const& r) const {
        return l.bis->get_eti() < r.bis->get_eti();
    }
};

[[noreturn]] void throw_archive(archive_exception::exception_code code,
                                char const* detail = nullptr) {
    throw archive_exception(code, detail);
}

}  // namespace

class basic_iarchive_impl {
public:
    explicit basic_iarchive_impl(unsigned flags) : m_flags(flags) {}

    library_version_type m_library_version{20};
    unsigned m_flags;
    block_table<loaded_object> m_objects;
    // Objects of untracked classes created by pointer loads: they take no
    // object id, but delete_created_pointers frees them too.
    block_table<loaded_object> m_untracked_created;
    // The entries in m_objects that belong to the object loaded last: from recent up to, but not
    // including, end. reset_object_address corrects only addresses in that range, and none while
    // loading_through_pointer is set.
    struct {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t recent = 0;
        bool loading_through_pointer = false;
    } m_window;
    std::set<class_entry, by_class> m_class_set;
    std::vector<loaded_class> m_classes;
    // Serializer address -> class id: spares the ordered lookup (virtual
    // type comparisons) for every object of a class already met.
    std::unordered_map<basic_iserializer const*, class_id_type> m_known_serializers;
    // The object load_pointer is having loaded. Its serializer and version are set there, its
    // address by next_object_pointer.
    struct {
        void* address = nullptr;
        basic_iserializer const* bis = nullptr;
        unsigned version = 0;
    } m_pending;

    class_id_type find_or_add_class(basic_iserializer const& bis);
    void load_preamble(basic_iarchive& ar, loaded_class& co);
    void load_object(basic_iarchive& ar, void* t, basic_iserializer const& bis);
    basic_pointer_iserializer const* load_pointer(basic_iarchive& ar, void*& t,
                                                  basic_pointer_iserializer const* bpis,
                                                  pointer_iserializer_finder finder);
    void reset_object_address(void const* new_address, void const* old_address);
    void delete_created_pointers();
    void disown_created_pointer(void const* address);
    bool take_reached_object(void const* address);
    std::shared_ptr<void const>* reached_object_owner();
    std::shared_ptr<void const> const* owner_at(void const* address) const;

    // The table entry of the object the latest pointer load created.
    std::size_t m_last_created = 0;
    // The table entry of the object the latest pointer load reached, or
    // no_object.
    static constexpr std::size_t no_object = std::size_t(-1);
    // Reset at the start of each pointer load, so it is no_object after a null pointer.
    std::size_t m_last_reached = no_object;
    // The same in m_untracked_created, for an untracked class.
    std::size_t m_last_reached_untracked = no_object;
};

// Returns the class id of bis, giving a new type the next free one: with three classes known, a
// fourth type gets id 3.
class_id_type basic_iarchive_impl::find_or_add_class(basic_iserializer const& bis) {
    class_id_type id;
    auto known = m_known_serializers.find(&bis);
    if (known != m_known_serializers.end()) {
        id = known->second;
    } else {
        auto next = static_cast<class_id_type::base_type>(m_class_set.size());
        // The insertion is also the lookup: if the type is already there, the existing entry comes
        // back and next is dropped.
        auto [entry, added] = m_class_set.insert(class_entry{&bis, class_id_type(next)});
        if (added) {
            if (m_classes.size() >= 32767) {
                // The set and m_classes must stay the same size, since the next id is taken from
                // one and used as an index into the other. The entry is therefore withdrawn before
                // raising.
                m_class_set.erase(entry);
                throw_archive(archive_exception::unregistered_class, "too many classes");
            }
            m_classes.push_back(loaded_class{&bis, nullptr, 0, false, false});
        }
        id = entry->class_id;
        m_known_serializers.emplace(&bis, id);
    }
    m_classes[id].bpis = bis.get_bpis_ptr();
    return id;
}

// Fills in tracking and version the first time a class is met. Class information is in the archive
// once per class and in this order; for a class saved without it nothing is read and the
// serializer's own values apply.
void basic_iarchive_impl::load_preamble(basic_iarchive& ar, loaded_class& co) {
    if (co.bis->has_class_info()) {
        class_id_optional_type ignored;
        ar.read_id(ignored);
        tracking_type tracking;
        ar.read_id(tracking);
        version_type version;
        ar.read_id(version);
        co.tracking_level = tracking;
        co.file_version = version;
    } else {
        co.tracking_level = co.bis->tracking_level(m_flags);
        co.file_version = co.bis->class_version();
    }
    // Set last, so a class whose preamble could not be read does not count as initialized.
    co.initialized = true;
}

void basic_iarchive_impl::load_object(basic_iarchive& ar, void* t,
                                      basic_iserializer const& bis) {
    // Lowers the flag load_pointer raised, on entry and again on every way out including an
    // exception, so that address corrections work for the values loaded inside this object and
    // after it.
    struct clear_pointer_flag {
        bool& flag;
        explicit clear_pointer_flag(bool& f) : flag(f) { flag = false; }
        ~clear_pointer_flag() { flag = false; }
    } pointer_flag(m_window.loading_through_pointer);

    // load_pointer has already read the ids of this object and made its entry, so only the data is
    // left. The serializer is compared too, because a first member or base can have the same
    // address as the whole object and still needs its own ids.
    if (t == m_pending.address && &bis == m_pending.bis) {
        bis.load_data(ar, t, m_pending.version);
        return;
    }
    class_id_type cid = find_or_add_class(bis);
    if (!m_classes[cid].initialized) load_preamble(ar, m_classes[cid]);

    scope_restore<std::size_t> keep_start(m_window.start);
    std::size_t const this_id = m_objects.size();
    m_window.start = this_id;
    if (m_classes[cid].tracking_level) {
        object_id_type oid;
        ar.read_id(oid);
        // Ids below the table size are known: with five entries, 3 is a repeat and 5 is new.
        if (oid < m_objects.size()) return;  // loaded before: leave the target alone
        // Entered before its data is loaded, so that objects inside it get the following ids and
        // pointers back to it find its address.
        m_objects.push_back(loaded_object{t, false, cid});
        m_window.end = m_objects.size();
    }
    bis.load_data(ar, t, m_classes[cid].file_version);
    // Comes after the nested loads, which set recent to their own entries. An object at index 4
    // with members at 5 and 6 leaves recent at 4 and end at 7, so moving it corrects all three.
    m_window.recent = this_id;
}

// Loads through a pointer: yields null, an object already loaded, or a newly created one. Returns
// the pointer serializer of the class found in the archive, which may differ from the one passed
// in; for a null pointer the argument comes back unchanged.
basic_pointer_iserializer const*
basic_iarchive_impl::load_pointer(basic_iarchive& ar, void*& t,
                                  basic_pointer_iserializer const* bpis,
                                  pointer_iserializer_finder finder) {
    m_window.loading_through_pointer = true;
    m_last_reached = m_last_reached_untracked = no_object;

    class_id_type cid;
    ar.read_id(cid);
    if (cid == class_id_type(-1)) {
        t = nullptr;
        return bpis;
    }
    auto const known = static_cast<std::ptrdiff_t>(m_classes.size());
    // With four classes known, 0 to 3 name one of them, 4 announces a new class and anything
    // higher is refused.
    if (cid < -1 || cid > known) throw_archive(archive_exception::unregistered_class);

    if (cid == known) {
        // Only when the static type does not settle the class, because it is unknown or
        // polymorphic, does the archive hold a class name to look up.
        if (!bpis || bpis->get_basic_serializer().is_polymorphic()) {
            char key[class_name_type::max_length + 1] = {};
            class_name_type name(key);
            ar.read_id(name);
            // The key ends in a NUL whatever was read into it.
            key[class_name_type::max_length] = '\0';
            if (key[0] == '\0') throw_archive(archive_exception::unregistered_class);
            auto const* eti = serialization::extended_type_info::find(key);
            if (!eti) throw_archive(archive_exception::unregistered_class, key);
            bpis = finder ? finder(*eti) : nullptr;
            if (!bpis) throw_archive(archive_exception::unregistered_class, key);
        }
        // A class already known under another id cannot be new here.
        if (find_or_add_class(bpis->get_basic_serializer()) != cid)
            throw_archive(archive_exception::unregistered_class);
        // Must follow find_or_add_class, which sets bpis from the serializer and would overwrite
        // this value.
        m_classes[cid].bpis = bpis;
    }

    loaded_class& co = m_classes[cid];
    // A class met only by value may have no pointer serializer and then cannot be created here.
    if (!co.bpis) throw_archive(archive_exception::unregistered_class);
    bpis = co.bpis;
    if (!co.initialized) load_preamble(ar, co);

    if (co.tracking_level) {
        object_id_type oid;
        ar.read_id(oid);
        if (oid < m_objects.size()) {
            // A crafted archive must not make a T* point at a U.
            if (m_objects[oid].class_id != cid) throw_archive(archive_exception::pointer_conflict);
            t = m_objects[oid].address;
            m_last_reached = oid;
            return bpis;
        }
    }

    scope_restore<std::size_t> keep_start(m_window.start);
    // Room for the entry first: nothing may fail between allocation and load.
    m_objects.reserve_one();
    // Copied because loading the pointee can add classes and reallocate m_classes, after which co
    // would dangle.
    unsigned const file_version = co.file_version;
    if (!co.tracking_level) m_untracked_created.reserve_one();
    void* storage = bpis->allocate_object();
    t = storage;
    if (!co.tracking_level) {
        bpis->load_pointee(ar, storage, file_version);
        // Objects loaded inside this one may have taken the room made above.
        m_untracked_created.push_back(loaded_object{storage, true, cid});
        m_last_reached_untracked = m_untracked_created.size() - 1;
        return bpis;
    }
    // Pointees can hold further pointers, so the pending object and the window's end are put back
    // when this load finishes or throws.
    scope_restore<void*> keep_address(m_pending.address);
    scope_restore<basic_iserializer const*> keep_bis(m_pending.bis);
    scope_restore<unsigned> keep_version(m_pending.version);
    scope_restore<std::size_t> keep_end(m_window.end);
    m_pending.bis = &bpis->get_basic_serializer();
    m_pending.version = file_version;
    // The index is kept because nested loads can add entries behind this one.
    std::size_t const index = m_objects.size();
    // Entered with the flag false and marked only after the load, so if loading throws,
    // delete_created_pointers passes over the half-loaded object.
    m_objects.push_reserved(loaded_object{storage, false, cid});
    bpis->load_pointee(ar, storage, file_version);
    m_objects[index].loaded_as_pointer = true;
    m_last_created = index;
    m_last_reached = index;
    return bpis;
}

// Follows an object that was moved after loading, together with the tracked objects inside it.
// Does nothing if old_address is not among the latest entries.
void basic_iarchive_impl::reset_object_address(void const* new_address,
                                               void const* old_address) {
    if (m_window.loading_through_pointer) return;
    std::size_t const end = std::min(m_window.end, m_objects.size());
    std::size_t i = m_window.recent;
    for (; i < end; ++i)
        if (m_objects[i].address == old_address) break;
    if (i >= end) return;
    // Unsigned arithmetic wraps, so moves to a lower address work too: for a move from 1000 to
    // 400, a member at 1016 ends up at 416.
    auto const shift = reinterpret_cast<std::uintptr_t>(new_address) -
                       reinterpret_cast<std::uintptr_t>(old_address);
    for (; i < end; ++i) {
        loaded_object& o = m_objects[i];
        // An object created through a pointer has its own storage and does not move with the
        // object that points to it.
        if (o.loaded_as_pointer) continue;
        o.address = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(o.address) + shift);
    }
}

// Each object is destroyed once: its entry no longer counts as created
// through a pointer, so a second call does nothing.
void basic_iarchive_impl::delete_created_pointers() {
    for (auto* list : {&m_objects, &m_untracked_created}) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            loaded_object& o = (*list)[i];
            if (!o.loaded_as_pointer) continue;
            // Cleared before the destroy call, so the entry is already settled while the object is
            // being destroyed.
            o.loaded_as_pointer = false;
            m_classes[o.class_id].bis->destroy_object(o.address);
        }
    }
}

// Owners usually take the object the latest pointer load made; an older one
// is searched for from the end.
void basic_iarchive_impl::disown_created_pointer(void const* address) {
    // The bounds check also covers an empty table, where m_last_created is still 0.
    if (m_last_created < m_objects.size()) {
        loaded_object& o = m_objects[m_last_created];
        if (o.address == address && o.loaded_as_pointer) {
            o.loaded_as_pointer = false;
            return;
        }
    }
    for (auto* list : {&m_untracked_created, &m_objects}) {
        for (std::size_t i = list->size(); i-- > 0;) {
            loaded_object& o = (*list)[i];
            // The address alone is not enough: a member at the start of a created object has the
            // same one, but its flag is false.
            if (o.address == address && o.loaded_as_pointer) {
                o.loaded_as_pointer = false;
                return;
            }
        }
    }
}

// Hands the object the latest pointer load reached to an owner. It returns true once per created
// object; a second pointer to the same object gets false, as does an address that does not match.
bool basic_iarchive_impl::take_reached_object(void const* address) {
    loaded_object* o = nullptr;
    if (m_last_reached < m_objects.size())
        o = &m_objects[m_last_reached];
    else if (m_last_reached_untracked < m_untracked_created.size())
        o = &m_untracked_created[m_last_reached_untracked];
    if (!o || o->address != address || !o->loaded_as_pointer) return false;
    o->loaded_as_pointer = false;
    return true;
}

std::shared_ptr<void const>* basic_iarchive_impl::reached_object_owner() {
    return m_last_reached < m_objects.size() ? &m_objects[m_last_reached].owner : nullptr;
}

// An object at the start of another shares that object's address: the
// owned object it lies in was tracked before it.
std::shared_ptr<void const> const* basic_iarchive_impl::owner_at(void const* address) const {
    // Looks only at entries before the one reached, nearest first: if 7 was reached, 6 down to 0.
    // When m_last_reached is no_object, the minimum is the table size and the whole table is
    // searched.
    std::size_t i = std::min(m_last_reached, m_objects.size());
    while (i-- > 0)
        if (m_objects[i].address == address && m_objects[i].owner) return &m_objects[i].owner;
    return nullptr;
}

basic_iarchive::basic_iarchive(unsigned flags)
    : pimpl(std::make_unique<basic_iarchive_impl>(flags)) {}

basic_iarchive::~basic_iarchive() = default;

void basic_iarchive::load_object(void* t, basic_iserializer const& bis) {
    pimpl->load_object(*this, t, bis);
}

basic_pointer_iserializer const* basic_iarchive::load_pointer(
    void*& t, basic_pointer_iserializer const* bpis, pointer_iserializer_finder finder) {
    return pimpl->load_pointer(*this, t, bpis, finder);
}

// Gives the class its id without reading anything, so classes must be registered in the order used
// when saving.
void basic_iarchive::register_basic_serializer(basic_iserializer const& bis) {
    pimpl->find_or_add_class(bis);
}

void basic_iarchive::set_library_version(library_version_type version) {
    pimpl->m_library_version = version;
}

library_version_type basic_iarchive::get_library_version() const {
    return pimpl->m_library_version;
}

unsigned basic_iarchive::get_flags() const { return pimpl->m_flags; }

// Sets only the address; load_object takes the short path when the serializer set by load_pointer
// matches as well.
void basic_iarchive::next_object_pointer(void* t) { pimpl->m_pending.address = t; }

void basic_iarchive::reset_object_address(void const* new_address, void const* old_address) {
    pimpl->reset_object_address(new_address, old_address);
}

void basic_iarchive::delete_created_pointers() { pimpl->delete_created_pointers(); }

void basic_iarchive::disown_created_pointer(void const* address) {
    pimpl->disown_created_pointer(address);
}

bool basic_iarchive::take_reached_object(void const* address) {
    return pimpl->take_reached_object(address);
}

std::shared_ptr<void const>* basic_iarchive::reached_object_owner() {
    return pimpl->reached_object_owner();
}

std::shared_ptr<void const> const* basic_iarchive::owner_at(void const* address) const {
    return pimpl->owner_at(address);
}

}  // namespace quelm::archive::detail
