/*
 * Turns command-line tokens into a list of options checked against a description. run() offers the
 * front of args to a list of style parsers in turn until one shortens it, and finish_option then
 * settles the name and fetches the values an option must have. A token that no parser takes
 * becomes an option without a name. Later passes over the result hand such tokens to options with
 * room for more values, number the rest and name them. The setters and style() must come before
 * run(), which needs a description.
 */
#include <quelm/program_options/detail/cmdline.hpp>

#include <climits>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/program_options/errors.hpp>
#include <quelm/program_options/options_description.hpp>
#include <quelm/program_options/positional_options.hpp>

namespace quelm::program_options::detail {

using namespace command_line_style;

namespace {
// Position of the tokens after "--" until positional numbering.
constexpr int after_terminator = INT_MAX;
// An lvalue of the same const type as the parser list in finish_option, so its conditional
// expression can pick either list without a copy.
std::vector<style_parser> const no_parsers;

// A list of one option, moved in (a braced list would copy it).
std::vector<option> just(option&& opt) {
    std::vector<option> result;
    result.push_back(std::move(opt));
    return result;
}
}  // namespace

cmdline::cmdline(std::vector<std::string> const& args) { init(args); }

// init() gets an empty list, so the shared state is set without copying the tokens. They are then
// moved into the member, which the parameter of the same name hides.
cmdline::cmdline(std::vector<std::string>&& args) {
    init(std::vector<std::string>());
    this->args = std::move(args);
}

// The first entry of argv is skipped. The test keeps argc 0 from forming a range whose start lies
// past its end.
cmdline::cmdline(int argc, char const* const* argv) {
    init(std::vector<std::string>());
    if (argc > 1) args.assign(argv + 1, argv + argc);
}

// With a null description run() throws; with a null positional description it leaves the
// positional tokens unnamed.
void cmdline::init(std::vector<std::string> const& tokens) {
    args = tokens;
    active_style = standard_style;
    description = nullptr;
    positional = nullptr;
    unregistered_allowed = false;
}

// Refuses a style that enables a form of option without a way to write its value or prefix. For
// example, allow_long alone throws, while allow_long with long_allow_next passes.
void cmdline::check_style(int style) const {
    bool const allow_some_long = style & (allow_long | allow_long_disguise);
    if (allow_some_long && !(style & (long_allow_adjacent | long_allow_next)))
        throw_wrapped(invalid_command_line_style(
            "quelm::program_options misconfiguration: choose one or other of "
            "'command_line_style::long_allow_next' (whitespace separated arguments) or "
            "'command_line_style::long_allow_adjacent' ('=' separated arguments) for long "
            "options."));
    // The mask keeps the short form and its two ways to pass a value. If only the form bit is
    // left, short options are on but neither way is.
    if ((style & (allow_short_form | short_allow_adjacent | short_allow_next)) == allow_short_form)
        throw_wrapped(invalid_command_line_style(
            "quelm::program_options misconfiguration: choose one or other of "
            "'command_line_style::short_allow_next' (whitespace separated arguments) or "
            "'command_line_style::short_allow_adjacent' ('=' separated arguments) for short "
            "options."));
    if ((style & (allow_short_form | allow_dash_for_short | allow_slash_for_short)) ==
        allow_short_form)
        throw_wrapped(invalid_command_line_style(
            "quelm::program_options misconfiguration: choose one or other of "
            "'command_line_style::allow_slash_for_short' (slashes) or "
            "'command_line_style::allow_dash_for_short' (dashes) for short options."));
}

// The zero is replaced before the check. As the check comes before the assignment, a refused style
// leaves the former one active.
void cmdline::style(int style) {
    if (style == 0) style = standard_style;
    check_style(style);
    active_style = style;
}

// For a mask of several bits, one set bit is enough.
bool cmdline::is_style_active(style_t style) const { return (active_style & style) != 0; }

void cmdline::allow_unregistered() { unregistered_allowed = true; }

// Only the address is kept, so the description must outlive the parsing. The same holds for the
// positional description.
void cmdline::set_options_description(options_description const& desc) { description = &desc; }

void cmdline::set_positional_options(positional_options_description const& p) { positional = &p; }

void cmdline::set_additional_parser(ext_parser p) { additional_parser = std::move(p); }

void cmdline::extra_style_parser(style_parser s) { extra_parser = std::move(s); }

// The first match wins: with both long options and dashed short ones enabled the result is
// allow_long. It only feeds error contexts and the parsed result, and does not affect how tokens
// are read.
int cmdline::get_canonical_option_prefix() const {
    if (active_style & allow_long) return allow_long;
    if (active_style & allow_long_disguise) return allow_long_disguise;
    if ((active_style & allow_short_form) && (active_style & allow_dash_for_short))
        return allow_dash_for_short;
    if ((active_style & allow_short_form) && (active_style & allow_slash_for_short))
        return allow_slash_for_short;
    return 0;
}

std::vector<option> cmdline::run() {
    // The parsers and finish_option use the description without testing it, so the test has to
    // come first.
    if (!description)
        throw_wrapped(error(
            "quelm::program_options: the command line cannot be parsed without an options "
            "description: call options() before run()"));
    using parser_member = std::vector<option> (cmdline::*)(std::vector<std::string>&);
    auto bound = [this](parser_member member) {
        return style_parser([this, member](std::vector<std::string>& tokens) {
            return (this->*member)(tokens);
        });
    };

    // Order decides, as the first parser to shorten args ends the search. Callers' parsers precede
    // the built-in ones, and the disguised long form precedes the short one, so "-level" is tried
    // as the name "level" before it can be read as "-l" with the value "evel".
    std::vector<style_parser> style_parsers;
    if (!extra_parser.empty()) style_parsers.push_back(extra_parser);
    if (!additional_parser.empty()) style_parsers.push_back(bound(&cmdline::handle_additional_parser));
    if (is_style_active(allow_long)) style_parsers.push_back(bound(&cmdline::parse_long_option));
    if (is_style_active(allow_long_disguise))
        style_parsers.push_back(bound(&cmdline::parse_disguised_long_option));
    if (is_style_active(allow_short_form) && is_style_active(allow_dash_for_short))
        style_parsers.push_back(bound(&cmdline::parse_short_option));
    if (is_style_active(allow_short_form) && is_style_active(allow_slash_for_short))
        style_parsers.push_back(bound(&cmdline::parse_dos_option));
    style_parsers.push_back(bound(&cmdline::parse_terminator));

    // Without a caller's style parser, which may look at any number of
    // tokens, only a short stretch of tokens stays in `args` (the built-in
    // parsers look at the first token only, and values are topped up as
    // needed), so that erasing the front moves little.
    constexpr std::size_t low_water = 2;
    constexpr std::size_t stretch = 8;
    deferred.clear();
    // The tail is kept in reverse, so the next token is at the back and cheap to remove. With ten
    // tokens t0 to t9, args keeps t0 to t7 and deferred holds t9, t8.
    if (extra_parser.empty() && args.size() > stretch) {
        deferred.assign(std::make_move_iterator(args.rbegin()),
                        std::make_move_iterator(args.rend() - stretch));
        args.resize(stretch);
    }
    // Runs on return and on exceptions alike, so tokens still deferred go back into args behind
    // the unparsed ones.
    struct give_back {
        cmdline* self;
        ~give_back() { self->restore_tokens(std::size_t(-1)); }
    } const restore_on_exit{this};

    std::vector<option> result;
    result.reserve(args.size() + deferred.size());
    for (;;) {
        if (args.size() < low_water) restore_tokens(stretch);
        if (args.empty()) break;
        // The terminator takes every token after it.
        if (args.front() == "--") restore_tokens(std::size_t(-1));
        bool consumed = false;
        for (auto const& parser : style_parsers) {
            // Consumption is judged by the size of args, not by the options returned: a final "--"
            // yields no option but is still used up, and must not become a positional token.
            std::size_t const before = args.size();
            std::vector<option> next = parser(args);
            if (!next.empty()) {
                // Only the last option of a group may take values from the following tokens. The
                // earlier ones get this empty list, so they cannot reach into args.
                std::vector<std::string> none;
                for (std::size_t i = 0; i + 1 < next.size(); ++i)
                    finish_option(next[i], none, style_parsers);
                finish_option(next.back(), args, style_parsers);
                result.reserve(result.size() + next.size());
                for (auto& o : next) result.push_back(std::move(o));
            }
            if (args.size() != before) {
                consumed = true;
                break;
            }
        }
        // The option gets no name, which is how the later passes recognise a positional token.
        if (!consumed) {
            option positional_token;
            positional_token.values.push_back(args.front());
            positional_token.source_tokens.push_back(args.front());
            result.push_back(std::move(positional_token));
            args.erase(args.begin());
        }
    }

    bool const approx = is_style_active(allow_prefix_match);
    bool const long_fold = is_style_active(long_case_fold);
    bool const short_fold = is_style_active(short_case_fold);

    // Options that take several tokens absorb the positional tokens that
    // follow them, up to their maximum; the list is compacted in place
    // (entries move only towards the front, past the absorbed ones).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (kept != i) result[kept] = std::move(result[i]);
        option& current = result[kept++];
        // Only a positional token right behind an option can be absorbed.
        bool const positional_follows = i + 1 < result.size() && result[i + 1].name.empty() &&
                                        result[i + 1].position != after_terminator;
        if (current.name.empty() || !positional_follows) continue;
        option_description const* d = nullptr;
        try {
            d = description->find_nothrow(current.name, approx, long_fold, short_fold);
        } catch (error_with_option_name& e) {
            e.attach_context(current.name,
                             current.source_tokens.empty() ? "" : current.source_tokens.front(),
                             get_canonical_option_prefix());
            throw;
        }
        // An unregistered option has no known token limits, so the positional tokens behind it
        // stay where they are.
        if (!d) continue;
        unsigned const min_tokens = d->semantic()->min_tokens();
        unsigned const max_tokens = d->semantic()->max_tokens();
        // This handles optional values, as finish_option fetches only the minimum. An option with
        // an implicit value has minimum 0 and maximum 1: in "--level 5" the 5 is first a
        // positional token and is absorbed here, but in "--level=5 6" there is no room and 6 stays
        // positional.
        if (min_tokens < max_tokens && current.values.size() < max_tokens) {
            std::size_t room = max_tokens - current.values.size();
            std::size_t j = i + 1;
            for (; room > 0 && j < result.size(); --room, ++j) {
                option const& next = result[j];
                if (!next.name.empty() || next.position == after_terminator) break;
                current.values.push_back(next.values.front());
                current.source_tokens.push_back(next.source_tokens.front());
            }
            // The loop's increment then lands on the first entry not absorbed. With i at 2 and
            // entries 3 and 4 taken, j is 5 and i becomes 4.
            i = j - 1;
        }
    }
    result.resize(kept);

