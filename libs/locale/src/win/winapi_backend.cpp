// The backend over the national-language calls: option handling, the
// locale's LCID and the dispatch of install() to the facet creators.

#include <quelm/locale/gnu_gettext.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/util/codecvt.hpp>
#include <quelm/locale/util/encoding.hpp>
#include <quelm/locale/util/gregorian.hpp>
#include <quelm/locale/util/locale_data.hpp>

#include "../backend_factories.hpp"
#include "../backend_options.hpp"
#include "lcid_table.hpp"
#include "win_backend.hpp"

namespace quelm::locale::impl_win {

namespace {

// Serves UTF-8 narrow and UTF-32 wide text only: the LCID is looked up for
// UTF-8 locales alone, and the codepage facet is UTF-8 whatever the name
// says. "use_ansi_encoding" is taken and has no effect.
class winapi_localization_backend final
    : public detail::backend_with_options<winapi_localization_backend> {
public:
    std::locale install(std::locale const& base, category_t category,
                        char_facet_t type) override {
        resolve();
        switch (category) {
        case category_t::conversion: return make_conversion_facets(base, lcid_, type);
        case category_t::collation: return make_collation_facets(base, lcid_, type);
        case category_t::formatting: return make_formatting_facets(base, lcid_, type);
        case category_t::parsing: return make_parsing_facets(base, lcid_, type);
        case category_t::messages:
            return gnu_gettext::install_messages_facet(base, type, data_, options_.domains,
                                                       options_.paths);
        case category_t::codepage: return util::create_utf8_codecvt(base, type);
        case category_t::calendar: return util::install_gregorian_calendar(base, data_.country());
        case category_t::information: return util::create_info(base, resolved_name_);
        default: return base;
        }
    }

private:
    void resolve() {
        if (!invalid_) return;
        // Stays pending until the lookup completes, so a failure part-way is
        // retried by the next install().
        std::string name =
            options_.locale_id.empty() ? util::get_system_locale(true) : options_.locale_id;
        util::locale_data data;
        data.parse(name);  // a malformed name keeps the parts read
        lcid_t const lcid = data.is_utf8() ? locale_to_lcid(name) : 0;
        resolved_name_ = std::move(name);
        data_ = std::move(data);
        lcid_ = lcid;
        invalid_ = false;
    }

    std::string resolved_name_;
    util::locale_data data_;
    lcid_t lcid_ = 0;
};

}  // namespace

std::unique_ptr<localization_backend> new_winapi_backend() {
    return std::make_unique<winapi_localization_backend>();
}

}  // namespace quelm::locale::impl_win
