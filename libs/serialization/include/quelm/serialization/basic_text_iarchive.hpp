#pragma once

// basic_text_iarchive<Archive>: the header and class names of a text input
// archive, above the engine.
//
// init() reads the header: a signature other than "serialization::archive"
// raises invalid_signature (a stored length other than 22 at once, before
// anything else is read), a library version above 20 unsupported_version
// (the version stays stored). A class name longer than 127 characters
// raises class_name_too_long before its characters are read. Objects nested
// deeper than detail::max_load_depth raise input_stream_error.

#include <quelm/serialization/config.hpp>
#include <quelm/serialization/detail/input_bounds.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL basic_text_iarchive
    : public detail::depth_bounded_iarchive<Archive> {
public:
    using detail::depth_bounded_iarchive<Archive>::load_override;
    void load_override(class_name_type& t);
    void init();

protected:
    explicit basic_text_iarchive(unsigned flags) : detail::depth_bounded_iarchive<Archive>(flags) {}
};

}  // namespace quelm::archive
