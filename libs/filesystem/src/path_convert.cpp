// Conversion between narrow and wide path text through a codecvt facet.

#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include <quelm/filesystem/codecvt_error_category.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/system_error.hpp>

#include "path_locale.hpp"

namespace quelm::filesystem::detail::path_traits {

namespace {

constexpr std::size_t stack_buffer_units = 256;

// The codecvt result itself becomes the error value, read in codecvt_error_category, so a handler
// can tell partial input from invalid input.
[[noreturn]] void conversion_failed(std::codecvt_base::result r, char const* what) {
    throw system::system_error(static_cast<int>(r), codecvt_error_category(), what);
}

// One facet call (`in` from narrow, `out` from wide) over the whole range into
// a scratch buffer of `per_unit` elements per input unit plus `extra` (on the
// stack when that is small), then the converted part is appended.
template <class From, class To>
void convert_with_buffer(From const* first, From const* last, std::basic_string<To>& to,
                         path_codecvt const& cvt) {
    constexpr bool from_narrow = std::is_same_v<From, char>;
    constexpr std::size_t per_unit = from_narrow ? 3 : 4;
    constexpr std::size_t extra = from_narrow ? 0 : 4;
    auto const units = static_cast<std::size_t>(last - first);
    // Dividing first avoids the overflow it guards against: past this limit, the buffer's size in
    // bytes would not fit in size_t. Both exceptions can be caught as std::bad_alloc.
    if (units > (std::numeric_limits<std::size_t>::max() / sizeof(To) - extra) / per_unit) {
        if constexpr (from_narrow) throw std::bad_array_new_length();
        throw std::bad_alloc();
    }
    std::size_t const size = per_unit * units + extra;
    To stack[stack_buffer_units];
    std::unique_ptr<To[]> heap;
    To* buffer = stack;
    std::size_t capacity = stack_buffer_units;
    // 85 narrow characters need 255 elements and stay on the stack, while 86 need 258 and go to
    // the heap. In the other direction 63 wide units need 4 * 63 + 4 = 256 and still fit.
    if (size > stack_buffer_units) {
        heap.reset(new To[size]);
        buffer = heap.get();
        capacity = size;
    }
    // A fresh state for each call means a range must be complete in itself; a multibyte character
    // cannot be split over two calls.
    std::mbstate_t state{};
    From const* from_next = first;
    To* to_next = buffer;
    std::codecvt_base::result r;
    if constexpr (from_narrow)
        r = cvt.in(state, first, last, from_next, buffer, buffer + capacity, to_next);
    else
        r = cvt.out(state, first, last, from_next, buffer, buffer + capacity, to_next);
    // Partial and noconv count as failures too. Nothing has been appended by then, so the output
    // string keeps its old content.
    if (r != std::codecvt_base::ok)
        conversion_failed(r, from_narrow ? "quelm::filesystem::path codecvt to wstring"
                                         : "quelm::filesystem::path codecvt to string");
    to.append(buffer, to_next);
}

}  // namespace

void convert(char const* first, char const* last, std::wstring& to, path_codecvt const* cvt) {
    // An empty range returns before the shared locale is touched.
    if (first == last) return;
    if (cvt != nullptr) return convert_with_buffer(first, last, to, *cvt);
    // The named object lives until the conversion has returned, so the facet taken from it is used
    // only within its lifetime.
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
