#pragma once

// basic_text_iarchive<Archive>: the header, class names, numbers, narrow
// strings and collection counts of a text input archive, above the engine
// and Archive's primitive.
//
// init() reads the header: a signature other than "serialization::archive"
// raises invalid_signature (a stored length other than 22 at once, before
// anything else is read), a library version above 20 unsupported_version
// (the version stays stored). A class name longer than 127 characters
// raises class_name_too_long before its characters are read. Objects nested
// deeper than detail::max_load_depth raise input_stream_error.

#include <cstddef>
#include <string>
#include <type_traits>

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

    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void load(T& t) {
        this->This()->get_arithmetic(t);
    }
    // A count the input cannot hold raises input_stream_error.
    void load(serialization::collection_size_type& t);
    void load(std::string& s);
    // Loads a string into the array `s` of `capacity` characters and
    // terminates it; one that does not fit raises array_size_too_short
    // before its characters are read.
    void load(char* s, std::size_t capacity);

protected:
    explicit basic_text_iarchive(unsigned flags) : detail::depth_bounded_iarchive<Archive>(flags) {}
};

}  // namespace quelm::archive
