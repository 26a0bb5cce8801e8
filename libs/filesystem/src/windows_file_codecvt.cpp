/*
 * Converts between narrow file names and wide strings through the code page that the Windows file
 * functions use at that moment. Both directions make one system call over the whole input and hand
 * its count to finish(), which turns it into the facet's result and pointers. No shift state is
 * kept between calls, so the state argument goes unread.
 */
#include <quelm/filesystem/detail/windows_file_codecvt.hpp>
#include <quelm/win32/code_page_conversion.hpp>

namespace quelm::filesystem::detail {

namespace {

// Asked anew for each conversion, since a process can switch its file functions between ANSI and
// OEM while the facet is in use.
win32::UINT file_code_page() noexcept {
    return win32::AreFileApisANSI() ? win32::CP_ACP : win32::CP_OEMCP;
}

// The result rules of both directions: a count of 0 is an error with nothing
// consumed; otherwise all input is consumed and a terminating 0 follows the
// output when it fits.
template <class From, class To>
std::codecvt_base::result finish(std::size_t count, From const* from, From const* from_end,
                                 From const*& from_next, To* to, To* to_end, To*& to_next) {
    if (count == 0) {
        from_next = from;
        to_next = to;
        return std::codecvt_base::error;
    }
    from_next = from_end;
    to_next = to + count;
    // The calls get explicit lengths and so write no terminator themselves. With 3 characters in a
    // buffer of 3, to_next equals to_end and nothing is written past it.
    if (to_next != to_end) *to_next = To();
    return std::codecvt_base::ok;
}

}  // namespace

windows_file_codecvt::~windows_file_codecvt() = default;

std::codecvt_base::result windows_file_codecvt::do_in(std::mbstate_t&, char const* from,
                                                      char const* from_end,
                                                      char const*& from_next, wchar_t* to,
                                                      wchar_t* to_end,
                                                      wchar_t*& to_next) const {
    std::size_t const count =
        win32::MultiByteToWideChar(file_code_page(), win32::MB_PRECOMPOSED, from,
                                   static_cast<std::size_t>(from_end - from), to,
                                   static_cast<std::size_t>(to_end - to));
    return finish(count, from, from_end, from_next, to, to_end, to_next);
}

std::codecvt_base::result windows_file_codecvt::do_out(std::mbstate_t&, wchar_t const* from,
                                                       wchar_t const* from_end,
                                                       wchar_t const*& from_next, char* to,
                                                       char* to_end, char*& to_next) const {
    // Without best-fit mapping a character missing from the code page is not turned into a
    // lookalike, which could name another file.
    std::size_t const count = win32::WideCharToMultiByte(
        file_code_page(), win32::WC_NO_BEST_FIT_CHARS, from,
        static_cast<std::size_t>(from_end - from), to, static_cast<std::size_t>(to_end - to),
        nullptr, nullptr);
    return finish(count, from, from_end, from_next, to, to_end, to_next);
}

std::codecvt_base::result windows_file_codecvt::do_unshift(std::mbstate_t&, char* to, char*,
                                                           char*& to_next) const {
    to_next = to;
    return ok;
}

// 0 tells the stream library that the number of bytes per character varies.
int windows_file_codecvt::do_encoding() const noexcept { return 0; }

bool windows_file_codecvt::do_always_noconv() const noexcept { return false; }

int windows_file_codecvt::do_length(std::mbstate_t&, char const*, char const*,
                                    std::size_t) const {
    return 0;
}

int windows_file_codecvt::do_max_length() const noexcept { return 0; }

}  // namespace quelm::filesystem::detail
