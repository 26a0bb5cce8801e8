#pragma once

// Helpers for the stream archive tests: two small classes, a stream buffer
// that takes only so many characters, a grouping locale, and the peak
// resident size.

#include <sys/resource.h>

#include <cstddef>
#include <locale>
#include <streambuf>
#include <string>

#include <quelm/serialization/serialization.hpp>

namespace archive_test {

// One member, tracked always.
struct tracked {
    int member = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& member;
    }
};

struct pair_of_ints {
    int a = 0;
    int b = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& a& b;
    }
};

// Accepts the first `room` characters written to it, then refuses.
class limited_buffer : public std::streambuf {
public:
    explicit limited_buffer(std::size_t room) : m_room(room) {}
    std::string const& text() const { return m_text; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (m_text.size() >= m_room) return traits_type::eof();
        m_text.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    std::size_t m_room;
    std::string m_text;
};

// Groups digits by three with '.' and uses ',' as the decimal point.
struct grouping_punct : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

inline std::locale grouping_locale() {
    return std::locale(std::locale::classic(), new grouping_punct);
}

// The largest resident size the process has had, in KiB.
inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace archive_test

QUELM_CLASS_TRACKING(archive_test::tracked, track_always)
