/*
 * Keeps a list of named backends and a table saying which list position serves each category bit,
 * and builds from both the backend that create() returns. Backends must be added before select()
 * can find them. create() works on clones, so later changes to the manager don't reach a backend
 * already made.
 */
#include <quelm/locale/localization_backend.hpp>

#include "actual_backend.hpp"
#include "backend_manager_impl.hpp"

namespace quelm::locale {

localization_backend::~localization_backend() {}

localization_backend_manager::localization_backend_manager() : impl_(std::make_unique<impl>()) {}

localization_backend_manager::localization_backend_manager(localization_backend_manager const& other)
    : impl_(std::make_unique<impl>(*other.impl_)) {}

localization_backend_manager& localization_backend_manager::operator=(
    localization_backend_manager const& other) {
    // The new copy is complete before the old one is released, so a clone() that throws leaves
    // this manager as it was.
    if (this != &other) impl_ = std::make_unique<impl>(*other.impl_);
    return *this;
}

localization_backend_manager::localization_backend_manager(
    localization_backend_manager&& other) noexcept = default;

localization_backend_manager& localization_backend_manager::operator=(
    localization_backend_manager&& other) noexcept {
    // `other` receives this manager's former record, whereas move construction leaves `other`
    // without one, fit only for assignment or destruction.
    impl_.swap(other.impl_);
    return *this;
}

localization_backend_manager::~localization_backend_manager() = default;

void localization_backend_manager::add_backend(std::string const& name,
                                               std::unique_ptr<localization_backend> backend) {
    // The first backend takes all categories at position 0; later ones serve nothing until
    // selected. `backend` must not be null, because copying and create() call clone() on it.
    if (impl_->backends.empty()) impl_->table.fill(0);
    for (auto const& entry : impl_->backends)
        if (entry.first == name) return;  // `backend` is destroyed on return
    impl_->backends.emplace_back(name, std::move(backend));
}

// An unknown name changes nothing. For a backend at position 1, mask 5 sets entries 0 and 2 to 1
// and leaves the others with their earlier choice.
void localization_backend_manager::select(std::string const& name, category_t mask) {
    auto const& backends = impl_->backends;
    for (std::size_t index = 0; index < backends.size(); ++index) {
        if (backends[index].first != name) continue;
        auto const bits = static_cast<std::uint32_t>(mask);
        for (unsigned i = 0; i < 32; ++i)
            if (bits & (std::uint32_t{1} << i)) impl_->table[i] = static_cast<std::int32_t>(index);
        return;
    }
}

void localization_backend_manager::remove_all_backends() {
    impl_->backends.clear();
    impl_->table.fill(-1);
}

std::vector<std::string> localization_backend_manager::get_all_backends() const {
    std::vector<std::string> names;
    names.reserve(impl_->backends.size());
    for (auto const& entry : impl_->backends) names.push_back(entry.first);
    return names;
}

std::unique_ptr<localization_backend> localization_backend_manager::create() const {
    return std::make_unique<impl::actual_backend>(impl_->backends, impl_->table);
}

}  // namespace quelm::locale
