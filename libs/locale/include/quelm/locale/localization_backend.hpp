#pragma once

// Backends build the library's facets; the manager chooses which backend
// serves which category.
//
//   auto m = localization_backend_manager::global();
//   m.select("std", category_t::collation);
//   generator gen(m);
//
// localization_backend is the interface every backend implements; derive
// from it to add one of your own with add_backend(). The manager keeps named
// backends in the order added and, for each of the 32 bits of category_t,
// the backend that serves it; create() combines them into one backend.
//
// A manager value is not synchronised: each user works on its own copy.
// global() and global(m) serialise on one process-wide lock.

#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <quelm/locale/config.hpp>

namespace quelm::locale {

// A mask of facet categories; install() always receives exactly one bit.
enum class category_t : std::uint32_t {
    conversion = 0x1,    // converter<CharT>: case mapping, normalisation
    collation = 0x2,     // collator<CharT> and a std::collate<CharT> over it
    formatting = 0x4,    // num_put driven by ios_info, with the punctuation facets
    parsing = 0x8,       // num_get driven by ios_info
    messages = 0x10,     // message_format<CharT>
    codepage = 0x20,     // std::codecvt between CharT and the locale's encoding
    boundary = 0x40,     // boundary::boundary_indexing<CharT>
    calendar = 0x10000,  // calendar_facet; no character type
    information = 0x20000,  // info; no character type
    all = 0xFFFFFFFF,
};

// A mask of character types: narrow is char in the locale's encoding, wide is
// wchar_t holding UTF-32 code points.
enum class char_facet_t : std::uint32_t { none = 0, narrow = 1, wide = 2 };

constexpr category_t operator|(category_t a, category_t b) noexcept {
    return category_t(std::uint32_t(a) | std::uint32_t(b));
}
constexpr category_t operator&(category_t a, category_t b) noexcept {
    return category_t(std::uint32_t(a) & std::uint32_t(b));
}
constexpr category_t operator~(category_t a) noexcept { return category_t(~std::uint32_t(a)); }
constexpr char_facet_t operator|(char_facet_t a, char_facet_t b) noexcept {
    return char_facet_t(std::uint32_t(a) | std::uint32_t(b));
}
constexpr char_facet_t operator&(char_facet_t a, char_facet_t b) noexcept {
    return char_facet_t(std::uint32_t(a) & std::uint32_t(b));
}
constexpr char_facet_t operator~(char_facet_t a) noexcept {
    return char_facet_t(~std::uint32_t(a));
}

// A source of facets. Options the generator passes:
//   "locale"              the locale name; empty means the system locale
//   "use_ansi_encoding"   "true" or "false"
//   "message_application" a catalog domain, once per domain, the default first
//   "message_path"        a catalog directory, once per directory
// A backend ignores option names it does not use.
class QUELM_LOCALE_DECL localization_backend {
public:
    localization_backend() = default;
    localization_backend(localization_backend const&) = default;
    localization_backend& operator=(localization_backend const&) = default;
    virtual ~localization_backend();

    // A new heap copy with every option set so far; the caller owns it.
    virtual localization_backend* clone() const = 0;
    virtual void set_option(std::string const& name, std::string const& value) = 0;
    virtual void clear_options() = 0;
    // `base` plus the facets of `category` (one bit) for `type`; a category
    // the backend does not provide, or a type other than narrow or wide for
    // a per-character category, gives `base` unchanged.
    virtual std::locale install(std::locale const& base, category_t category,
                                char_facet_t type) = 0;
};

class QUELM_LOCALE_DECL localization_backend_manager {
public:
    // No backends; no category served.
    localization_backend_manager();
    // Deep copies: every backend is cloned.
    localization_backend_manager(localization_backend_manager const& other);
    localization_backend_manager& operator=(localization_backend_manager const& other);
    // A moved-from manager may only be destroyed or assigned to.
    localization_backend_manager(localization_backend_manager&& other) noexcept;
    localization_backend_manager& operator=(localization_backend_manager&& other) noexcept;
    ~localization_backend_manager();

    // Appends `backend` under `name`; the first backend added serves every
    // category. A name already present keeps its backend and `backend` is
    // destroyed.
    void add_backend(std::string const& name, std::unique_ptr<localization_backend> backend);
    // Makes the backend `name` serve every category bit of `mask` (all 32
    // bits count); an unknown name changes nothing.
    void select(std::string const& name, category_t mask = category_t::all);
    void remove_all_backends();
    std::vector<std::string> get_all_backends() const;
    // One backend over clones of this manager's backends and its selection.
    std::unique_ptr<localization_backend> create() const;

    // A copy of the process-wide manager, which starts with "icu", "winapi"
    // and "std" in this order, "icu" serving every category.
    static localization_backend_manager global();
    // Makes the process-wide manager a copy of `other`; returns the previous one.
    static localization_backend_manager global(localization_backend_manager const& other);

    class impl;

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace quelm::locale
