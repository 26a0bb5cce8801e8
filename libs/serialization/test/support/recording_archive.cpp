/*
 * Stores what the serialization engine emits as items in a caller's list, replays such a list with
 * checks, and converts lists to text or bytes. On output, the save overloads append one item each.
 * On input, the loads take their items through next, apart from the optional class id, and share
 * one position in the list. The byte conversions accept input of any length, so arbitrary bytes
 * become a list to replay.
 */
#include "recording_archive.hpp"

#include <cstring>
#include <sstream>

#include <quelm/serialization/archive_serializer_map.ipp>

namespace quelm::archive {

namespace detail {
// The definitions that match the extern template declarations in the header; the .ipp include
// supplies the member bodies they need.
template class archive_serializer_map<recording_oarchive>;
template class archive_serializer_map<recording_iarchive>;
}  // namespace detail

char const* item_kind_name(item_kind kind) {
    // Indexed by the enumerator's value, so the names must keep the order of item_kind and grow
    // with item_kind_count.
    static char const* const names[] = {
        "version",  "object_id",       "object_reference", "class_id",
        "class_id_optional", "class_id_reference", "class_name", "tracking",
        "library_version",   "collection_size",    "integer",    "floating",
        "string",            "wstring",
    };
    auto index = static_cast<unsigned>(kind);
    return index < item_kind_count ? names[index] : "?";
}

std::string render(std::vector<item> const& items) {
    std::ostringstream out;
    for (item const& i : items) {
        out << item_kind_name(i.kind) << ' ';
        switch (i.kind) {
        case item_kind::class_name:
        case item_kind::string: out << '"' << i.text << '"'; break;
        // Only the length of a wide string is printed, so two different wide strings of equal
        // length render alike.
        case item_kind::wstring: out << "L\"" << i.wtext.size() << " units\""; break;
        case item_kind::floating: out << i.floating; break;
        default: out << i.value; break;
        }
        out << '\n';
    }
    return out.str();
}

recording_oarchive::~recording_oarchive() = default;

void recording_oarchive::put(item_kind kind, std::int64_t value) {
    m_items.push_back(item{kind, value, 0, {}, {}});
}

void recording_oarchive::save(class_name_type const& t) {
    m_items.push_back(item{item_kind::class_name, 0, 0, t.t, {}});
}

void recording_oarchive::save(std::string const& s) {
    m_items.push_back(item{item_kind::string, 0, 0, s, {}});
}

void recording_oarchive::save(std::wstring const& s) {
    m_items.push_back(item{item_kind::wstring, 0, 0, {}, s});
}

void recording_oarchive::save(double f) {
    m_items.push_back(item{item_kind::floating, 0, f, {}, {}});
}

recording_iarchive::~recording_iarchive() = default;

// Returns the item at the position and moves past it if it has either kind. Both checks come
// before the step, so a refused item stays current. The reference points into the caller's list,
// which must outlive its use.
item const& recording_iarchive::next(item_kind kind, item_kind alternative) {
    if (m_position >= m_items.size())
        throw archive_exception(archive_exception::input_stream_error, "end of items");
    item const& i = m_items[m_position];
    if (i.kind != kind && i.kind != alternative)
        throw archive_exception(archive_exception::input_stream_error, "unexpected item",
                                item_kind_name(i.kind));
    ++m_position;
    return i;
}

void recording_iarchive::load(object_id_type& t) {
    std::int64_t v = next(item_kind::object_id, item_kind::object_reference).value;
    if (!fits<std::uint32_t>(v)) throw archive_exception(archive_exception::input_stream_error, "range");
    t = object_id_type(static_cast<std::uint32_t>(v));
}

void recording_iarchive::load(class_id_type& t) {
    std::int64_t v = next(item_kind::class_id, item_kind::class_id_reference).value;
    if (!fits<std::int16_t>(v)) throw archive_exception(archive_exception::input_stream_error, "range");
    t = class_id_type(static_cast<std::int16_t>(v));
}

void recording_iarchive::load(class_id_optional_type& t) {
    // When the item is absent, neither t nor the position changes, and the next load sees the same
    // item.
    if (m_position < m_items.size() && m_items[m_position].kind == item_kind::class_id_optional) {
        std::int64_t v = m_items[m_position++].value;
        if (fits<std::int16_t>(v)) t = class_id_optional_type(static_cast<std::int16_t>(v));
    }
}

void recording_iarchive::load(class_name_type& t) {
    std::string const& text = next(item_kind::class_name, item_kind::class_name).text;
    // Longer names are cut to max_length, so a buffer of max_length + 1 characters has room for
    // the terminator as well.
    std::size_t n = text.size() < class_name_type::max_length ? text.size()
                                                               : class_name_type::max_length;
    std::memcpy(t.t, text.data(), n);
    t.t[n] = '\0';
}

void recording_iarchive::load(serialization::collection_size_type& t) {
    std::int64_t v = next(item_kind::collection_size, item_kind::collection_size).value;
    // The position is already past the count here: with 3 items left, a count of 3 passes and 4
    // throws. The sign is tested first because a negative value would turn into a huge unsigned
    // one.
    if (v < 0 || std::uint64_t(v) > m_items.size() - m_position)
        throw archive_exception(archive_exception::input_stream_error, "collection size");
    t = serialization::collection_size_type(static_cast<std::size_t>(v));
}

void recording_iarchive::load(std::string& s) {
    s = next(item_kind::string, item_kind::string).text;
}

void recording_iarchive::load(std::wstring& s) {
    s = next(item_kind::wstring, item_kind::wstring).wtext;
}

double recording_iarchive::take_floating() {
    return next(item_kind::floating, item_kind::floating).floating;
}

std::vector<item> items_from_bytes(std::uint8_t const* data, std::size_t size) {
    std::vector<item> items;
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t const lead = data[i++];
        // The top bit is masked off before the modulo, since it selects the number width. For
        // example 0x8A gives 10, an integer item, with a 32-bit value.
        item it{static_cast<item_kind>((lead & 0x7F) % item_kind_count)};
        if (it.kind == item_kind::class_name || it.kind == item_kind::string ||
            it.kind == item_kind::wstring) {
            std::size_t n = i < size ? data[i++] : 0;
            // A length beyond the end of the data is cut to what is left, and a missing length
            // byte counts as 0.
            if (n > size - i) n = size - i;
            it.text.assign(reinterpret_cast<char const*>(data + i), n);
            it.wtext.assign(it.text.begin(), it.text.end());
            i += n;
        } else {
            unsigned const width = (lead & 0x80) ? 4 : 2;
            std::uint32_t raw = 0;
            // Bytes missing at the end count as zero: FE FF gives -2 in the 16-bit form, but a
            // lone FE gives 254.
            for (unsigned b = 0; b < width && i < size; ++b) raw |= std::uint32_t(data[i++]) << (8 * b);
            it.value = width == 4 ? std::int64_t(std::int32_t(raw)) : std::int64_t(std::int16_t(raw));
            // Quarters keep the fraction exact in binary: a stored 10 becomes 2.5.
            it.floating = double(it.value) / 4;
        }
        items.push_back(std::move(it));
    }
    return items;
}

