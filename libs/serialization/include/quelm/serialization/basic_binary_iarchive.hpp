#pragma once

// basic_binary_iarchive<Archive>: the header and the engine's items of a
// binary input archive.
//
// init() reads the header: a signature length other than 22 or other
// characters raise invalid_signature (the length at once, before anything
// else is read); a library version above 20 raises unsupported_version
// (the version stays stored; a missing version byte counts as 65535).
//
// Item widths follow the archive's library version L: a class version is
// 4 bytes up to L 2, 1 byte for L 3 to 5, 2 for L 6, 1 for L 7 and 4 from
// L 8 on; a collection count 4 bytes up to L 5, else 8; object ids 4, class
// ids 2, tracking 1 (any non-zero byte is tracked) at every L. A class name
// of 128 characters or more raises class_name_too_long before its
// characters are read. A collection count larger than the input raises
// input_stream_error (see detail/input_bounds.hpp), as do objects nested
// deeper than detail::max_load_depth.

#include <cstdint>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/detail/input_bounds.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL basic_binary_iarchive
    : public detail::depth_bounded_iarchive<Archive> {
public:
    using detail::depth_bounded_iarchive<Archive>::load_override;
    void load_override(class_name_type& t);

    void load(version_type& t) {
        unsigned const l = this->get_library_version();
        if (l >= 3 && l <= 5)
            t = version_type(get<std::uint8_t>());
        else if (l == 6)
            t = version_type(get<std::uint16_t>());
        else if (l == 7)
            t = version_type(get<std::uint8_t>());
        else
            t = version_type(get<std::uint32_t>());
    }
    void load(library_version_type& t) { t = library_version_type(get<std::uint16_t>()); }
    void load(object_id_type& t) { t = object_id_type(get<std::uint32_t>()); }
    void load(class_id_type& t) { t = class_id_type(get<std::int16_t>()); }
    void load(class_id_optional_type&) {}
    void load(tracking_type& t) { t = tracking_type(get<std::uint8_t>() != 0); }
    void load(serialization::collection_size_type& t);

    void init();

protected:
    explicit basic_binary_iarchive(unsigned flags)
        : detail::depth_bounded_iarchive<Archive>(flags) {}

private:
    template <class T>
    T get() {
        T t;
        this->This()->load_binary(&t, sizeof t);
        return t;
    }
};

}  // namespace quelm::archive
