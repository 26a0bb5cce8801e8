// The path translator never names a path outside the root it was given and
// never crashes. The first byte picks the test:
//   even: the rest is a kernel name; escaped and joined below a directory, it
//         must translate to exactly that directory and the name's bytes;
//   odd:  the rest is wide text; whatever it is, a translation that succeeds
//         is a clean POSIX path, and its full path name stays below its root.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/path_translation.hpp>

#include "path_text.hpp"

using namespace quelm::win32;

namespace {

using path_fuzz::decode;
using path_fuzz::require;

void check_kernel_name(std::string const& name) {
    std::wstring const escaped = escape_kernel_name(name);
    std::string back;
    require(unescape_kernel_name(escaped, back) || name.find_first_of(std::string("/\0", 2)) != std::string::npos);
    if (name.find_first_of(std::string("/\0", 2)) != std::string::npos) return;
    require(back == name);
    require(escaped.find_first_of(L"/\\:") == std::wstring::npos);
    require(escape_kernel_name(back) == escaped);
    if (name.empty() || name == "." || name == "..") return;
    for (wchar_t const* root : {L"C:\\base\\", L"\\base\\", L"base\\", L"\\\\?\\C:\\base\\"}) {
        std::string posix;
        require(translate_path(root + escaped, posix) == ERROR_SUCCESS);
        std::string const want = (root[0] == L'b' ? "base/" : "/base/") + name;
        require(posix == want);
    }
}

bool has_dot_component(std::string const& posix, bool allow_leading_dot_dot) {
    std::size_t i = 0;
    bool leading = true;
    while (i <= posix.size()) {
        std::size_t j = posix.find('/', i);
        if (j == std::string::npos) j = posix.size();
        std::string const part = posix.substr(i, j - i);
        if (part == "..") {
            if (!(allow_leading_dot_dot && leading)) return true;
        } else {
            if (part == "." && posix != ".") return true;
            if (!part.empty()) leading = false;
        }
        i = j + 1;
    }
    return false;
}

void check_windows_path(std::wstring const& windows) {
    std::string posix;
    DWORD const e = translate_path(windows, posix);
    if (e == ERROR_SUCCESS) {
        require(!posix.empty());
        require(posix.find('\0') == std::string::npos);
        require(posix.find("//") == std::string::npos);
        require(!has_dot_component(posix, posix[0] != '/'));
    } else {
        require(e == ERROR_PATH_NOT_FOUND || e == ERROR_BAD_NETPATH || e == ERROR_INVALID_NAME);
    }
    std::wstring full;
    if (full_path_name(windows, L"C:\\cwd\\x", full) == ERROR_SUCCESS &&
        windows.rfind(L"\\\\?\\", 0) != 0 && windows.rfind(L"\\??\\", 0) != 0) {
        std::string full_posix;
        if (translate_path(full, full_posix) == ERROR_SUCCESS) require(full_posix[0] == '/');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0 || size > 512) return 0;
    if ((data[0] & 1) == 0)
        check_kernel_name(std::string(reinterpret_cast<char const*>(data + 1), size - 1));
    else
        check_windows_path(decode(data + 1, size - 1));
    return 0;
}
