#pragma once

// The manager's record: backends in the order added and the selection table.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <quelm/locale/localization_backend.hpp>

namespace quelm::locale {

class __attribute__((visibility("hidden"))) localization_backend_manager::impl {
public:
    // Entry i: the list index of the backend serving category bit (1 << i), or -1.
    using selection_table = std::array<std::int32_t, 32>;
    using backend_list = std::vector<std::pair<std::string, std::unique_ptr<localization_backend>>>;

    class actual_backend;

    impl() { table.fill(-1); }
    impl(impl const& other) : table(other.table) {
        backends.reserve(other.backends.size());
        for (auto const& [name, backend] : other.backends)
            backends.emplace_back(name, std::unique_ptr<localization_backend>(backend->clone()));
    }
    impl& operator=(impl const&) = delete;

    backend_list backends;
    selection_table table;
};

}  // namespace quelm::locale
