/*
 * Builds the texts that what() returns for the archive exceptions. The archive_exception
 * constructor picks a text by code and joins optional details to it with append, all inside the
 * fixed array m_buffer, so building a message allocates nothing. xml_archive_exception runs that
 * constructor first and then overwrites the buffer with its own text. dataflow_exception keeps no
 * buffer and maps its code to a literal each time what() is called.
 */
#include <cstring>

#include <quelm/serialization/archive_exception.hpp>

namespace quelm::archive {

// Writes a at offset l and returns the new length, so calls can be nested. For example,
// "unregistered class" at 0 returns 18, " - " then returns 21, and the detail starts at index 21.
// The argument a is read at once and must not be null, hence the checks on e1 and e2 in the
// callers.
unsigned archive_exception::append(unsigned l, char const* a) noexcept {
    // The last byte is kept for the terminator: text that does not fit is cut off, and an l
    // already at the limit only gets its NUL rewritten.
    while (l < sizeof(m_buffer) - 1) {
        char c = *a++;
        if (c == '\0') break;
        m_buffer[l++] = c;
    }
    m_buffer[l] = '\0';
    return l;
}

archive_exception::archive_exception(exception_code c, char const* e1,
                                     char const* e2) noexcept
    : code(c) {
    unsigned length = 0;
    switch (c) {
    case uninitialized_exception: append(0, "uninitialized exception"); break;
    case unknown_derived_exception: append(0, "unknown derived exception"); break;
    case unregistered_class:
        length = append(0, "unregistered class");
        if (e1) append(append(length, " - "), e1);
        break;
    case invalid_signature: append(0, "invalid signature"); break;
    case unsupported_version: append(0, "unsupported version"); break;
    case pointer_conflict: append(0, "pointer conflict"); break;
    case incompatible_native_format:
        length = append(0, "incompatible native format");
        if (e1) append(append(length, " - "), e1);
        break;
    case array_size_too_short: append(0, "array size too short"); break;
    case input_stream_error:
    case output_stream_error:
        length = append(0, c == input_stream_error ? "input stream error"
                                                   : "output stream error");
        // Each detail is optional by itself: with "a" and "b" the text ends in "-a-b", and with e1
        // null the second detail follows the first text directly.
        if (e1) length = append(append(length, "-"), e1);
        if (e2) append(append(length, "-"), e2);
        break;
    case class_name_too_long: append(0, "class name too long"); break;
    case unregistered_void_cast:
        length = append(0, "unregistered void cast ");
        length = append(length, e1 ? e1 : "?");
        length = append(length, "<-");
        append(length, e2 ? e2 : "?");
        break;
    case unsupported_class_version:
        append(append(0, "class version "), e1 ? e1 : "<unknown class>");
        break;
    case multiple_code_instantiation:
        length = append(0, "code instantiated in more than one module");
        if (e1) append(append(length, " - "), e1);
        break;
    default: append(0, "programming error"); break;
    }
}

// Leaves the message empty, unlike passing uninitialized_exception to the other constructor, which
// writes a text.
archive_exception::archive_exception() noexcept : code(uninitialized_exception) {
    m_buffer[0] = '\0';
}

archive_exception::archive_exception(archive_exception const& other) noexcept
    : std::exception(other), code(other.code) {
    std::memcpy(m_buffer, other.m_buffer, sizeof(m_buffer));
}

archive_exception::~archive_exception() noexcept = default;

char const* archive_exception::what() const noexcept { return m_buffer; }

// The base is given unknown_derived_exception, so that is what the inherited code holds, whatever
// c is; c only selects the text. Each append starts at 0 and so replaces the text the base has
// just written.
xml_archive_exception::xml_archive_exception(exception_code c, char const* e1,
                                             char const* e2) noexcept
    : archive_exception(unknown_derived_exception, e1, e2) {
    switch (c) {
    case unrecognized_xml_syntax: append(0, "unrecognized XML syntax"); break;
    case xml_tag_mismatch: {
        unsigned length = append(0, "XML start/end tag mismatch");
        if (e1) append(append(length, " - "), e1);
        break;
    }
    case invalid_xml_tag_name: append(0, "Invalid XML tag name"); break;
    default: append(0, "programming error"); break;
    }
}

// The virtual base is copied by the most-derived class's copy constructor.
xml_archive_exception::xml_archive_exception(xml_archive_exception const& other) noexcept
    : std::exception(other), archive_exception(other) {}

xml_archive_exception::~xml_archive_exception() noexcept = default;

namespace iterators {

dataflow_exception::~dataflow_exception() noexcept = default;

char const* dataflow_exception::what() const noexcept {
    switch (code) {
    case invalid_6_bitcode: return "attempt to encode a value > 6 bits";
    case invalid_base64_character: return "attempt to decode a value not in base64 char set";
    case invalid_xml_escape_sequence: return "invalid xml escape_sequence";
    case comparison_not_permitted: return "cannot invoke iterator comparison now";
    case invalid_conversion: return "invalid multbyte/wide char conversion";
    default: return "unknown exception code";
    }
}

}  // namespace iterators
}  // namespace quelm::archive
