/*
 * Reads narrow XML archives: it instantiates the shared XML templates for char and supplies the
 * parts that depend on the character type, comparing names and converting text. Narrow text is
 * copied as it stands, and wide text is decoded from UTF-8. The impl class owns the grammar, which
 * its destructor uses to read the closing tag.
 */
#include <quelm/serialization/xml_iarchive.hpp>

#include <cstdint>
#include <string>

#include <quelm/serialization/detail/basic_xml_iarchive.ipp>
#include <quelm/serialization/detail/xml_grammar.hpp>

namespace quelm::archive {

namespace {

using grammar = xml::basic_xml_grammar<char>;

// Decodes UTF-8 into code points. An invalid sequence raises
// invalid_conversion; an incomplete one at the end of the text ends the
// conversion.
void decode_utf8(std::string const& in, std::wstring& out) {
    out.clear();
    std::size_t i = 0, n = in.size();
    auto bad = [] {
        throw iterators::dataflow_exception(iterators::dataflow_exception::invalid_conversion);
    };
    while (i < n) {
        auto const b = std::uint8_t(in[i]);
        if (b < 0x80) {
            out.push_back(wchar_t(b));
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t c, min;
        // Bytes 0x80 to 0xBF are continuations, and 0xC0 and 0xC1 could only begin overlong forms,
        // so none of them may lead.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        } else {
            bad();
        }
        for (std::size_t k = 1; k < len; ++k) {
            // Bytes that are present are still checked: E2 followed by 'x' is invalid, while a
            // lone E2 at the end stops quietly and keeps what was decoded.
            if (i + k == n) return;  // incomplete at the end
            auto const cont = std::uint8_t(in[i + k]);
            if ((cont & 0xC0) != 0x80) bad();
            // Each continuation adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
            c = (c << 6) | (cont & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 yields 0, below 0x800.
        if (c < min || !xml::is_scalar_value(c)) bad();
        out.push_back(wchar_t(c));
        i += len;
    }
}

}  // namespace

namespace detail {

template <>
struct xml_iarchive_units<char> {
    static bool same_name(std::string const& found, char const* expected) {
        return found == expected;
    }
    static void to_utf8(std::string const& in, std::string& out) { out = in; }
    static void to_wide(std::string const& in, std::wstring& out) { decode_utf8(in, out); }
    static constexpr bool buffer_errors_end_input = false;
};

}  // namespace detail

// ---------------------------------------------------------------------------
// xml_iarchive_impl

template <class Archive>
xml_iarchive_impl<Archive>::xml_iarchive_impl(std::istream& is, unsigned flags)
    : basic_text_iprimitive<std::istream>(is, (flags & no_codecvt) != 0),
      basic_xml_iarchive<Archive>(flags),
      gimpl(std::make_unique<grammar>()) {}

template <class Archive>
xml_iarchive_impl<Archive>::~xml_iarchive_impl() {
    // Runs in this body because the grammar and m_piece are destroyed right after it.
    detail::read_xml_closing_tag(this->is, m_piece, *gimpl, max_piece_size, this->get_flags());
}

template class basic_xml_iarchive<xml_iarchive>;
template class xml_iarchive_impl<xml_iarchive>;

xml_iarchive::xml_iarchive(std::istream& is, unsigned flags)
    : xml_iarchive_impl<xml_iarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

xml_iarchive::~xml_iarchive() = default;

}  // namespace quelm::archive
