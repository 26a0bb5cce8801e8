#pragma once

// Definitions of basic_text_iarchive: included by the source file that
// instantiates it for an archive type.

#include <cstring>

#include <quelm/serialization/basic_text_iarchive.hpp>

namespace quelm::archive {

template <class Archive>
void basic_text_iarchive<Archive>::load_override(class_name_type& t) {
    Archive& ar = *this->This();
    std::uint64_t const n = ar.get_unsigned(UINT64_MAX);
    if (n > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    ar.get_separator();
    ar.get_chars(t.t, std::size_t(n));
    t.t[n] = '\0';
}

template <class Archive>
void basic_text_iarchive<Archive>::init() {
    Archive& ar = *this->This();
    char const* const signature = QUELM_ARCHIVE_SIGNATURE();
    std::size_t const length = std::strlen(signature);
    if (ar.get_unsigned(UINT64_MAX) != length)
        throw archive_exception(archive_exception::invalid_signature);
    ar.get_separator();
    char stored[64];
    ar.get_chars(stored, length);
    if (std::memcmp(stored, signature, length) != 0)
        throw archive_exception(archive_exception::invalid_signature);
    library_version_type version;
    ar.load(version);
    this->set_library_version(version);
    if (QUELM_ARCHIVE_VERSION() < version)
        throw archive_exception(archive_exception::unsupported_version);
}

template <class Archive>
void basic_text_iarchive<Archive>::load(serialization::collection_size_type& t) {
    t = serialization::collection_size_type(std::size_t(this->This()->get_count()));
}

template <class Archive>
void basic_text_iarchive<Archive>::load(std::string& s) {
    Archive& ar = *this->This();
    std::uint64_t const n = ar.get_unsigned(UINT64_MAX);
    ar.get_separator();
    ar.get_chars(s, n);
}

template <class Archive>
void basic_text_iarchive<Archive>::load(char* s, std::size_t capacity) {
    Archive& ar = *this->This();
    std::uint64_t const n = ar.get_unsigned(UINT64_MAX);
    if (capacity == 0 || n > capacity - 1)
        throw archive_exception(archive_exception::array_size_too_short);
    ar.get_separator();
    ar.get_chars(s, std::size_t(n));
    s[n] = '\0';
}

}  // namespace quelm::archive
