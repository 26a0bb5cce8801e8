#pragma once

// Definitions of basic_text_oarchive: included by the source file that
// instantiates it for an archive type.

#include <cstring>

#include <quelm/serialization/basic_text_oarchive.hpp>

namespace quelm::archive {

template <class Archive>
void basic_text_oarchive<Archive>::init() {
    this->This()->save(QUELM_ARCHIVE_SIGNATURE());
    this->This()->save(QUELM_ARCHIVE_VERSION());
}

template <class Archive>
void basic_text_oarchive<Archive>::save_counted(char const* s, std::size_t n) {
    save(std::uint64_t(n));
    newtoken();
    this->This()->put(s, n);
}

template <class Archive>
void basic_text_oarchive<Archive>::save(char const* s) {
    save_counted(s, std::strlen(s));
}

template <class Archive>
void basic_text_oarchive<Archive>::save(std::string const& s) {
    save_counted(s.data(), s.size());
}

}  // namespace quelm::archive
