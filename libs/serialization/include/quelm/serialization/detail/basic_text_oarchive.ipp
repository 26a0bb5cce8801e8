#pragma once

// Definitions of basic_text_oarchive: included by the source file that
// instantiates it for an archive type.

#include <quelm/serialization/basic_text_oarchive.hpp>

namespace quelm::archive {

template <class Archive>
void basic_text_oarchive<Archive>::init() {
    this->This()->save(QUELM_ARCHIVE_SIGNATURE());
    this->This()->save(QUELM_ARCHIVE_VERSION());
}

}  // namespace quelm::archive
