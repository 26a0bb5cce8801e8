// Invariants of `absolute` in both behaviour sets against an absolute base,
// which never asks the file system: an absolute path comes back unchanged,
// and an absolute result is a fixed point. The input is split at its first
// 0xFF byte into the path and the base, each read as path_text.hpp says.

#include <cstddef>
#include <cstdint>

#include <quelm/filesystem/operations.hpp>
#include <quelm/filesystem/path.hpp>

#include "path_text.hpp"

using quelm::filesystem::path;
using algorithms = quelm::filesystem::detail::path_algorithms;

namespace {

using path_fuzz::decode;
using path_fuzz::require;

bool is_absolute(path const& p) {
    return algorithms::find_root_name_size(p) > 0 && algorithms::find_root_directory(p).size == 1;
}

template <class Absolute>
void check(path const& p, path const& base, Absolute absolute) {
    quelm::system::error_code ec;
    path const r = absolute(p, base, &ec);
    require(!ec);
    if (is_absolute(p)) require(r.native() == p.native());
    if (is_absolute(r)) {
        path const again = absolute(r, base, &ec);
        require(!ec && again.native() == r.native());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > 256) return 0;
    std::size_t split = 0;
    while (split < size && data[split] != 0xFF) ++split;
    path const p(decode(data, split));
    path const base(decode(data + (split < size ? split + 1 : size), split < size ? size - split - 1 : 0));
    if (!is_absolute(base)) return 0;  // a relative base would ask for the current directory
    check(p, base, [](path const& a, path const& b, quelm::system::error_code* ec) {
        return quelm::filesystem::detail::absolute_v3(a, b, ec);
    });
    check(p, base, [](path const& a, path const& b, quelm::system::error_code* ec) {
        return quelm::filesystem::detail::absolute_v4(a, b, ec);
    });
    return 0;
}
