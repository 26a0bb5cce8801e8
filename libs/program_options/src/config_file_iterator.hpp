#pragma once

// Reads a configuration file one option at a time: "name = value" lines,
// '#' comments, "[section]" lines prefixing the names after them.

#include <istream>
#include <set>
#include <string>

#include <quelm/exception/shared_ptr.hpp>
#include <quelm/program_options/option.hpp>

namespace quelm::program_options::detail {

// An input iterator that is either at its end or holds the option read last.
class eof_iterator {
public:
    bool at_end() const { return at_eof; }
    basic_option<char> const& operator*() const { return current; }

protected:
    bool at_eof = false;
    basic_option<char> current;
};

class common_config_file_iterator : public eof_iterator {
public:
    common_config_file_iterator() { at_eof = true; }
    // Wildcard names ("abc*") accept every longer name they begin; two
    // wildcards that would match the same names throw error.
    common_config_file_iterator(std::set<std::string> const& allowed_options,
                                bool allow_unregistered);
    virtual ~common_config_file_iterator() {}

    // Reads lines up to the next option, or to the end.
    void get();

protected:
    // The next line into `s`; false at the end.
    virtual bool read_line(std::string&) { return false; }

private:
    void add_option(char const* name);
    bool allowed_option(std::string const& name) const;

    std::set<std::string> allowed_names;
    // Wildcard names without their '*'; none is a prefix of another.
    std::set<std::string> allowed_prefixes;
    std::string section_prefix;
    bool accept_unregistered = false;
};

// Over a stream the caller owns.
template <class charT>
class basic_config_file_iterator : public common_config_file_iterator {
public:
    basic_config_file_iterator(std::basic_istream<charT>& is,
                               std::set<std::string> const& allowed_options,
                               bool allow_unregistered);

protected:
    bool read_line(std::string& s) override;

private:
    std::basic_istream<charT>* stream;
};

}  // namespace quelm::program_options::detail
