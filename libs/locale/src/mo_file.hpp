#pragma once

// A compiled gettext catalog (MO file) held in memory and read in place.
//
// The constructor checks the whole file: the header, both string tables,
// every string and the hash table must lie inside the bytes, and every hash
// slot must name an existing string; anything else is refused with
// std::runtime_error. Afterwards no read can leave the bytes. Words are read
// in the file's byte order, whichever the host's is.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quelm::locale::gnu_gettext {

// The 32-bit hash of the catalog format over [p, p + size).
std::uint32_t pjw_hash(unsigned char const* p, std::size_t size, std::uint32_t h = 0) noexcept;

class mo_file {
public:
    explicit mo_file(std::vector<char> data);

    std::uint64_t size() const noexcept { return count_; }
    bool native() const noexcept { return native_; }
    // False when the file has no usable hash table (none, or fewer than 3
    // slots, whose probe step would be undefined).
    bool has_hash() const noexcept { return hash_size_ != 0; }
    // True when every string is followed by a NUL inside the bytes, so that
    // its start may be handed out as a terminated text.
    bool terminated() const noexcept { return terminated_; }

    // Key and translation i (i < size()), exactly their length words long.
    std::string_view key(std::uint64_t i) const noexcept { return string_at(keys_, i); }
    std::string_view value(std::uint64_t i) const noexcept { return string_at(values_, i); }

    // The translation of (context, id) found through the hash table, or an
    // empty view with a null data() when there is none. A non-null context,
    // even an empty one, looks for the key context "\x04" id.
    std::string_view find(char const* context, char const* id) const noexcept;

private:
    std::uint32_t word(std::uint64_t offset) const noexcept;
    std::string_view string_at(std::uint64_t table, std::uint64_t i) const noexcept;
    void check_string_table(std::uint64_t table);

    std::vector<char> data_;
    bool native_ = true;
    bool terminated_ = true;
    std::uint64_t count_ = 0;
    std::uint64_t keys_ = 0;
    std::uint64_t values_ = 0;
    std::uint64_t hash_size_ = 0;
    std::uint64_t hash_offset_ = 0;
};

}  // namespace quelm::locale::gnu_gettext
