#pragma once

// options_description: the options a program accepts, their help texts and
// value semantics, looked up by the parsers and printed as help.
//
//   po::options_description desc("Allowed options");
//   desc.add_options()
//       ("help,h", "produce help")
//       ("level", po::value<int>()->default_value(1), "log level");
//   std::cout << desc;

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <quelm/exception/shared_ptr.hpp>
#include <quelm/program_options/config.hpp>
#include <quelm/program_options/value_semantic.hpp>

namespace quelm::program_options {

class QUELM_PROGRAM_OPTIONS_DECL option_description {
public:
    enum name_match { match_none = 0, match_exact = 1, match_approximate = 2 };

    option_description();
    // `names`: comma-separated long names, optionally ending in ",x" for the
    // short name -x ("verbose,v"). Takes ownership of `semantic`.
    option_description(char const* names, value_semantic const* semantic);
    option_description(char const* names, value_semantic const* semantic,
                       char const* description);
    virtual ~option_description();

    // Renaming an option that descriptions already hold is allowed: they
    // find it by its new names from then on.
    option_description& set_names(char const* names);

    // How `option` matches this option's names: exactly, approximately (a
    // prefix of a long name when `approx`, or a wildcard name "abc*"), or
    // not. The case flags fold the long names and `option`, respectively
    // only the short name, with the runtime's tolower.
    name_match match(std::string const& option, bool approx, bool long_ignore_case,
                     bool short_ignore_case) const;

    // The key under which a value for `option` is stored: the first long
    // name; `option` itself for a wildcard; the short name when there are no
    // long names.
    std::string const& key(std::string const& option) const;
    // The first long name, or an empty string.
    std::string const& long_name() const;
    // The long names as (first, count); (nullptr, 0) when there are none.
    std::pair<std::string const*, std::size_t> long_names() const;
    std::string const& description() const { return m_description; }
    shared_ptr<value_semantic const> semantic() const { return m_value_semantic; }

    // "-v [ --verbose ]", "-v" or "--verbose".
    std::string format_name() const;
    // The semantic's parameter name, or empty when it takes no token.
    std::string format_parameter() const;
    // The name as a user of `prefix_style` would type it.
    std::string canonical_display_name(int prefix_style = 0) const;

private:
    friend class options_description;  // indexes the names

    std::string m_short_name;
    std::vector<std::string> m_long_names;
    std::string m_description;
    shared_ptr<value_semantic const> m_value_semantic;
    // Set once a description has indexed the names; renaming such an option
    // makes every description rebuild its index.
    bool m_indexed = false;
};

class options_description;

class QUELM_PROGRAM_OPTIONS_DECL options_description_easy_init {
public:
    explicit options_description_easy_init(options_description* owner) : owner(owner) {}

    // An option that takes no value.
    options_description_easy_init& operator()(char const* names, char const* description);
    options_description_easy_init& operator()(char const* names, value_semantic const* semantic);
    options_description_easy_init& operator()(char const* names, value_semantic const* semantic,
                                              char const* description);

private:
    options_description* owner;
};

class QUELM_PROGRAM_OPTIONS_DECL options_description {
public:
    // The default help line length, 80.
    static unsigned const m_default_line_length;

    explicit options_description(unsigned line_length = m_default_line_length,
                                 unsigned min_description_length = m_default_line_length / 2);
    explicit options_description(std::string const& caption,
                                 unsigned line_length = m_default_line_length,
                                 unsigned min_description_length = m_default_line_length / 2);
    options_description(options_description const& other);
    options_description& operator=(options_description const& other);
    ~options_description();

    void add(shared_ptr<option_description> desc);
    // Adds `desc` as a group: its options become this description's too, and
    // help prints it as a section of its own. `desc` may be this description.
    options_description& add(options_description const& desc);
    options_description_easy_init add_options() { return options_description_easy_init(this); }

    std::vector<shared_ptr<option_description>> const& options() const { return m_options; }

    // The option `name` designates, or null. An exact match beats any
    // number of approximate ones; several exact matches, or several
    // approximate ones and no exact one, throw ambiguous_option.
    option_description const* find_nothrow(std::string const& name, bool approx,
                                           bool long_ignore_case = false,
                                           bool short_ignore_case = false) const;
    // As find_nothrow; unknown_option when nothing matches.
    option_description const& find(std::string const& name, bool approx,
                                   bool long_ignore_case = false,
                                   bool short_ignore_case = false) const;

    // The width of the first help column.
    unsigned get_option_column_width() const;
    // Writes the help text; `width` 0 means get_option_column_width().
    void print(std::ostream& os, unsigned width = 0) const;

private:
    void append(shared_ptr<option_description> const& desc, bool grouped);
    void index(std::size_t i) const;  // adds option i's names
    // Rebuilds the index when an indexed option was renamed since it was
    // built (the first lookup after the rename does it, under m_index_lock).
    void refresh_index() const;

    std::string m_caption;
    unsigned m_line_length;
    unsigned m_min_description_length;
    std::vector<shared_ptr<option_description>> m_options;
    std::vector<bool> m_in_group;
    std::vector<shared_ptr<options_description>> m_groups;
    // Every short and long name -> index of its option, so that a lookup
    // walks only the options that can match instead of all of them: hashed
    // for exact names, ordered for prefixes.
    mutable std::unordered_multimap<std::string, std::size_t> m_exact_index;
    mutable std::multimap<std::string, std::size_t> m_name_index;
    // Options with a wildcard long name: they match by prefix of the name.
    mutable std::vector<std::size_t> m_wildcard_options;
    // The rename count the index reflects.
    mutable std::atomic<std::uint64_t> m_index_renames;
    mutable std::mutex m_index_lock;
};

QUELM_PROGRAM_OPTIONS_DECL std::ostream& operator<<(std::ostream& os,
                                                    options_description const& desc);

}  // namespace quelm::program_options
