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

}  // namespace quelm::archive
