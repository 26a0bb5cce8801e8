#include "mo_file.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace quelm::locale::gnu_gettext {

namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint32_t swapped_magic = 0xde120495;

[[noreturn]] void bad_format() { throw std::runtime_error("Bad mo-file format"); }

std::uint32_t swap_bytes(std::uint32_t v) noexcept {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

std::uint32_t pjw_hash(unsigned char const* p, std::size_t size, std::uint32_t h) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        h = (h << 4) + p[i];
        std::uint32_t const top = h & 0xF0000000u;
        if (top) h ^= top | (top >> 24);
    }
    return h;
}

mo_file::mo_file(std::vector<char> data) : data_(std::move(data)) {
    std::uint64_t const size = data_.size();
    if (size < 4) throw std::runtime_error("invalid 'mo' file format - the file is too short");
    std::uint32_t first;
    std::memcpy(&first, data_.data(), 4);
    if (first == magic) native_ = true;
    else if (first == swapped_magic) native_ = false;
    else throw std::runtime_error("Invalid file format - invalid magic number");
    if (size < 28) bad_format();

    count_ = word(8);
    keys_ = word(12);
    values_ = word(16);
    hash_size_ = word(20);
    hash_offset_ = word(24);

    check_string_table(keys_);
    check_string_table(values_);

    if (hash_size_ < 3) {
        hash_size_ = 0;
    } else {
        if (hash_offset_ > size || hash_size_ > (size - hash_offset_) / 4) bad_format();
        for (std::uint64_t i = 0; i < hash_size_; ++i)
            if (word(hash_offset_ + 4 * i) > count_) bad_format();
    }
}

std::uint32_t mo_file::word(std::uint64_t offset) const noexcept {
    std::uint32_t v;
    std::memcpy(&v, data_.data() + offset, 4);
    return native_ ? v : swap_bytes(v);
}

// Checks that the N entries of a string table and their strings lie inside
// the bytes; notes whether each string is followed by its NUL.
void mo_file::check_string_table(std::uint64_t table) {
    std::uint64_t const size = data_.size();
    if (table > size || count_ > (size - table) / 8) bad_format();
    for (std::uint64_t i = 0; i < count_; ++i) {
        std::uint64_t const length = word(table + 8 * i);
        std::uint64_t const offset = word(table + 8 * i + 4);
        if (length > size || offset > size - length) bad_format();
        if (offset + length == size || data_[offset + length] != '\0') terminated_ = false;
    }
}

std::string_view mo_file::string_at(std::uint64_t table, std::uint64_t i) const noexcept {
    std::uint32_t const length = word(table + 8 * i);
    std::uint32_t const offset = word(table + 8 * i + 4);
    return std::string_view(data_.data() + offset, length);
}

std::string_view mo_file::find(char const* context, char const* id) const noexcept {
    if (hash_size_ == 0) return {};
    std::size_t const id_length = std::strlen(id);
    std::size_t const context_length = context ? std::strlen(context) : 0;
    auto const* id_bytes = reinterpret_cast<unsigned char const*>(id);

    std::uint32_t h;
    if (context) {
        static constexpr unsigned char separator = 4;
        h = pjw_hash(reinterpret_cast<unsigned char const*>(context), context_length);
        h = pjw_hash(&separator, 1, h);
        h = pjw_hash(id_bytes, id_length, h);
    } else {
        h = pjw_hash(id_bytes, id_length);
    }

    auto const s = std::uint32_t(hash_size_);
    std::uint32_t const start = h % s;
    std::uint32_t const step = 1 + (h % (s - 2));
    std::uint32_t idx = start;
    do {
        std::uint32_t const slot = word(hash_offset_ + 4 * std::uint64_t(idx));
        if (slot == 0) return {};
        std::uint64_t const e = slot - 1;
        std::string_view k = key(e);
        // Only the text up to the first NUL is the key: a plural entry holds
        // the plural id behind it.
        k = k.substr(0, std::min(k.size(), k.find('\0')));
        bool match;
        if (context) {
            match = k.size() == context_length + 1 + id_length &&
                    std::memcmp(k.data(), context, context_length) == 0 &&
                    k[context_length] == '\x04' &&
                    std::memcmp(k.data() + context_length + 1, id, id_length) == 0;
        } else {
            match = k.size() == id_length && std::memcmp(k.data(), id, id_length) == 0;
        }
        if (match) return value(e);
        idx = std::uint32_t((std::uint64_t(idx) + step) % s);
    } while (idx != start);
    return {};
}

}  // namespace quelm::locale::gnu_gettext
