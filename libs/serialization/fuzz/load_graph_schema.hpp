/*
 * Defines two separate object graphs, one linked by raw pointers and one by smart pointers, each
 * loaded or saved through a single root struct. One serialize template per class serves both
 * directions, so the order of members in it is the stored layout, and changing it makes existing
 * seeds unreadable. Derived classes store their base part first, then their own members. The raw
 * graph has no owners and is released through the archive's list of created objects; the smart
 * graph frees itself, and free_unowned handles the rest.
 */
#pragma once

// The classes the load_graph fuzz target loads, and its seed maker saves.
// Every member is named, so that the XML archives can store them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quelm/serialization/base_object.hpp>
#include <quelm/serialization/map.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/optional.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/shared_ptr.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/unique_ptr.hpp>
#include <quelm/serialization/utility.hpp>
#include <quelm/serialization/vector.hpp>

#include "recording_archive.hpp"

namespace fz {

// Destroys what a failed load of the smart-pointer schema created and no
// owner adopted.
inline void free_unowned(quelm::archive::detail::basic_iarchive& ia) {
    // Runs after successful loads too, while the root is still alive, so it relies on adopted
    // objects having left the archive's list; otherwise they would be deleted twice.
    ia.delete_created_pointers();
}

struct leaf {
    int a = 0;
    std::string s;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(a) & QUELM_SERIALIZATION_NVP(s);
    }
};

// Raw-pointer schema.
struct node {
    int value = 0;
    // Not owned, and there is no destructor: links may form rings, as in the seed n1 to n2 to n3
    // and back to n1, so nodes must not delete each other.
    node* next = nullptr;
    node* other = nullptr;
    std::vector<node*> more;
    std::string name;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(value) & QUELM_SERIALIZATION_NVP(next) &
            QUELM_SERIALIZATION_NVP(other) & QUELM_SERIALIZATION_NVP(more) &
            QUELM_SERIALIZATION_NVP(name);
    }
};
struct base {
    // Virtual so that a derived object can be deleted through a base pointer, and so that its real
    // class can be found when it is saved through one.
    virtual ~base() = default;
    int b = 0;
    base* peer = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(b) & QUELM_SERIALIZATION_NVP(peer);
    }
};
struct derived_a : base {
    std::vector<int> numbers;
    leaf inner;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(base) & QUELM_SERIALIZATION_NVP(numbers) &
            QUELM_SERIALIZATION_NVP(inner);
    }
};
// The virtual base rules out a static_cast from base down to derived_b, so void_cast_register
// picks the virtual-base caster here and the primitive one for derived_a. Keep it virtual to cover
// both.
struct derived_b : virtual base {
    std::map<int, leaf> m;
    std::optional<std::wstring> w;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(base) & QUELM_SERIALIZATION_NVP(m) &
            QUELM_SERIALIZATION_NVP(w);
    }
};
struct raw_root {
    node* head = nullptr;
    base* poly = nullptr;
    std::vector<leaf> leaves;
    leaf single;
    std::pair<int, std::string> p;
    std::vector<base*> bases;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // In the ring seed, poly stores a, and a's peer stores b, so the later bases entries {&b,
        // &a, nullptr} only refer back to stored objects or are null.
        ar& QUELM_SERIALIZATION_NVP(head) & QUELM_SERIALIZATION_NVP(poly) &
            QUELM_SERIALIZATION_NVP(leaves) & QUELM_SERIALIZATION_NVP(single) &
            QUELM_SERIALIZATION_NVP(p) & QUELM_SERIALIZATION_NVP(bases);
    }
};

// Smart-pointer schema.
struct smart_base {
    virtual ~smart_base() = default;
    int v = 0;
    std::shared_ptr<smart_base> peer;
    std::unique_ptr<leaf> owned;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(v) & QUELM_SERIALIZATION_NVP(peer) &
            QUELM_SERIALIZATION_NVP(owned);
    }
};
struct smart_a : smart_base {
    // Entries may repeat or be null: the seed holds {sb, sb, nullptr}, where both pointers share
    // one object.
    std::vector<std::shared_ptr<smart_base>> kids;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(smart_base) & QUELM_SERIALIZATION_NVP(kids);
    }
};
struct smart_b : smart_base {
    std::map<int, std::string> names;
    std::optional<int> maybe;
    std::unique_ptr<smart_base> child;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(smart_base) & QUELM_SERIALIZATION_NVP(names) &
            QUELM_SERIALIZATION_NVP(maybe) & QUELM_SERIALIZATION_NVP(child);
    }
};
struct smart_root {
    std::shared_ptr<smart_base> a;
    // Sole owner of its object, while a, c and the kids and peers below them may share theirs.
    std::unique_ptr<smart_base> b;
    std::vector<std::shared_ptr<smart_base>> c;
    std::vector<leaf> values;
    std::shared_ptr<leaf> shared_leaf;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(a) & QUELM_SERIALIZATION_NVP(b) & QUELM_SERIALIZATION_NVP(c) &
            QUELM_SERIALIZATION_NVP(values) & QUELM_SERIALIZATION_NVP(shared_leaf);
    }
};

}  // namespace fz

// The keys are stored in archives to name a class, so renaming one breaks saved seeds.
QUELM_CLASS_EXPORT_KEY2(fz::node, "fz.node")
QUELM_CLASS_EXPORT_KEY2(fz::derived_a, "fz.a")
QUELM_CLASS_EXPORT_KEY2(fz::derived_b, "fz.b")
QUELM_CLASS_EXPORT_KEY2(fz::smart_a, "fz.sa")
QUELM_CLASS_EXPORT_KEY2(fz::smart_b, "fz.sb")
QUELM_CLASS_EXPORT_KEY2(fz::leaf, "fz.leaf")
// Key only here: the implementing source file adds QUELM_CLASS_EXPORT_IMPLEMENT.
