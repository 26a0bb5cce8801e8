#include <quelm/wserialization/xml_wiarchive.hpp>

#include <cstdint>
#include <cstring>
#include <string>

#include <quelm/serialization/detail/basic_xml_iarchive.ipp>
#include <quelm/serialization/detail/xml_grammar.hpp>

namespace quelm::archive {

namespace {

using grammar = xml::basic_xml_grammar<wchar_t>;

// The UTF-8 form of text the grammar accepted (every character at most
// U+10FFFF). A surrogate, which content may hold when the stream supplies
// one, takes its 3-byte form.
void utf8_of(std::wstring const& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (wchar_t c : in) xml::append_utf8(out, std::uint32_t(c));
}

}  // namespace

namespace detail {

template <>
struct xml_iarchive_units<wchar_t> {
    // Whether the end tag's name is the expected UTF-8 name.
    static bool same_name(std::wstring const& found, char const* expected) {
        char const* p = expected;
        char const* const end = p + std::strlen(p);
        std::size_t i = 0;
        std::uint32_t c;
        while (p != end) {
            if (!xml::next_utf8(p, end, c)) return false;
            if (i == found.size() || std::uint32_t(found[i]) != c) return false;
            ++i;
        }
        return i == found.size();
    }
    static void to_utf8(std::wstring const& in, std::string& out) { utf8_of(in, out); }
    static void to_wide(std::wstring const& in, std::wstring& out) { out = in; }
    static constexpr bool buffer_errors_end_input = true;
};

}  // namespace detail

// ---------------------------------------------------------------------------
// xml_wiarchive_impl

template <class Archive>
xml_wiarchive_impl<Archive>::xml_wiarchive_impl(std::wistream& is, unsigned flags)
    : detail::utf8_stream_locale<std::wistream>(is, (flags & no_codecvt) != 0),
      basic_text_iprimitive<std::wistream>(is, true),
      basic_xml_iarchive<Archive>(flags),
      gimpl(std::make_unique<grammar>()) {}

template <class Archive>
xml_wiarchive_impl<Archive>::~xml_wiarchive_impl() {
    detail::read_xml_closing_tag(this->is, m_piece, *gimpl, max_piece_size, this->get_flags());
}

template class basic_xml_iarchive<xml_wiarchive>;
template class xml_wiarchive_impl<xml_wiarchive>;

xml_wiarchive::xml_wiarchive(std::wistream& is, unsigned flags)
    : xml_wiarchive_impl<xml_wiarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

xml_wiarchive::~xml_wiarchive() = default;

}  // namespace quelm::archive
