/*
 * Splits a command line into tokens by configurable sets of separator, quote and escape
 * characters, for narrow and wide strings alike. Both split_unix overloads go to one template,
 * which calls the splitter until it returns false and keeps the tokens that are not empty. The
 * iterator belongs to the caller and carries the position from one call to the next.
 */
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/program_options/errors.hpp>
#include <quelm/program_options/parsers.hpp>

namespace quelm::program_options {
namespace {

// Cuts tokens at separators outside quotes; quotes are dropped, escapes
// resolved. `last` records that the previous token ended at a separator, so
// one more (possibly empty) token follows.
template <class charT>
class quoted_list_splitter {
    using string = std::basic_string<charT>;
    using iterator = typename string::const_iterator;

public:
    quoted_list_splitter(string escapes, string separators, string quotes)
        : escapes(std::move(escapes)), separators(std::move(separators)), quotes(std::move(quotes)) {}

    void reset() { last = false; }

    // The next token from [next, end), advancing `next`; false at the end.
    bool operator()(iterator& next, iterator end, string& token) {
        token.clear();
        if (next == end) {
            // With ',' as separator, "a," yields "a" and then one empty token; clearing `last`
            // makes the call after that return false.
            if (!last) return false;
            last = false;
            return true;
        }
        last = false;
        bool in_quote = false;
        for (; next != end; ++next) {
            charT const c = *next;
            // Escapes are tested first, so they work inside quotes too, and a character in several
            // sets counts as an escape.
            if (is_in(escapes, c)) {
                do_escape(next, end, token);
            } else if (is_in(separators, c)) {
                if (!in_quote) {
                    // Steps past the separator, so the next call starts on the following token.
                    ++next;
                    last = true;
                    return true;
                }
                token += c;
            } else if (is_in(quotes, c)) {
                // Any quote character toggles the state, so with both kinds in the set a stretch
                // opened by one can be closed by the other.
                in_quote = !in_quote;
            } else {
                token += c;
            }
        }
        return true;  // an open quote is no error
    }

private:
    static bool is_in(string const& set, charT c) { return set.find(c) != string::npos; }

    // Leaves `next` on the escaped character; the caller's loop then steps over it.
    void do_escape(iterator& next, iterator end, string& token) {
        if (++next == end)
            throw_wrapped(escaped_list_error("cannot end with escape"), QUELM_CURRENT_LOCATION);
        charT const c = *next;
        // Tested before the sets, so an escaped 'n' is a newline even if 'n' is itself a separator
        // or quote.
        if (c == static_cast<charT>('n')) {
            token += static_cast<charT>('\n');
        } else if (is_in(quotes, c) || is_in(separators, c) || is_in(escapes, c)) {
            token += c;
        } else {
            throw_wrapped(escaped_list_error("unknown escape sequence"), QUELM_CURRENT_LOCATION);
        }
    }

    string escapes;
    string separators;
    string quotes;
    bool last = false;
};

template <class charT>
std::vector<std::basic_string<charT>> split(std::basic_string<charT> const& cmdline,
                                            std::basic_string<charT> const& separators,
                                            std::basic_string<charT> const& quotes,
                                            std::basic_string<charT> const& escapes) {
    std::vector<std::basic_string<charT>> result;
    if (cmdline.empty()) return result;
    // The constructor takes the escapes first, unlike split; all three share one type, so a swap
    // would compile unnoticed.
    quoted_list_splitter<charT> splitter(escapes, separators, quotes);
    splitter.reset();
    auto next = cmdline.cbegin();
    std::basic_string<charT> token;
    // Dropping empty tokens makes a run of separators act as one, but a quoted empty argument
    // vanishes as well.
    while (splitter(next, cmdline.cend(), token))
        if (!token.empty()) result.push_back(token);
    return result;
}

}  // namespace

std::vector<std::string> split_unix(std::string const& cmdline, std::string const& separators,
                                    std::string const& quotes, std::string const& escapes) {
    return split(cmdline, separators, quotes, escapes);
}

std::vector<std::wstring> split_unix(std::wstring const& cmdline, std::wstring const& separators,
                                     std::wstring const& quotes, std::wstring const& escapes) {
    return split(cmdline, separators, quotes, escapes);
}

}  // namespace quelm::program_options
