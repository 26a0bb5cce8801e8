// Compiled twice, as module_a and module_b (MODULE_FUNCTION).

#include "module_widget.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(modules::widget)

namespace modules {
namespace {

// Returns an address and not a copy, so a caller holding both modules' functions can compare which
// serializer object each one uses.
quelm::archive::detail::basic_pointer_oserializer const* pointer_oserializer() {
    return &quelm::archive::detail::registered_pointer_oserializer<
        quelm::archive::recording_oarchive, widget>();
}

// Saving through a base pointer makes the archive find widget from the object's dynamic type.
std::vector<quelm::archive::item> save_widget(int value, int extra) {
    widget w;
    w.value = value;
    w.extra = extra;
    base const* through_base = &w;
    std::vector<quelm::archive::item> items;
    quelm::archive::recording_oarchive oa(items);
    oa << through_base;
    return items;
}

// The pair starts at -1, -1 and changes only if the cast succeeds. Deleting through base relies on
// its virtual destructor.
std::pair<int, int> load_widget(std::vector<quelm::archive::item> const& items) {
    quelm::archive::recording_iarchive ia(items);
    base* loaded = nullptr;
    ia >> loaded;
    std::pair<int, int> result{-1, -1};
    if (auto* w = dynamic_cast<widget*>(loaded)) result = {w->value, w->extra};
    delete loaded;
    return result;
}

}  // namespace

module_api MODULE_FUNCTION() { return {&pointer_oserializer, &save_widget, &load_widget}; }

}  // namespace modules
