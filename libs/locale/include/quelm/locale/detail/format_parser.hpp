#pragma once

// format_parser: applies the options of one placeholder of a format string
// to a stream, and takes them back with restore().
//
//   format_parser p(out, &out, imbue_into_stream);
//   p.set_one_flag("num", "hex"); p.set_one_flag("w", "8");
//   out << value;
//   p.restore();
//
// Keys (exact, case-sensitive; unknown keys and values are ignored):
//   N (a number > 0)       the placeholder takes argument N
//   dt|datetime, date, time  display as date/time, value s|short m|medium l|long f|full
//   num|number             display as number, value hex, oct, sci|scientific, fix|fixed
//   cur|currency           display as currency, value iso or nat|national
//   per|percent, spell|spellout, ord|ordinal
//   left|<, right|>        adjustment
//   gmt, local, timezone|tz  the time zone ("GMT", the default, the value)
//   w|width, p|precision   the stream's width / precision (a bad number is ignored)
//   locale                 generate the value (plus ".encoding" of the stream's
//                          locale when it has no '.') for formatting and imbue it
// The "locale" key throws what generate() throws, and std::bad_cast when the
// value has no '.' and the stream's locale has no info facet.

#include <ios>
#include <locale>
#include <memory>
#include <string>

#include <quelm/locale/config.hpp>

namespace quelm::locale::detail {

class QUELM_LOCALE_DECL format_parser {
public:
    using imbue_callback = void (*)(void* user_data, std::locale const&);

    // Remembers the stream's precision, flags, ios_info and locale.
    format_parser(std::ios_base& stream, void* user_data, imbue_callback imbue);
    format_parser(format_parser const&) = delete;
    format_parser& operator=(format_parser const&) = delete;
    // Does not restore.
    ~format_parser();

    void set_one_flag(std::string const& key, std::string const& value);
    // The argument position (0-based); -1 when no positional key was given.
    int get_position() const;
    // Passes `loc` to the imbue callback.
    void imbue(std::locale const& loc);
    // Puts back the ios_info, precision and flags, sets the width to 0 and,
    // when a "locale" key changed it, imbues the remembered locale.
    void restore();

private:
    struct data;
    std::ios_base& ios_;
    std::unique_ptr<data> d_;
};

}  // namespace quelm::locale::detail
