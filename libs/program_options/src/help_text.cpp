#include "help_text.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/program_options/errors.hpp>
#include <quelm/program_options/options_description.hpp>

namespace quelm::program_options::detail {
namespace {

void write_spaces(std::ostream& os, unsigned n) {
    for (unsigned i = 0; i < n; ++i) os.put(' ');
}

// Paragraphs at every '\n', empty ones kept.
std::vector<std::string> split_paragraphs(std::string const& text) {
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    for (;;) {
        std::size_t const end = text.find('\n', start);
        paragraphs.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return paragraphs;
}

// Writes one paragraph starting at column `indent` (already reached), lines
// at most `line_length` long. A single tab marks the hanging indent of the
// lines after the first.
void format_paragraph(std::ostream& os, std::string paragraph, unsigned indent,
                      unsigned line_length) {
    unsigned room = line_length - indent;  // wraps when indent > line_length: no wrapping
    unsigned tab = 0;
    std::size_t const tab_at = paragraph.find('\t');
    if (tab_at != std::string::npos) {
        if (paragraph.find('\t', tab_at + 1) != std::string::npos)
            throw_wrapped(error("Only one tab per paragraph is allowed in the options description"));
        paragraph.erase(tab_at, 1);
        tab = tab_at < room ? static_cast<unsigned>(tab_at) : 0;
    }
    // No room at all (the first column takes the whole line): write the text
    // unwrapped, as when the first column is wider than the line.
    if (room == 0 || paragraph.size() < room) {
        os << paragraph;
        return;
    }
    std::size_t const end = paragraph.size();
    std::size_t begin = 0;
    bool first = true;
    for (;;) {
        if (!first && paragraph[begin] == ' ' && begin + 1 < end && paragraph[begin + 1] != ' ')
            ++begin;  // one leading blank is dropped; two or more stay
        std::size_t line_end = begin + std::min<std::size_t>(end - begin, room);
        if (paragraph[line_end - 1] != ' ' && line_end != end && paragraph[line_end] != ' ') {
            // The line would split a word: break after its last blank, unless
            // that leaves too little on the line.
            std::size_t const blank = paragraph.rfind(' ', line_end - 1);
            if (blank != std::string::npos && blank >= begin && line_end - (blank + 1) < room / 2)
                line_end = blank + 1;
        }
        os.write(paragraph.data() + begin, static_cast<std::streamsize>(line_end - begin));
        if (first) {
            indent += tab;
            room -= tab;
            first = false;
        }
        if (line_end == end) return;
        os << '\n';
        write_spaces(os, indent);
        begin = line_end;
    }
}

}  // namespace

void format_option_entry(std::ostream& os, option_description const& option,
                         unsigned first_column_width, unsigned line_length) {
    std::string const first_column =
        "  " + option.format_name() + " " + option.format_parameter();
    os << first_column;
    if (option.description().empty()) return;
    if (first_column.size() < first_column_width) {
        write_spaces(os, first_column_width - static_cast<unsigned>(first_column.size()));
    } else {
        os << '\n';
        write_spaces(os, first_column_width);
    }
    unsigned const length = line_length > 1 ? line_length - 1 : line_length;
    std::vector<std::string> const paragraphs = split_paragraphs(option.description());
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) {
            os << '\n';
            write_spaces(os, first_column_width);
        }
        format_paragraph(os, paragraphs[i], first_column_width, length);
    }
}

}  // namespace quelm::program_options::detail
