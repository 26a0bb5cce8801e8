// Link targets survive the trip through the kernel: whatever a caller writes,
// a target that is stored is a clean POSIX form, reads back in the Windows
// form that names the same target, and that form stores the same again. Any
// substitute name, including ones other programs made, converts without
// crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/links.hpp>

#include "path_text.hpp"
#include "substitute_name.hpp"

using namespace quelm::win32;
using path_fuzz::decode;
using path_fuzz::require;
using quelm::filesystem::detail::substitute_name_to_path;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::wstring const target = decode(data, size);
    (void)substitute_name_to_path(target);

    std::string stored;
    if (translate_link_target(target, stored) != ERROR_SUCCESS) {
        require(stored.empty());
        return 0;
    }
    require(!stored.empty());
    require(stored.find('\0') == std::string::npos);
    bool const absolute = stored[0] == '/';
    if (!absolute) {
        require(stored.find("//") == std::string::npos);
        require(stored.back() != '/');
    }
    std::wstring const substitute = substitute_name_from_posix(stored);
    std::wstring const shown = substitute_name_to_path(substitute);
    if (absolute) {
        require(shown.compare(0, 3, L"C:\\") == 0);
    } else {
        require(!shown.empty() && shown[0] != L'\\' && shown == substitute);
    }
    std::string again;
    require(translate_link_target(shown, again) == ERROR_SUCCESS);
    require(again == stored);
    return 0;
}
