// Compiles a pattern under fuzzed syntax flags. The first four bytes are the
// flags (little-endian), the rest is the pattern. Only regex_error,
// std::logic_error and std::invalid_argument may come out; a compiled program
// must be a chain of states inside its buffer, ending in match_end, whose
// jump targets lie inside it too.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <quelm/regex/detail/compile.hpp>

namespace {

using namespace quelm::re_detail;

void check_program(basic_regex_implementation<char, quelm::regex_traits<char>> const& e) {
    if (e.status != 0) return;
    auto const* begin = e.program.data();
    auto const* end = begin + e.program.size();
    auto inside = [&](void const* p) {
        auto const* b = static_cast<unsigned char const*>(p);
        return b >= begin && b < end;
    };
    re_state const* last = nullptr;
    for (re_state const* s = e.first_state; s; s = s->next.p) {
        if (!inside(s) || static_cast<int>(s->kind) < 0 ||
            static_cast<int>(s->kind) >= state_kind_count)
            std::abort();
        if (has_target(s->kind) && !inside(static_cast<re_jump const*>(s)->target.p)) std::abort();
        last = s;
    }
    if (!last || last->kind != state_kind::match_end) std::abort();
    if (std::string(e.expression, e.expression_length).size() != e.expression_length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 4 || size > 4 + 1024) return 0;
    std::uint32_t flags;
    std::memcpy(&flags, data, 4);
    char const* first = reinterpret_cast<char const*>(data + 4);
    char const* last = first + (size - 4);
    try {
        auto const e = compile_expression<char>(first, last, flags);
        check_program(*e);
    } catch (quelm::regex_error const&) {
    } catch (std::invalid_argument const&) {
    } catch (std::logic_error const&) {
    }
    return 0;
}
