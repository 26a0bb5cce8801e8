/*
 * Merges options parsed from several sources into one map in which the first source to give a
 * value wins. store() is called for the sources in order, strongest first, and notify() after the
 * last. Between those calls m_final carries the names closed to later sources, and m_required the
 * names whose absence notify() reports. Defaults are entered with a mark, so that a later source
 * can still replace them. Maps can also be chained, and a lookup then falls through to the next
 * one.
 */
#include <quelm/program_options/variables_map.hpp>

#include <iterator>
#include <unordered_set>

#include <quelm/program_options/errors.hpp>
#include <quelm/program_options/options_description.hpp>

namespace quelm::program_options {

abstract_variables_map::abstract_variables_map() : m_next(nullptr) {}

abstract_variables_map::abstract_variables_map(abstract_variables_map const* next)
    : m_next(next) {}

// An explicit value further down the chain beats a default found here: with a default 4 here and
// an explicit 8 in the next map, the result is 8. If both are defaults, the one here is returned.
variable_value const& abstract_variables_map::operator[](std::string const& name) const {
    variable_value const& v = get(name);
    if (v.empty() && m_next) return (*m_next)[name];
    if (v.defaulted() && m_next) {
        variable_value const& w = (*m_next)[name];
        if (!w.empty() && !w.defaulted()) return w;
    }
    return v;
}

void abstract_variables_map::next(abstract_variables_map* next) { m_next = next; }

variables_map::variables_map() = default;

variables_map::variables_map(abstract_variables_map const* next) : abstract_variables_map(next) {}

void variables_map::clear() {
    // The sets go with the values: a name left in m_final would make the next store() skip it
    // although the map is empty.
    std::map<std::string, variable_value>::clear();
    m_final.clear();
    m_required.clear();
}

variable_value const& variables_map::get(std::string const& name) const {
    static variable_value const empty;
    auto const it = find(name);
    return it == end() ? empty : it->second;
}

void store(basic_parsed_options<char> const& options, variables_map& xm, bool utf8) {
    options_description const& desc = *options.description;
    // Goes through the base type because variables_map's own operator[] is a const lookup that
    // inserts nothing, while m[name] below must create the entry.
    std::map<std::string, variable_value>& m = xm;
    // Kept apart from m_final until the loop ends, so a name repeated within one source still
    // reaches parse() instead of being skipped as closed.
    std::unordered_set<std::string> new_final;

    for (auto const& opt : options.options) {
        std::string const& name = opt.name;
        if (name.empty() || opt.not_described ||
            (!xm.m_final.empty() && xm.m_final.count(name)))
            continue;
        try {
            option_description const& d = desc.find(name, false, false, false);
            variable_value& v = m[name];
            if (v.defaulted()) v = variable_value();  // an explicit value replaces the default
            value_semantic const& semantic = *d.semantic();
            semantic.parse(v.v, opt.values, utf8);
            v.m_value_semantic = d.semantic();
            // Accumulating options stay open, so later sources can add to them.
            if (!semantic.is_accumulating()) new_final.insert(name);
        } catch (error_with_option_name& e) {
            e.attach_context(name,
                             opt.source_tokens.empty() ? std::string() : opt.source_tokens.front(),
                             options.prefix_style);
            throw;
        }
    }
    if (xm.m_final.empty())
        xm.m_final.swap(new_final);
    else
        xm.m_final.insert(std::make_move_iterator(new_final.begin()),
                          std::make_move_iterator(new_final.end()));

    static std::string const no_option;
    for (auto const& d : desc.options()) {
        std::string const& key = d->key(no_option);
        if (key.empty()) continue;  // a wildcard: no default for it
        // Asks for a default first: most options have none, and then the
        // map is not searched.
        any def;
        if (d->semantic()->fill_default(def)) {
            // Leaves an existing entry alone, whether it is explicit or a default from an earlier
            // store().
            auto const [it, inserted] = m.try_emplace(key);
            if (inserted) {
                it->second = variable_value(def, true);
                it->second.m_value_semantic = d->semantic();
            }
        }
        if (d->semantic()->is_mandatory()) {
            std::string const display = d->canonical_display_name(options.prefix_style);
            // The longest display name seen is kept, so "--output" from one source is not replaced
            // by a plain "output" from another.
            std::string& held = xm.m_required[key];
            if (display.size() > held.size()) held = display;
        }
    }
}

void store(basic_parsed_options<wchar_t> const& options, variables_map& m) {
    store(options.utf8_options, m, true);
}

void notify(variables_map& m) { m.notify(); }

void variables_map::notify() {
    // Required options are checked before any value is handed out, so a missing one stops all
    // notifications. find() looks in this map alone, not along the chain.
    for (auto const& [key, display] : m_required) {
        auto const it = find(key);
        if (it == end() || it->second.empty()) throw_wrapped(required_option(display));
    }
    for (auto const& [name, value] : *this)
        if (value.m_value_semantic) value.m_value_semantic->notify_value(value.value());
}

}  // namespace quelm::program_options
