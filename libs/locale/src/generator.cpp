/*
 * Builds std::locale objects by name from a localization backend. The setters collect options, and
 * generate creates a fresh backend from the manager, hands it those options and lets it install
 * one facet group after another on a base locale. Results can be kept in a cache by name, which is
 * off by default.
 */
#include <algorithm>
#include <map>
#include <vector>

#include <quelm/locale/generator.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

namespace quelm::locale {

struct generator::data {
    explicit data(localization_backend_manager const& m) : manager(m) {}

    std::map<std::string, std::locale> cache;
    // Guards the cache map only. The setters write the other members without a lock, so options
    // must not change while another thread generates.
    mutable quelm::mutex cache_lock;
    category_t categories = category_t::all;
    char_facet_t characters = char_facet_t(0xFFFFFFFFu);
    bool cache_enabled = false;
    bool use_ansi_encoding = false;
    std::vector<std::string> paths;
    std::vector<std::string> domains;
    localization_backend_manager manager;
};

// Takes its own copy of the global manager as it is now, since data holds the manager by value.
generator::generator() : d_(std::make_unique<data>(localization_backend_manager::global())) {}

generator::generator(localization_backend_manager const& manager)
    : d_(std::make_unique<data>(manager)) {}

generator::~generator() = default;

void generator::categories(category_t mask) { d_->categories = mask; }
category_t generator::categories() const { return d_->categories; }
void generator::characters(char_facet_t mask) { d_->characters = mask; }
char_facet_t generator::characters() const { return d_->characters; }

// A domain already listed keeps its place, so adding it again does not change the order.
void generator::add_messages_domain(std::string const& domain) {
    auto& domains = d_->domains;
    if (std::find(domains.begin(), domains.end(), domain) == domains.end())
        domains.push_back(domain);
}

// Puts the domain first, removing an earlier entry so that it is listed once: with a, b, c, making
// c the default gives c, a, b.
void generator::set_default_messages_domain(std::string const& domain) {
    auto& domains = d_->domains;
    auto it = std::find(domains.begin(), domains.end(), domain);
    if (it != domains.end()) domains.erase(it);
    domains.insert(domains.begin(), domain);
}

void generator::clear_domains() { d_->domains.clear(); }
void generator::add_messages_path(std::string const& path) { d_->paths.push_back(path); }
void generator::clear_paths() { d_->paths.clear(); }
void generator::use_ansi_encoding(bool on) { d_->use_ansi_encoding = on; }
bool generator::use_ansi_encoding() const { return d_->use_ansi_encoding; }
void generator::locale_cache_enabled(bool on) { d_->cache_enabled = on; }
bool generator::locale_cache_enabled() const { return d_->cache_enabled; }

void generator::clear_cache() {
    quelm::unique_lock<quelm::mutex> guard(d_->cache_lock);
    d_->cache.clear();
}

// Domains and paths are passed one call per entry, in list order, so the default domain reaches
// the backend first.
void generator::set_all_options(localization_backend& backend, std::string const& name) const {
    backend.set_option("locale", name);
    backend.set_option("use_ansi_encoding", d_->use_ansi_encoding ? "true" : "false");
    for (auto const& domain : d_->domains) backend.set_option("message_application", domain);
    for (auto const& path : d_->paths) backend.set_option("message_path", path);
}

std::locale generator::generate(std::string const& name) const {
    return generate(std::locale::classic(), name);
}

std::locale generator::generate(std::locale const& base, std::string const& name) const {
    if (d_->cache_enabled) {
        quelm::unique_lock<quelm::mutex> guard(d_->cache_lock);
        auto it = d_->cache.find(name);
        if (it != d_->cache.end()) return it->second;
    }
    // Built without holding the lock: two threads may both build the same name, and the later one
    // to finish replaces the cached entry.
    std::unique_ptr<localization_backend> backend = d_->manager.create();
    set_all_options(*backend, name);
    std::locale result = base;
    auto const categories = static_cast<std::uint32_t>(d_->categories);
    auto const characters = static_cast<std::uint32_t>(d_->characters);
    // The bits 0x1 to 0x40 are categories installed once per selected character type. Each install
    // returns a new locale that is the base of the next, so the facets accumulate.
    for (std::uint32_t category = 0x1; category <= 0x40; category <<= 1) {
        if (!(categories & category)) continue;
        for (std::uint32_t type = 0x1; type <= 0x2; type <<= 1)
            if (characters & type)
                result = backend->install(result, category_t(category), char_facet_t(type));
    }
    // These two categories do not depend on a character type, so the characters mask has no effect
    // on them.
    for (std::uint32_t category : {0x10000u, 0x20000u})
        if (categories & category)
            result = backend->install(result, category_t(category), char_facet_t::none);
    if (d_->cache_enabled) {
        quelm::unique_lock<quelm::mutex> guard(d_->cache_lock);
        d_->cache[name] = result;
    }
    return result;
}

}  // namespace quelm::locale
