#pragma once

// basic_binary_oarchive<Archive>: the header and the engine's items of a
// binary output archive. The header (written by init) is the signature's
// length (8 bytes) and text, then the library version (2 bytes); the
// primitive adds the native sizes. Items: versions and object ids 4 bytes,
// class ids 2 (signed), tracking 1, class names as strings, collection
// counts 8; an optional class id writes nothing.

#include <cstdint>

#include <quelm/serialization/common_oarchive.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL basic_binary_oarchive : public detail::common_oarchive<Archive> {
public:
    void save(version_type t) { put(std::uint32_t(t)); }
    void save(library_version_type t) { put(std::uint16_t(t)); }
    void save(object_id_type t) { put(std::uint32_t(t)); }
    void save(object_reference_type t) { put(std::uint32_t(t)); }
    void save(class_id_type t) { put(std::int16_t(t)); }
    void save(class_id_reference_type t) { put(std::int16_t(t)); }
    void save(class_id_optional_type) {}
    void save(class_name_type const& t) { this->This()->save(static_cast<char const*>(t)); }
    void save(tracking_type t) { this->This()->save(bool(t)); }
    void save(serialization::collection_size_type t) { put(std::uint64_t(std::size_t(t))); }

    void init();

protected:
    explicit basic_binary_oarchive(unsigned flags) : detail::common_oarchive<Archive>(flags) {}

private:
    template <class T>
    void put(T t) {
        this->This()->save_binary(&t, sizeof t);
    }
};

}  // namespace quelm::archive
