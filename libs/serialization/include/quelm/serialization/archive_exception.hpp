#pragma once

// The exceptions of the serialization libraries.
//
// archive_exception: every engine, registry and stream failure. The message
// is composed once, at construction, into a 128-character buffer inside the
// object (at most 127 characters and a NUL), so what() never allocates and a
// long detail string is cut at the buffer's end. Details e1/e2 may be null;
// how each code joins them is fixed (codes 2, 6, 12 join e1 with " - ";
// codes 8, 13 join e1 and e2 with a bare "-"; code 10 reads
// "unregistered void cast <derived><-<base>", "?" for a missing name; code 11
// reads "class version <e1>", "<unknown class>" when e1 is null).
//
// xml_archive_exception: XML syntax and tag errors. Its archive_exception
// part always carries code 1 (unknown_derived_exception); what() gives the
// XML text.
//
// iterators::dataflow_exception: character-level transcoding errors; not an
// archive_exception, caught as std::exception.
//
// Every throw site throws a copy of the exact class, never wrapped.

#include <exception>

#include <quelm/serialization/config.hpp>

namespace quelm::archive {

class QUELM_SERIALIZATION_DECL archive_exception : public virtual std::exception {
public:
    enum exception_code : int {
        uninitialized_exception = 0,
        unknown_derived_exception = 1,
        unregistered_class = 2,
        invalid_signature = 3,
        unsupported_version = 4,
        pointer_conflict = 5,
        incompatible_native_format = 6,
        array_size_too_short = 7,
        input_stream_error = 8,
        class_name_too_long = 9,
        unregistered_void_cast = 10,
        unsupported_class_version = 11,
        multiple_code_instantiation = 12,
        output_stream_error = 13,
    };
    using _exception_code = exception_code;

    explicit archive_exception(exception_code c, char const* e1 = nullptr,
                               char const* e2 = nullptr) noexcept;
    archive_exception(archive_exception const& other) noexcept;
    ~archive_exception() noexcept override;
    char const* what() const noexcept override;

    exception_code code;

protected:
    // Leaves the buffer empty for a derived class to fill; code 0.
    archive_exception() noexcept;
    // Copies `a` into the buffer from position `l` while the position is
    // below 127, terminates it and returns the new length.
    unsigned append(unsigned l, char const* a) noexcept;

private:
    char m_buffer[128];
};

class QUELM_SERIALIZATION_DECL xml_archive_exception : public virtual archive_exception {
public:
    enum exception_code : int {
        unrecognized_xml_syntax = 0,
        xml_tag_mismatch = 1,
        invalid_xml_tag_name = 2,
    };
    using _exception_code = exception_code;

    explicit xml_archive_exception(exception_code c, char const* e1 = nullptr,
                                   char const* e2 = nullptr) noexcept;
    xml_archive_exception(xml_archive_exception const& other) noexcept;
    ~xml_archive_exception() noexcept override;
};

namespace iterators {

class QUELM_SERIALIZATION_DECL dataflow_exception : public std::exception {
public:
    enum exception_code : int {
        invalid_6_bitcode = 0,
        invalid_base64_character = 1,
        invalid_xml_escape_sequence = 2,
        comparison_not_permitted = 3,
        invalid_conversion = 4,
        other_exception = 5,
    };

    explicit dataflow_exception(exception_code c) noexcept : code(c) {}
    ~dataflow_exception() noexcept override;
    char const* what() const noexcept override;

    exception_code code;
};

}  // namespace iterators
}  // namespace quelm::archive
