#pragma once

// basic_text_oarchive<Archive>: the token layout of a text output archive,
// above the engine. Tokens are separated by one space; every object id
// starts a new line, and a token after a binary block does too. The header
// is the signature as a counted string and the library version:
// "22 serialization::archive 20".

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <quelm/serialization/common_oarchive.hpp>
#include <quelm/serialization/config.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL basic_text_oarchive : public detail::common_oarchive<Archive> {
public:
    enum delimiter_type { none = 0, eol = 1, space = 2 };

    // Writes what goes in front of the next token (nothing before the
    // first, a newline after an object id or a binary block, else a space).
    void newtoken() {
        switch (delimiter) {
            case none:
                delimiter = space;
                break;
            case eol:
                this->This()->put('\n');
                delimiter = space;
                break;
            case space:
                this->This()->put(' ');
                break;
        }
    }
    void init();

    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    void save(T t) {
        newtoken();
        this->This()->put_arithmetic(t);
    }
    // Narrow strings counted: their length, one separator, the characters.
    void save(char const* s);
    void save(std::string const& s);

    // The engine's items as Archive's decimal tokens (class ids signed
    // 16-bit, ids and versions unsigned 32-bit); class names as counted
    // strings.
    void save(version_type t) { save(std::uint32_t(t)); }
    void save(library_version_type t) { save(std::uint16_t(t)); }
    void save(object_id_type t) {
        delimiter = eol;
        save(std::uint32_t(t));
    }
    void save(object_reference_type t) { save(std::uint32_t(t)); }
    void save(class_id_type t) { save(std::int16_t(t)); }
    void save(class_id_reference_type t) { save(std::int16_t(t)); }
    void save(class_id_optional_type) {}
    void save(class_name_type const& t) { save(static_cast<char const*>(t)); }
    void save(tracking_type t) { save(bool(t)); }
    void save(serialization::collection_size_type t) { save(std::uint64_t(std::size_t(t))); }

protected:
    explicit basic_text_oarchive(unsigned flags) : detail::common_oarchive<Archive>(flags) {}

    delimiter_type delimiter = none;

private:
    void save_counted(char const* s, std::size_t n);
};

}  // namespace quelm::archive
