#pragma once

// The backend that create() returns: it forwards options to every backend
// it holds and each install() to the one that serves the category.

#include <memory>
#include <vector>

#include "backend_manager_impl.hpp"

namespace quelm::locale {

class __attribute__((visibility("hidden"))) localization_backend_manager::impl::actual_backend final : public localization_backend {
public:
    // Clones every backend of `backends`; shares nothing with them.
    actual_backend(backend_list const& backends, selection_table const& table);
    actual_backend(actual_backend const& other);

    localization_backend* clone() const override;
    void set_option(std::string const& name, std::string const& value) override;
    void clear_options() override;
    std::locale install(std::locale const& base, category_t category, char_facet_t type) override;

private:
    std::vector<std::unique_ptr<localization_backend>> backends_;
    selection_table table_;
};

}  // namespace quelm::locale