    // Numbering waits until after absorption, so absorbed tokens use up no position. It also
    // replaces the marker on tokens that followed "--".
    int position = 0;
    for (auto& o : result)
        if (o.name.empty()) o.position = position++;

    if (positional) {
        unsigned k = 0;
        for (auto& o : result) {
            // Options that came with a name were not numbered above and are passed over. With
            // "input" for one position and "files" for the rest, positions 0, 1 and 2 become
            // input, files and files.
            if (o.position == -1) continue;
            if (k >= positional->max_total_count())
                throw_wrapped(too_many_positional_options_error());
            o.name = positional->name_for_position(k);
            ++k;
        }
    }

    for (auto& o : result) {
        // Short names keep their dash, so "-v" follows the short setting, while "io" and "level"
        // follow the long one.
        bool const long_name = o.name.size() > 2 || (o.name.size() == 2 && o.name[0] != '-');
        o.ignore_case = long_name ? long_fold : short_fold;
    }
    return result;
}

// Completes one option in place. `other_tokens` is either args itself, from which missing values
// are taken, or an empty list for an option that may take none. Positional tokens have no name and
// return unchanged.
void cmdline::finish_option(option& opt, std::vector<std::string>& other_tokens,
                            std::vector<style_parser> const& style_parsers) {
    if (opt.name.empty()) return;
    std::string original_token = opt.source_tokens.empty() ? opt.name : opt.source_tokens.front();
    try {
        option_description const* d =
            description->find_nothrow(opt.name, is_style_active(allow_prefix_match),
                                      is_style_active(long_case_fold),
                                      is_style_active(short_case_fold));
        if (!d) {
            // Returns before any value is fetched, so a token after an unknown option is parsed on
            // its own.
            if (unregistered_allowed) {
                opt.not_described = true;
                return;
            }
            throw_wrapped(unknown_option());
        }
        opt.name = d->key(opt.name);
        unsigned const min_tokens = d->semantic()->min_tokens();
        unsigned const max_tokens = d->semantic()->max_tokens();
        // Compares addresses, not contents. The deferred tokens continue args, so they count as
        // available only when args is the list in use.
        bool const all_tokens = &other_tokens == &args;
        auto const present = static_cast<unsigned>(opt.values.size() + other_tokens.size() +
                                                   (all_tokens ? deferred.size() : 0));
        if (present < min_tokens)
            throw_wrapped(invalid_command_line_syntax(invalid_syntax::required_argument_missing));
        if (!opt.values.empty() && max_tokens == 0)
            throw_wrapped(invalid_command_line_syntax(invalid_syntax::option_takes_no_argument));
        // Values already attached count towards the minimum: for a minimum of 1, "--level=3" needs
        // nothing more and "--level" needs one token.
        unsigned needed =
            min_tokens > opt.values.size() ? min_tokens - static_cast<unsigned>(opt.values.size())
                                           : 0;
        if (all_tokens) restore_tokens(needed);
        while (!other_tokens.empty() && needed > 0) {
            std::string& token = other_tokens.front();
            // A following token that is itself an option is no value. The
            // built-in parsers take only tokens that start with '-' or '/'.
            bool const may_be_option = !additional_parser.empty() || !extra_parser.empty() ||
                                       (!token.empty() && (token[0] == '-' || token[0] == '/'));
            // Parsers erase what they consume, so they get a copy. They also read the front
            // without a test, which is why the empty list is paired with no_parsers.
            std::vector<std::string> alone;
            if (may_be_option) alone.push_back(token);
            for (auto const& parser : may_be_option ? style_parsers : no_parsers) {
                if (!parser(alone).empty()) {
                    // Having the form of an option is not enough: "-5" is still taken as a value
                    // when the lookup finds nothing for it.
                    if (description->find_nothrow(token, is_style_active(allow_prefix_match),
                                                  is_style_active(long_case_fold),
                                                  is_style_active(short_case_fold))) {
                        original_token = token;
                        throw_wrapped(invalid_command_line_syntax(
                            invalid_syntax::required_argument_missing));
                    }
                    break;
                }
            }
            // Copied before the next line moves the text out.
            opt.source_tokens.push_back(token);
            opt.values.push_back(std::move(token));
            other_tokens.erase(other_tokens.begin());
            --needed;
        }
    } catch (error_with_option_name& e) {
        e.attach_context(opt.name, original_token, get_canonical_option_prefix());
        throw;
    }
}

