#pragma once

// What every archive format shares with the engine: the library identity
// written into each header, the archive flags and the id types that the
// engine hands to a format's read_id / write_id.
//
// Each id type is a distinct small value type, so that a format can give
// each its own representation (overloads), and so that none converts into
// another by accident. On input, items written as object_reference_type and
// class_id_reference_type are read back as object_id_type and class_id_type.

#include <cstdint>

#include <quelm/serialization/config.hpp>

namespace quelm::archive {

#define QUELM_ARCHIVE_STRONG_ID(name, rep)                                         \
    class name {                                                                   \
    public:                                                                        \
        using base_type = rep;                                                     \
        constexpr name() noexcept : t(0) {}                                        \
        constexpr explicit name(rep value) noexcept : t(value) {}                  \
        constexpr operator rep() const noexcept { return t; }                      \
        rep& value() noexcept { return t; }                                        \
        friend constexpr bool operator==(name l, name r) noexcept { return l.t == r.t; } \
        friend constexpr bool operator<(name l, name r) noexcept { return l.t < r.t; }   \
                                                                                   \
    private:                                                                       \
        rep t;                                                                     \
    }

// Version of the archive library that wrote an archive.
QUELM_ARCHIVE_STRONG_ID(library_version_type, std::uint16_t);
// A class's version as stored in the archive.
QUELM_ARCHIVE_STRONG_ID(version_type, std::uint32_t);
// A class's number within one archive; -1 stands for a null pointer.
QUELM_ARCHIVE_STRONG_ID(class_id_type, std::int16_t);
// A class id that only some formats store (before the class info of a
// class first met as an object). Reading it consumes nothing in every
// stream format.
QUELM_ARCHIVE_STRONG_ID(class_id_optional_type, std::int16_t);
// A class id naming a class already described in the archive.
QUELM_ARCHIVE_STRONG_ID(class_id_reference_type, std::int16_t);
// A tracked object's number within one archive.
QUELM_ARCHIVE_STRONG_ID(object_id_type, std::uint32_t);
// An object id naming an object already stored.
QUELM_ARCHIVE_STRONG_ID(object_reference_type, std::uint32_t);
// Whether objects of a class are tracked.
QUELM_ARCHIVE_STRONG_ID(tracking_type, bool);

#undef QUELM_ARCHIVE_STRONG_ID

// A class's external key: on output the key (at most 127 characters); on
// input the caller's 128-byte buffer, which read_id fills with at most 127
// characters and a NUL.
struct class_name_type {
    static constexpr unsigned max_length = 127;
    char* t;
    explicit class_name_type(char const* key) noexcept : t(const_cast<char*>(key)) {}
    explicit class_name_type(char* buffer) noexcept : t(buffer) {}
    operator char const*() const noexcept { return t; }
    operator char*() noexcept { return t; }
};

// Archive flags, kept unchanged for an archive's life. The engine reads no
// bit itself: it hands the whole word to the serializers' tracking_level.
enum archive_flags : unsigned {
    no_header = 1,           // neither write nor read the header
    no_codecvt = 2,          // leave the stream's locale alone
    no_xml_tag_checking = 4  // XML readers skip end-tag name checks
};

// "serialization::archive"
QUELM_SERIALIZATION_DECL char const* QUELM_ARCHIVE_SIGNATURE();
// 20: the version written by every output archive.
QUELM_SERIALIZATION_DECL library_version_type QUELM_ARCHIVE_VERSION();

}  // namespace quelm::archive