std::vector<std::uint8_t> bytes_from_items(std::vector<item> const& items) {
    std::vector<std::uint8_t> bytes;
    for (item const& it : items) {
        auto const kind = static_cast<std::uint8_t>(it.kind);
        if (it.kind == item_kind::class_name || it.kind == item_kind::string ||
            it.kind == item_kind::wstring) {
            std::string text = it.text;
            if (it.kind == item_kind::wstring) text.assign(it.wtext.begin(), it.wtext.end());
            // The length has to fit its single byte, so the rest of a longer text is dropped.
            if (text.size() > 255) text.resize(255);
            bytes.push_back(kind);
            bytes.push_back(static_cast<std::uint8_t>(text.size()));
            bytes.insert(bytes.end(), text.begin(), text.end());
            continue;
        }
        // The cast truncates, so 2.5 is stored as 10 and comes back intact, while 0.3 is stored as
        // 1 and comes back as 0.25.
        std::int64_t value = it.kind == item_kind::floating ? std::int64_t(it.floating * 4) : it.value;
        // 40000 does not fit 16 signed bits, so it takes four bytes and sets the top bit of the
        // kind byte, which the kinds below 14 leave free.
        bool const wide = value < -32768 || value > 32767;
        bytes.push_back(static_cast<std::uint8_t>(kind | (wide ? 0x80 : 0)));
        auto const raw = static_cast<std::uint32_t>(value);
        for (unsigned b = 0; b < (wide ? 4u : 2u); ++b) bytes.push_back(std::uint8_t(raw >> (8 * b)));
    }
    return bytes;
}

}  // namespace quelm::archive
