#pragma once

// The classes the load_graph fuzz target loads, and its seed maker saves.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quelm/serialization/map.hpp>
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
    auto& created = ia.find_helper<quelm::archive::detail::created_objects>(
        quelm::archive::detail::created_objects::key());
    auto left = std::move(created.addresses);
    created.addresses.clear();
    left.for_each([](void const* address, quelm::archive::detail::basic_iserializer const* serializer) {
        serializer->destroy_object(const_cast<void*>(address));
    });
}

struct leaf {
    int a = 0;
    std::string s;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & a & s;
    }
};

// Raw-pointer schema.
struct node {
    int value = 0;
    node* next = nullptr;
    node* other = nullptr;
    std::vector<node*> more;
    std::string name;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & value & next & other & more & name;
    }
};
struct base {
    virtual ~base() = default;
    int b = 0;
    base* peer = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & b & peer;
    }
};
struct derived_a : base {
    std::vector<int> numbers;
    leaf inner;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<base>(*this) & numbers & inner;
    }
};
struct derived_b : virtual base {
    std::map<int, leaf> m;
    std::optional<std::wstring> w;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<base>(*this) & m & w;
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
        ar & head & poly & leaves & single & p & bases;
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
        ar & v & peer & owned;
    }
};
struct smart_a : smart_base {
    std::vector<std::shared_ptr<smart_base>> kids;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<smart_base>(*this) & kids;
    }
};
struct smart_b : smart_base {
    std::map<int, std::string> names;
    std::optional<int> maybe;
    std::unique_ptr<smart_base> child;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<smart_base>(*this) & names & maybe & child;
    }
};
struct smart_root {
    std::shared_ptr<smart_base> a;
    std::unique_ptr<smart_base> b;
    std::vector<std::shared_ptr<smart_base>> c;
    std::vector<leaf> values;
    std::shared_ptr<leaf> shared_leaf;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & a & b & c & values & shared_leaf;
    }
};

}  // namespace fz

QUELM_CLASS_EXPORT_KEY2(fz::node, "fz.node")
QUELM_CLASS_EXPORT_KEY2(fz::derived_a, "fz.a")
QUELM_CLASS_EXPORT_KEY2(fz::derived_b, "fz.b")
QUELM_CLASS_EXPORT_KEY2(fz::smart_a, "fz.sa")
QUELM_CLASS_EXPORT_KEY2(fz::smart_b, "fz.sb")
QUELM_CLASS_EXPORT_KEY2(fz::leaf, "fz.leaf")
// Key only here: the implementing source file adds QUELM_CLASS_EXPORT_IMPLEMENT.