// Tops args up to `count` tokens in their original order, or to fewer when the deferred ones run
// out. The largest std::size_t brings back all of them.
void cmdline::restore_tokens(std::size_t count) {
    while (args.size() < count && !deferred.empty()) {
        args.push_back(std::move(deferred.back()));
        deferred.pop_back();
    }
}

// Splits at the first '=': "--level=3" gives "level" and "3", and later '=' signs stay in the
// value. The length test leaves a bare "--" to parse_terminator.
std::vector<option> cmdline::parse_long_option(std::vector<std::string>& args) {
    std::string const& token = args.front();
    if (token.size() < 3 || token[0] != '-' || token[1] != '-') return {};
    option opt;
    std::size_t const equals = token.find('=');
    if (equals == std::string::npos) {
        opt.name = token.substr(2);
    } else {
        opt.name = token.substr(2, equals - 2);
        std::string value = token.substr(equals + 1);
        if (value.empty())
            throw_wrapped(invalid_command_line_syntax(invalid_syntax::empty_argument_after_equals,
                                                      opt.name, opt.name,
                                                      get_canonical_option_prefix()));
        opt.values.push_back(std::move(value));
    }
    // `token` refers into args, so it must be copied before the erase.
    opt.source_tokens.push_back(token);
    args.erase(args.begin());
    return just(std::move(opt));
}

