// A stand-in for a deliverable: built with hidden symbols, it carries its own
// copy of the error-code and exception header code and exports only its api.

#include <string>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/system_error.hpp>

#include "library_copy_api.hpp"

namespace {

// A category of this library only: id 0, identity by address.
class local_category final : public quelm::system::error_category {
public:
    char const* name() const noexcept override { return "local"; }
    std::string message(int value) const override { return "local " + std::to_string(value); }
};

quelm::system::error_category const& local() {
    static local_category const instance;
    return instance;
}

[[noreturn]] void throw_system_error(int value) {
    static constexpr quelm::source_location where("library_copy.cpp", "throw_system_error", 7);
    quelm::throw_wrapped(
        quelm::system::system_error(value, quelm::system::system_category(), "copy"), where);
}

quelm::system::error_code make_code(int value) {
    return quelm::system::error_code(value, quelm::system::system_category());
}

std::error_code std_code(int value) { return make_code(value); }

copy_api const api = {
    &quelm::system::system_category, &quelm::system::generic_category, &local,
    &throw_system_error, &make_code, &std_code,
};

}  // namespace

#define QUELM_PASTE2(a, b) a##b
#define QUELM_PASTE(a, b) QUELM_PASTE2(a, b)

extern "C" __attribute__((visibility("default"))) copy_api const* QUELM_PASTE(COPY_NAME, _api)() {
    return &api;
}
