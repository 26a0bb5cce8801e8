#pragma once

// Stream manipulators that choose how a locale's facets display and read
// numbers: `out << as::currency << 12.5`. Each sets the stream's display
// flags (ios_info) and leaves the currency, date and time styles as they are.

#include <ios>

#include <quelm/locale/ios_info.hpp>

namespace quelm::locale::as {

namespace detail {
inline std::ios_base& display(std::ios_base& ios, flags::display_flags_type how) {
    ios_info::get(ios).display_flags(how);
    return ios;
}
}  // namespace detail

// The stream's own formatting, as with no localisation.
inline std::ios_base& posix(std::ios_base& ios) { return detail::display(ios, flags::posix); }
inline std::ios_base& number(std::ios_base& ios) { return detail::display(ios, flags::number); }
inline std::ios_base& currency(std::ios_base& ios) { return detail::display(ios, flags::currency); }
inline std::ios_base& percent(std::ios_base& ios) { return detail::display(ios, flags::percent); }
// A number of seconds since 1970 shown as a date, a time or both.
inline std::ios_base& date(std::ios_base& ios) { return detail::display(ios, flags::date); }
inline std::ios_base& time(std::ios_base& ios) { return detail::display(ios, flags::time); }
inline std::ios_base& datetime(std::ios_base& ios) { return detail::display(ios, flags::datetime); }
// Seconds since 1970 through the stream's strftime-style pattern.
inline std::ios_base& strftime(std::ios_base& ios) { return detail::display(ios, flags::strftime); }
inline std::ios_base& spellout(std::ios_base& ios) { return detail::display(ios, flags::spellout); }
inline std::ios_base& ordinal(std::ios_base& ios) { return detail::display(ios, flags::ordinal); }

}  // namespace quelm::locale::as