std::vector<option> cmdline::parse_disguised_long_option(std::vector<std::string>& args) {
    std::string const& token = args.front();
    if (token.size() < 2) return {};
    bool const dash = token[0] == '-' && token[1] != '-';
    bool const slash = token[0] == '/' && is_style_active(allow_slash_for_short);
    if (!dash && !slash) return {};
    try {
        std::size_t const equals = token.find('=');
        std::string const candidate =
            token.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
        // An unknown name leaves args untouched, so the short-option parsers can still try the
        // token.
        if (!description->find_nothrow(candidate, is_style_active(allow_prefix_match),
                                       is_style_active(long_case_fold),
                                       is_style_active(short_case_fold)))
            return {};
        // Rewrites the token into the long form and lets parse_long_option split it: "-level=3"
        // becomes "--level=3", and "/level" passes through "-/level" to "--level".
        args.front().insert(0, "-");
        if (args.front()[1] == '/') args.front()[1] = '-';
        return parse_long_option(args);
    } catch (error_with_option_name& e) {
        e.attach_context(args.front(), args.front(), get_canonical_option_prefix());
        throw;
    }
}

// With bundling and switches a and b, "-abc" gives "-a", "-b" and "-c". If a takes a value or is
// unknown, the same token gives "-a" with the value "bc".
std::vector<option> cmdline::parse_short_option(std::vector<std::string>& args) {
    std::string const token = args.front();
    if (token.size() < 2 || token[0] != '-' || token[1] == '-') return {};
    std::vector<option> result;
    result.reserve(token.size() - 1);  // at most one option per letter
    std::string name = token.substr(0, 2);
    // The letters after `name` start at token[rest]; walking an index keeps a
    // long bundle linear.
    std::size_t rest = 2;
    for (;;) {
        option_description const* d = nullptr;
        try {
            d = description->find_nothrow(name, false, false, is_style_active(short_case_fold));
        } catch (error_with_option_name& e) {
            e.attach_context(name, name, get_canonical_option_prefix());
            throw;
        }
        // Requiring a remaining letter keeps the last one out of this branch, so it alone records
        // the source token and can take values from the tokens that follow.
        if (d && is_style_active(short_allow_bundling) && d->semantic()->max_tokens() == 0 &&
            rest < token.size()) {
            option bundled;
            bundled.name = name;
            result.push_back(std::move(bundled));
            name[1] = token[rest++];
            continue;
        }
        option last;
        last.name = name;
        last.source_tokens.push_back(token);
        if (rest < token.size()) last.values.push_back(token.substr(rest));
        result.push_back(std::move(last));
        args.erase(args.begin());
        return result;
    }
}

