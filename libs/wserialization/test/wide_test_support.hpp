#pragma once

// Helpers for the wide archive tests.

#include <cstddef>
#include <streambuf>

#include <quelm/serialization/archive_exception.hpp>

namespace wide_test {

// Accepts the first `room` characters written to it, then refuses.
class limited_wide_buffer : public std::wstreambuf {
public:
    explicit limited_wide_buffer(std::size_t room) : m_room(room) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (m_used >= m_room) return traits_type::eof();
        ++m_used;
        return c;
    }

private:
    std::size_t m_room;
    std::size_t m_used = 0;
};

// The code of the archive_exception that `run` raises; -1 for none.
template <class Run>
int archive_error_of(Run&& run) {
    try {
        run();
    } catch (quelm::archive::archive_exception const& e) {
        return e.code;
    }
    return -1;
}

}  // namespace wide_test
