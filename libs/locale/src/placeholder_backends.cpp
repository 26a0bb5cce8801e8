// A stand-in for the Windows backend until it exists: it holds its options and
// installs nothing.

#include "backend_factories.hpp"

namespace quelm::locale {

namespace {

class placeholder_backend final : public localization_backend {
public:
    localization_backend* clone() const override { return new placeholder_backend(*this); }
    void set_option(std::string const&, std::string const&) override {}
    void clear_options() override {}
    std::locale install(std::locale const& base, category_t, char_facet_t) override {
        return base;
    }
};

}  // namespace

namespace impl_win {
std::unique_ptr<localization_backend> new_winapi_backend() {
    return std::make_unique<placeholder_backend>();
}
}  // namespace impl_win

}  // namespace quelm::locale