// The name is stored with a dash, so "/v5" gives "-v" with the value "5" and is looked up like its
// dashed form.
std::vector<option> cmdline::parse_dos_option(std::vector<std::string>& args) {
    std::string const token = args.front();
    if (token.size() < 2 || token[0] != '/') return {};
    option opt;
    opt.name = std::string("-") + token[1];
    if (token.size() > 2) opt.values.push_back(token.substr(2));
    opt.source_tokens.push_back(token);
    args.erase(args.begin());
    return just(std::move(opt));
}

// Takes everything after "--" at once, which is why run() brings back the deferred tokens first.
// The marked position keeps these tokens from being absorbed as values of an earlier option.
std::vector<option> cmdline::parse_terminator(std::vector<std::string>& args) {
    if (args.front() != "--") return {};
    std::vector<option> result;
    for (std::size_t i = 1; i < args.size(); ++i) {
        option opt;
        opt.position = after_terminator;
        opt.values.push_back(args[i]);
        opt.source_tokens.push_back(args[i]);
        result.push_back(std::move(opt));
    }
    args.clear();
    return result;
}

// An empty first string means the caller's parser declines the token. An empty second one means no
// value was attached, so finish_option may still fetch one from the next token.
std::vector<option> cmdline::handle_additional_parser(std::vector<std::string>& args) {
    std::pair<std::string, std::string> const r = additional_parser(args.front());
    if (r.first.empty()) return {};
    option opt;
    opt.name = r.first;
    if (!r.second.empty()) opt.values.push_back(r.second);
    args.erase(args.begin());
    return just(std::move(opt));
}

}  // namespace quelm::program_options::detail
