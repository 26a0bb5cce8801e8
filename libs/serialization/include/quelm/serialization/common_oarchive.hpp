#pragma once

// common_oarchive<Archive>: the base of every output archive format. It
// routes the engine's write_id calls to Archive's save_override (so a
// format writes each id type in its own way), and by default sends every
// value to detail::save, which ends in Archive's primitive save() overloads.
//
// A format derives its archive from common_oarchive<Archive> and provides
//   void save(T const&)  for every arithmetic type, std::string,
//                        std::wstring, collection_size_type and the id types
//                        (library_version_type, version_type, class_id_type,
//                        class_id_optional_type, class_id_reference_type,
//                        object_id_type, object_reference_type,
//                        tracking_type, class_name_type);
// it may overload save_override for some types (calling this base's for
// the rest).

#include <quelm/serialization/basic_oarchive.hpp>
#include <quelm/serialization/interface_archive.hpp>

namespace quelm::archive::detail {

template <class Archive>
class common_oarchive : public basic_oarchive, public interface_oarchive<Archive> {
    friend class interface_oarchive<Archive>;

public:
    void write_id(version_type t) override { this->This()->save_override(t); }
    void write_id(object_id_type t) override { this->This()->save_override(t); }
    void write_id(object_reference_type t) override { this->This()->save_override(t); }
    void write_id(class_id_type t) override { this->This()->save_override(t); }
    void write_id(class_id_optional_type t) override { this->This()->save_override(t); }
    void write_id(class_id_reference_type t) override { this->This()->save_override(t); }
    void write_id(class_name_type const& t) override { this->This()->save_override(t); }
    void write_id(tracking_type t) override { this->This()->save_override(t); }

    template <class T>
    void save_override(T const& t) {
        archive::detail::save(*this->This(), t);
    }

protected:
    explicit common_oarchive(unsigned flags = 0) : basic_oarchive(flags) {}
};

}  // namespace quelm::archive::detail
