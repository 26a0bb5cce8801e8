#pragma once

// A recording archive: the engine's items and the primitives in between as
// a list of (kind, value) items, with no stream. Used to check the exact
// item sequence the engine produces, to load crafted sequences (tests, the
// fuzz target) and to measure the engine alone.
//
// recording_iarchive reads a list back. Items written as references are
// read as ids; a class_id_optional item is consumed when present. Reading
// the wrong kind of item, a value out of its type's range, a collection
// count larger than the items left, or reading past the end raises
// archive_exception input_stream_error.

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <quelm/serialization/common_iarchive.hpp>
#include <quelm/serialization/common_oarchive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>

#define QUELM_RECORDING_DECL __attribute__((visibility("default")))

namespace quelm::archive {

enum class item_kind : std::uint8_t {
    version,
    object_id,
    object_reference,
    class_id,
    class_id_optional,
    class_id_reference,
    class_name,
    tracking,
    library_version,
    collection_size,
    integer,
    floating,
    string,
    wstring,
};
inline constexpr unsigned item_kind_count = 14;

QUELM_RECORDING_DECL char const* item_kind_name(item_kind kind);

struct item {
    item_kind kind;
    std::int64_t value = 0;
    double floating = 0;
    std::string text;
    std::wstring wtext;
};

// One line per item ("class_id_optional 0", "class_name \"X\"", ...), for
// comparing sequences in tests.
QUELM_RECORDING_DECL std::string render(std::vector<item> const& items);

class QUELM_RECORDING_DECL recording_oarchive
    : public detail::common_oarchive<recording_oarchive> {
public:
    explicit recording_oarchive(std::vector<item>& items, unsigned flags = 0)
        : detail::common_oarchive<recording_oarchive>(flags), m_items(items) {}
    ~recording_oarchive() override;

    void save(version_type t) { put(item_kind::version, t); }
    void save(object_id_type t) { put(item_kind::object_id, t); }
    void save(object_reference_type t) { put(item_kind::object_reference, t); }
    void save(class_id_type t) { put(item_kind::class_id, t); }
    void save(class_id_optional_type t) { put(item_kind::class_id_optional, t); }
    void save(class_id_reference_type t) { put(item_kind::class_id_reference, t); }
    void save(class_name_type const& t);
    void save(tracking_type t) { put(item_kind::tracking, bool(t)); }
    void save(library_version_type t) { put(item_kind::library_version, t); }
    void save(serialization::collection_size_type t) {
        put(item_kind::collection_size, static_cast<std::int64_t>(std::size_t(t)));
    }
    void save(std::string const& s);
    void save(std::wstring const& s);
    void save(float f) { save(double(f)); }
    void save(double f);
    void save(long double f) { save(double(f)); }
    template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
    void save(T t) {
        put(item_kind::integer, static_cast<std::int64_t>(t));
    }

private:
    void put(item_kind kind, std::int64_t value);
    std::vector<item>& m_items;
};

class QUELM_RECORDING_DECL recording_iarchive
    : public detail::common_iarchive<recording_iarchive> {
public:
    explicit recording_iarchive(std::vector<item> const& items, unsigned flags = 0)
        : detail::common_iarchive<recording_iarchive>(flags), m_items(items) {}
    ~recording_iarchive() override;

    void load(version_type& t) { t = version_type(take<std::uint32_t>(item_kind::version)); }
    void load(object_id_type& t);
    void load(class_id_type& t);
    void load(class_id_optional_type& t);
    void load(class_name_type& t);
    void load(tracking_type& t) { t = tracking_type(take<bool>(item_kind::tracking)); }
    void load(library_version_type& t) {
        t = library_version_type(take<std::uint16_t>(item_kind::library_version));
    }
    void load(serialization::collection_size_type& t);
    void load(std::string& s);
    void load(std::wstring& s);
    void load(float& f) { f = float(take_floating()); }
    void load(double& f) { f = take_floating(); }
    void load(long double& f) { f = take_floating(); }
    template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
    void load(T& t) {
        t = take<T>(item_kind::integer);
    }

    std::size_t position() const noexcept { return m_position; }

private:
    item const& next(item_kind kind, item_kind alternative);
    template <class T>
    T take(item_kind kind) {
        std::int64_t v = next(kind, kind).value;
        if (!fits<T>(v)) throw archive_exception(archive_exception::input_stream_error, "range");
        return static_cast<T>(v);
    }
    template <class T>
    static bool fits(std::int64_t v) {
        if constexpr (std::is_same_v<T, bool>) return v == 0 || v == 1;
        else if constexpr (std::is_signed_v<T>)
            return v >= std::int64_t(std::numeric_limits<T>::min()) &&
                   v <= std::int64_t(std::numeric_limits<T>::max());
        else
            return v >= 0 && std::uint64_t(v) <= std::uint64_t(std::numeric_limits<T>::max());
    }
    double take_floating();

    std::vector<item> const& m_items;
    std::size_t m_position = 0;
};

// Items from raw bytes (the fuzz target's input): each item is a kind byte
// (modulo item_kind_count); numbers follow as a signed little-endian 16-bit
// value, or 32-bit when the kind byte's top bit is set; texts as a length
// byte and that many bytes.
QUELM_RECORDING_DECL std::vector<item> items_from_bytes(std::uint8_t const* data,
                                                         std::size_t size);
// The inverse, for items whose numbers fit 32 bits and texts 255 bytes
// (wide texts are written as their low bytes; floating values as value*4).
QUELM_RECORDING_DECL std::vector<std::uint8_t> bytes_from_items(std::vector<item> const& items);

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::recording_oarchive)
QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::recording_iarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<recording_oarchive>;
extern template class archive_serializer_map<recording_iarchive>;
}  // namespace quelm::archive::detail
