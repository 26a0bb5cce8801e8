/*
 * Holds private clones of a manager's backends and uses a copy of its selection table to route
 * each install() to one of them. Table entries are list positions, so the clones must stay in the
 * order of the list they came from. Options go to all the clones, since which one serves a
 * category is only looked up at install().
 */
#include "actual_backend.hpp"

namespace quelm::locale {

using actual_backend = localization_backend_manager::impl::actual_backend;

actual_backend::actual_backend(backend_list const& backends, selection_table const& table)
    : table_(table) {
    backends_.reserve(backends.size());
    for (auto const& entry : backends) backends_.emplace_back(entry.second->clone());
}

// Keeps the order of the clones, so the copied table still points at the right ones.
actual_backend::actual_backend(actual_backend const& other)
    : localization_backend(other), table_(other.table_) {
    backends_.reserve(other.backends_.size());
    for (auto const& backend : other.backends_) backends_.emplace_back(backend->clone());
}

localization_backend* actual_backend::clone() const { return new actual_backend(*this); }

void actual_backend::set_option(std::string const& name, std::string const& value) {
    for (auto& backend : backends_) backend->set_option(name, value);
}

void actual_backend::clear_options() {
    for (auto& backend : backends_) backend->clear_options();
}

std::locale actual_backend::install(std::locale const& base, category_t category,
                                    char_facet_t type) {
    // Only the eighteen lowest single bits are categories; anything else
    // (no bit, several bits, a higher bit) installs nothing.
    auto const bits = static_cast<std::uint32_t>(category);
    for (unsigned i = 0; i < 18; ++i) {
        if (bits != (std::uint32_t{1} << i)) continue;
        // With table_[3] equal to 1, category bit 8 goes to backends_[1]. An entry of -1, as a
        // manager without backends has, returns `base` unchanged.
        std::int32_t const index = table_[i];
        if (index < 0 || static_cast<std::size_t>(index) >= backends_.size()) return base;
        return backends_[static_cast<std::size_t>(index)]->install(base, category, type);
    }
    return base;
}

}  // namespace quelm::locale
