// Conversion between narrow and wide path text through a codecvt facet.

#include <limits>
#include <memory>
#include <new>

#include <quelm/filesystem/codecvt_error_category.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/system_error.hpp>

#include "path_locale.hpp"

namespace quelm::filesystem::detail::path_traits {

namespace {

constexpr std::size_t stack_buffer_units = 256;

[[noreturn]] void conversion_failed(std::codecvt_base::result r, char const* what) {
    throw system::system_error(static_cast<int>(r), codecvt_error_category(), what);
}

// One facet call over the whole range into a buffer of `units` elements
// (on the stack when that is small), then the converted part is appended.
void convert_with_buffer(char const* first, char const* last, std::wstring& to,
                         path_codecvt const& cvt) {
    auto const bytes = static_cast<std::size_t>(last - first);
    if (bytes > std::numeric_limits<std::size_t>::max() / sizeof(wchar_t) / 3)
        throw std::bad_array_new_length();
    std::size_t const units = 3 * bytes;
    wchar_t stack[stack_buffer_units];
    std::unique_ptr<wchar_t[]> heap;
    wchar_t* buffer = stack;
    std::size_t capacity = stack_buffer_units;
    if (units > stack_buffer_units) {
        heap.reset(new wchar_t[units]);
        buffer = heap.get();
        capacity = units;
    }
    std::mbstate_t state{};
    char const* from_next = first;
    wchar_t* to_next = buffer;
    std::codecvt_base::result const r =
        cvt.in(state, first, last, from_next, buffer, buffer + capacity, to_next);
    if (r != std::codecvt_base::ok) conversion_failed(r, "quelm::filesystem::path codecvt to wstring");
    to.append(buffer, to_next);
}

void convert_with_buffer(wchar_t const* first, wchar_t const* last, std::string& to,
                         path_codecvt const& cvt) {
    auto const units = static_cast<std::size_t>(last - first);
    if (units > (std::numeric_limits<std::size_t>::max() - 4) / 4) throw std::bad_alloc();
    std::size_t const bytes = 4 * units + 4;
    char stack[stack_buffer_units];
    std::unique_ptr<char[]> heap;
    char* buffer = stack;
    std::size_t capacity = stack_buffer_units;
    if (bytes > stack_buffer_units) {
        heap.reset(new char[bytes]);
        buffer = heap.get();
        capacity = bytes;
    }
    std::mbstate_t state{};
    wchar_t const* from_next = first;
    char* to_next = buffer;
    std::codecvt_base::result const r =
        cvt.out(state, first, last, from_next, buffer, buffer + capacity, to_next);
    if (r != std::codecvt_base::ok) conversion_failed(r, "quelm::filesystem::path codecvt to string");
    to.append(buffer, to_next);
}

}  // namespace

void convert(char const* first, char const* last, std::wstring& to, path_codecvt const* cvt) {
    if (first == last) return;
    if (cvt != nullptr) return convert_with_buffer(first, last, to, *cvt);
    path_locale_use const use;
    convert_with_buffer(first, last, to, use.facet());
}

void convert(wchar_t const* first, wchar_t const* last, std::string& to, path_codecvt const* cvt) {
    if (first == last) return;
    if (cvt != nullptr) return convert_with_buffer(first, last, to, *cvt);
    path_locale_use const use;
    convert_with_buffer(first, last, to, use.facet());
}

}  // namespace quelm::filesystem::detail::path_traits
