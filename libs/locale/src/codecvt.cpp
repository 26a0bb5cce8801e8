/*
 * Builds codecvt facets and installs them in a copy of a locale: for UTF-8, for table-driven
 * single-byte encodings, and for whatever a base_converter handles. Each create function picks the
 * narrow or the wide facet and leaves the new facet to the returned locale. The facet classes here
 * supply the hooks for their generic_codecvt base: begin_call makes the state of one call, and
 * to_unicode and from_unicode take that state for each character they convert.
 */
#include <quelm/locale/conv.hpp>
#include <quelm/locale/generic_codecvt.hpp>
#include <quelm/locale/utf8_codecvt.hpp>
#include <quelm/locale/util/codecvt.hpp>

#include "simple_tables.hpp"

namespace quelm::locale::util {

namespace {

// Single-byte encodings by their tables, held inside the facet.
template <typename CharType>
class simple_codecvt : public generic_codecvt<CharType, simple_codecvt<CharType>> {
public:
    struct call_state {};

    simple_codecvt(std::string const& encoding, std::size_t refs = 0)
        : generic_codecvt<CharType, simple_codecvt<CharType>>(refs), tables_(encoding) {}

    call_state begin_call() const noexcept { return {}; }
    std::uint32_t to_unicode(call_state&, char const*& begin, char const*) const noexcept {
        // The cast keeps the index within 0 to 255. Where char is signed, the byte 0xE9 would
        // otherwise index the table at -23.
        return tables_.to_unicode[static_cast<unsigned char>(*begin++)];
    }
    std::uint32_t from_unicode(call_state&, std::uint32_t u, char* begin,
                               char const*) const noexcept {
        // A code point without a byte in this encoding gives a negative number, so the result
        // stays an int until it has been tested.
        int const b = tables_.byte_of(u);
        if (b < 0) return generic_codecvt_base::illegal;
        *begin = static_cast<char>(b);
        return 1;
    }
    int max_encoding_length() const noexcept { return 1; }

private:
    simple_tables tables_;
};

// Over a base_converter; one that is not thread-safe is cloned per call.
template <typename CharType, bool ThreadSafe>
class code_converter : public generic_codecvt<CharType, code_converter<CharType, ThreadSafe>> {
public:
    code_converter(std::unique_ptr<base_converter> cvt, std::size_t refs = 0)
        : generic_codecvt<CharType, code_converter<CharType, ThreadSafe>>(refs),
          cvt_(std::move(cvt)) {}

    struct call_state {
        // Points to the facet's own converter or to the clone in `owned`, so it must not outlive
        // either the facet or this state.
        base_converter* cvt;
        std::unique_ptr<base_converter> owned;
    };
    call_state begin_call() const {
        if constexpr (ThreadSafe) {
            return {cvt_.get(), nullptr};
        } else {
            std::unique_ptr<base_converter> copy(cvt_->clone());
            // Taken before the move empties `copy`. The clone itself stays where it is on the
            // heap, so the pointer remains valid inside the state.
            base_converter* const raw = copy.get();
            return {raw, std::move(copy)};
        }
    }
    std::uint32_t to_unicode(call_state& s, char const*& begin, char const* end) const {
        return s.cvt->to_unicode(begin, end);
    }
    std::uint32_t from_unicode(call_state& s, std::uint32_t u, char* begin,
                               char const* end) const {
        return s.cvt->from_unicode(u, begin, end);
    }
    int max_encoding_length() const { return cvt_->max_len(); }

private:
    std::unique_ptr<base_converter> cvt_;
};

// Arguments travel as const references, so a move-only converter cannot pass through here;
// create_codecvt has its own switch for that reason. A type that is neither narrow nor wide gives
// the locale back unchanged.
template <template <typename> class Facet, typename... Args>
std::locale add_facet(std::locale const& in, char_facet_t type, Args const&... args) {
    switch (type) {
        case char_facet_t::narrow:
            return std::locale(in, new Facet<char>(args...));
        case char_facet_t::wide:
            return std::locale(in, new Facet<wchar_t>(args...));
        default:
            return in;
    }
}

}  // namespace

std::locale create_utf8_codecvt(std::locale const& in, char_facet_t type) {
    return add_facet<utf8_codecvt>(in, type);
}

std::locale create_simple_codecvt(std::locale const& in, std::string const& encoding,
                                  char_facet_t type) {
    // Checked before the type is looked at, so an unknown encoding throws even when no facet would
    // be installed.
    if (!is_simple_encoding(encoding))
        throw conv::invalid_charset_error("Invalid simple encoding " + encoding);
    return add_facet<simple_codecvt>(in, type, encoding);
}

std::locale create_codecvt(std::locale const& in, std::unique_ptr<base_converter> cvt,
                           char_facet_t type) {
    if (!cvt) cvt = std::make_unique<base_converter>();
    // Asked before a move below empties `cvt`. The answer becomes a template argument, so sharing
    // or cloning is settled once for the facet, not tested in every call.
    bool const safe = cvt->is_thread_safe();
    switch (type) {
        case char_facet_t::narrow:
            if (safe) return std::locale(in, new code_converter<char, true>(std::move(cvt)));
            return std::locale(in, new code_converter<char, false>(std::move(cvt)));
        case char_facet_t::wide:
            if (safe) return std::locale(in, new code_converter<wchar_t, true>(std::move(cvt)));
            return std::locale(in, new code_converter<wchar_t, false>(std::move(cvt)));
        default:
            return in;
    }
}

}  // namespace quelm::locale::util
