#pragma once

// generator: makes std::locale objects carrying the library's facets.
//
//   quelm::locale::generator gen;
//   gen.add_messages_path("/usr/share/locale");
//   gen.add_messages_domain("app");
//   std::locale loc = gen.generate("de_DE.UTF-8");
//
// Each generate() asks the generator's own copy of a backend manager for a
// fresh combined backend, passes it the options, and installs the chosen
// categories for the chosen character types on top of the base locale.
// With the cache on, a name generated once is answered from the cache: the
// key is the name alone (not the base locale, masks or options) until
// clear_cache().
//
// generate() may run in several threads on one generator; the setters and
// clear_* must not run while another thread uses it.

#include <locale>
#include <memory>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/localization_backend.hpp>

namespace quelm::locale {

class QUELM_LOCALE_DECL generator {
public:
    // Over a copy of the process-wide manager as it is now.
    generator();
    // Over a copy of `manager`.
    explicit generator(localization_backend_manager const& manager);
    generator(generator const&) = delete;
    generator& operator=(generator const&) = delete;
    ~generator();

    // Categories and character types to install; both start as every bit.
    void categories(category_t mask);
    category_t categories() const;
    void characters(char_facet_t mask);
    char_facet_t characters() const;

    // Catalog domains, without repeats; the first is the default domain.
    void add_messages_domain(std::string const& domain);
    // Moves (or puts) `domain` to the front; the others keep their order.
    void set_default_messages_domain(std::string const& domain);
    void clear_domains();
    // Catalog directories, in the order added, repeats kept.
    void add_messages_path(std::string const& path);
    void clear_paths();

    void use_ansi_encoding(bool on);
    bool use_ansi_encoding() const;
    // Turning the cache off keeps what it holds.
    void locale_cache_enabled(bool on);
    bool locale_cache_enabled() const;
    void clear_cache();

    // Passes "locale" = name, "use_ansi_encoding", each domain as
    // "message_application" and each path as "message_path", in this order.
    void set_all_options(localization_backend& backend, std::string const& name) const;

    // generate(std::locale::classic(), name).
    std::locale generate(std::string const& name) const;
    // `base` plus the facets of `name`; throws what the backends throw (a
    // malformed name, for one), and then caches nothing.
    std::locale generate(std::locale const& base, std::string const& name) const;

private:
    struct data;
    std::unique_ptr<data> d_;
};

}  // namespace quelm::locale
