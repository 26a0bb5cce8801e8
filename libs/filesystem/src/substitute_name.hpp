#pragma once

// The Win32 form of a link's substitute name (an object-manager name):
// \??\D:\x is D:\x, \??\UNC\srv\sh is \\srv\sh, \??\Volume{g}\x is
// \\?\Volume{g}\x, and a name that does not begin with `\` (a relative
// target) stays as it is. Internal to the library.

#include <string>
#include <string_view>

namespace quelm::filesystem::detail {

std::wstring substitute_name_to_path(std::wstring_view s);

}  // namespace quelm::filesystem::detail
