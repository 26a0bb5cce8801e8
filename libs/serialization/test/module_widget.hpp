#pragma once

// A class that two test shared objects both compile and export, and the
// functions each of them exports to save and load it.

#include <vector>

#include <quelm/serialization/serialization.hpp>

#include "recording_archive.hpp"

namespace modules {

struct base {
    virtual ~base() = default;
    int value = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & value;
    }
};

struct widget : base {
    int extra = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<base>(*this);
        ar & extra;
    }
};

#define MODULE_API __attribute__((visibility("default")))

struct module_api {
    quelm::archive::detail::basic_pointer_oserializer const* (*pointer_oserializer)();
    std::vector<quelm::archive::item> (*save_widget)(int value, int extra);
    // The loaded object's (value, extra), or (-1, -1) if it is not a widget.
    std::pair<int, int> (*load_widget)(std::vector<quelm::archive::item> const& items);
};

MODULE_API module_api module_a();
MODULE_API module_api module_b();

}  // namespace modules

QUELM_CLASS_EXPORT_KEY(modules::widget)
