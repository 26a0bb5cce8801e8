#include <memory>

#include "file_object.hpp"

namespace quelm::win32::detail {

struct directory_stream {};

void destroy_directory_stream(directory_stream* stream) noexcept { delete stream; }

}  // namespace quelm::win32::detail
