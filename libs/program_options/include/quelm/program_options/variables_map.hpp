#pragma once

// variables_map: where parsed options end up. store() moves one source into
// the map (the first source that gives a non-accumulating option fixes its
// value), then notify() checks required options and runs the notifiers.
//
//   po::variables_map vm;
//   po::store(po::parse_command_line(argc, argv, desc), vm);
//   po::notify(vm);
//   if (vm.count("level")) use(vm["level"].as<int>());

#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <unordered_set>

#include <quelm/any.hpp>
#include <quelm/exception/shared_ptr.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/program_options/config.hpp>
#include <quelm/program_options/parsers.hpp>
#include <quelm/program_options/value_semantic.hpp>

namespace quelm::program_options {

class variables_map;

// Stores `options` into `m`; `utf8` says the value tokens are UTF-8. On an
// error the entries stored before it stay in the map.
QUELM_PROGRAM_OPTIONS_DECL void store(basic_parsed_options<char> const& options,
                                      variables_map& m, bool utf8 = false);
QUELM_PROGRAM_OPTIONS_DECL void store(basic_parsed_options<wchar_t> const& options,
                                      variables_map& m);
// Checks the required options, then gives every stored value to its
// semantic's notifier.
QUELM_PROGRAM_OPTIONS_DECL void notify(variables_map& m);

// One stored value.
class variable_value {
public:
    variable_value() = default;
    variable_value(any const& value, bool defaulted) : v(value), m_defaulted(defaulted) {}

    // The value as a T; std::bad_cast (wrapped) when it holds something else
    // or nothing.
    template <class T>
    T const& as() const {
        T const* p = any_cast<T>(&v);
        if (!p) throw_wrapped(std::bad_cast());
        return *p;
    }
    template <class T>
    T& as() {
        T* p = any_cast<T>(&v);
        if (!p) throw_wrapped(std::bad_cast());
        return *p;
    }

    bool empty() const { return v.empty(); }
    // The value came from the semantic's default.
    bool defaulted() const { return m_defaulted; }
    any const& value() const { return v; }
    any& value() { return v; }

private:
    friend QUELM_PROGRAM_OPTIONS_DECL void store(basic_parsed_options<char> const&,
                                                 variables_map&, bool);
    friend class variables_map;

    any v;
    bool m_defaulted = false;
    // What produced the value; null for values the application put in.
    shared_ptr<value_semantic const> m_value_semantic;
};

class QUELM_PROGRAM_OPTIONS_DECL abstract_variables_map {
public:
    abstract_variables_map();
    explicit abstract_variables_map(abstract_variables_map const* next);
    virtual ~abstract_variables_map() {}

    // The value for `name`, falling back to the next map when this one has
    // none, or only a default while the next has an explicit value.
    variable_value const& operator[](std::string const& name) const;
    // The next map (not owned; must outlive the lookups).
    void next(abstract_variables_map* next);

private:
    virtual variable_value const& get(std::string const& name) const = 0;

    abstract_variables_map const* m_next;
};

class QUELM_PROGRAM_OPTIONS_DECL variables_map : public abstract_variables_map,
                                                 public std::map<std::string, variable_value> {
public:
    variables_map();
    explicit variables_map(abstract_variables_map const* next);

    // The chained lookup of abstract_variables_map; never inserts.
    variable_value const& operator[](std::string const& name) const {
        return abstract_variables_map::operator[](name);
    }

    // Empties the values and forgets which names were fixed and required.
    void clear();
    void notify();

private:
    variable_value const& get(std::string const& name) const override;

    friend QUELM_PROGRAM_OPTIONS_DECL void store(basic_parsed_options<char> const&,
                                                 variables_map&, bool);

    // Names stored as non-accumulating by earlier store() calls.
    std::unordered_set<std::string> m_final;
    // Key -> display name of each mandatory option.
    std::map<std::string, std::string> m_required;
};

}  // namespace quelm::program_options
