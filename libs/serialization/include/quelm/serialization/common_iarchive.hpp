#pragma once

// common_iarchive<Archive>: the base of every input archive format, the
// mirror of common_oarchive. A format provides
//   void load(T&)  for the same types as the output side's save();
//                  load(class_id_optional_type&) consumes nothing;
//                  load(class_name_type&) fills the caller's 128-byte
//                  buffer with at most 127 characters and a NUL;
//                  every load throws archive_exception on stream failure.

#include <quelm/serialization/basic_iarchive.hpp>
#include <quelm/serialization/interface_archive.hpp>

namespace quelm::archive::detail {

template <class Archive>
class common_iarchive : public basic_iarchive, public interface_iarchive<Archive> {
    friend class interface_iarchive<Archive>;

public:
    void read_id(version_type& t) override { this->This()->load_override(t); }
    void read_id(object_id_type& t) override { this->This()->load_override(t); }
    void read_id(class_id_type& t) override { this->This()->load_override(t); }
    void read_id(class_id_optional_type& t) override { this->This()->load_override(t); }
    void read_id(class_name_type& t) override { this->This()->load_override(t); }
    void read_id(tracking_type& t) override { this->This()->load_override(t); }

    template <class T>
    void load_override(T& t) {
        archive::detail::load(*this->This(), t);
    }

protected:
    explicit common_iarchive(unsigned flags = 0) : basic_iarchive(flags) {}
};

}  // namespace quelm::archive::detail
