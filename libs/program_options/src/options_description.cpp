/*
 * Keeps declared options, finds them by name and prints their help. Options come in through add,
 * directly or by the chained calls of the easy_init helper, and append puts each into the list and
 * the name index. The index holds list positions and is rebuilt lazily: set_names bumps a
 * process-wide counter when an indexed option is renamed, and refresh_index compares it with the
 * description's own count before a lookup, copy or append. Lookups draw candidates from the index
 * and let match decide; printing fixes one column width and leaves each entry's layout to
 * format_option_entry.
 */
#include <quelm/program_options/options_description.hpp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <ostream>

#include <quelm/program_options/command_line_style.hpp>

#include "help_text.hpp"

namespace quelm::program_options {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char may hold. Folding goes byte by byte.
std::string lowered(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// compare clamps the length to what text has, so a text shorter than prefix is simply unequal, and
// an empty prefix matches everything.
bool starts_with(std::string const& text, std::string const& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Renames of options some description has indexed, process-wide: a
// description whose index was built at another count rebuilds it. Renames
// are rare (set-up time), so one counter for all is enough.
std::atomic<std::uint64_t> indexed_renames{0};

}  // namespace

// option_description

option_description::option_description() = default;

option_description::option_description(char const* names, value_semantic const* semantic)
    : m_value_semantic(semantic) {
    set_names(names);
}

option_description::option_description(char const* names, value_semantic const* semantic,
                                       char const* description)
    : m_description(description), m_value_semantic(semantic) {
    set_names(names);
}

option_description::~option_description() = default;

// With two or more pieces, a last piece of one character becomes the short name, stored with its
// dash: "help,h" gives the long name "help" and the short name "-h", while "h" alone stays a long
// name. `names` must not be null.
option_description& option_description::set_names(char const* names) {
    // An option that was never indexed needs no bump; for others the new count makes the
    // descriptions holding the old names rebuild their index.
    if (m_indexed) indexed_renames.fetch_add(1, std::memory_order_acq_rel);
    m_long_names.clear();
    m_short_name.clear();
    std::string const text(names);
    // Pieces between commas; a trailing comma adds nothing.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t const comma = text.find(',', start);
        if (comma == std::string::npos) {
            m_long_names.push_back(text.substr(start));
            break;
        }
        m_long_names.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (m_long_names.size() >= 2 && m_long_names.back().size() == 1) {
        m_short_name = "-" + m_long_names.back();
        m_long_names.pop_back();
        // ",h" splits into an empty piece and "h"; dropping the empty one leaves an option with a
        // short name only.
        if (m_long_names.size() == 1 && m_long_names.front().empty()) m_long_names.clear();
    }
    return *this;
}

// Tries the long names, then the short one. The short name is compared with its dash, so `option`
// has to arrive as "-h" to hit it. An approximate result stands only until an exact one turns up.
option_description::name_match option_description::match(std::string const& option, bool approx,
                                                          bool long_ignore_case,
                                                          bool short_ignore_case) const {
    std::string const o = long_ignore_case ? lowered(option) : option;
    name_match result = match_none;
    for (auto const& name : m_long_names) {
        std::string const l = long_ignore_case ? lowered(name) : name;
        if (l.empty()) continue;
        // A name ending in '*' takes whatever begins with the text before it, even when approx is
        // false: "opt*" takes "option1", and "*" alone takes everything. The result is
        // approximate, so a full name elsewhere beats it.
        if (result == match_none && l.back() == '*' &&
            starts_with(o, l.substr(0, l.size() - 1)))
            result = match_approximate;
        if (l == o) {
            result = match_exact;
            break;
        }
        if (approx && starts_with(l, o)) result = match_approximate;
    }
    if (result != match_exact) {
        std::string const s = short_ignore_case ? lowered(m_short_name) : m_short_name;
        if (s == o) result = match_exact;
    }
    return result;
}

// For a wildcard the key is the name as given, since the pattern stands for many. The reference
// then points at the caller's argument and must not outlive it.
std::string const& option_description::key(std::string const& option) const {
    if (m_long_names.empty()) return m_short_name;
    if (m_long_names.front().find('*') != std::string::npos) return option;
    return m_long_names.front();
}

std::string const& option_description::long_name() const {
    static std::string const none;
    return m_long_names.empty() ? none : m_long_names.front();
}

// The pointer leads into the option's own list, so a later set_names or the option's destruction
// invalidates it.
std::pair<std::string const*, std::size_t> option_description::long_names() const {
    if (m_long_names.empty()) return {nullptr, 0};
    return {m_long_names.data(), m_long_names.size()};
}

// "help,h" shows as "-h [ --help ]"; long names after the first are left out.
std::string option_description::format_name() const {
    if (!m_short_name.empty()) {
        return m_long_names.empty() ? m_short_name
                                    : m_short_name + " [ --" + m_long_names.front() + " ]";
    }
    // An option without any name shows as "--".
    return "--" + long_name();
}

std::string option_description::format_parameter() const {
    if (m_value_semantic && m_value_semantic->max_tokens() != 0) return m_value_semantic->name();
    return "";
}

// prefix_style is compared for equality, not tested bit by bit, so a combination of styles falls
// through to the last line: the bare long name, or the short name with its dash.
std::string option_description::canonical_display_name(int prefix_style) const {
    if (!m_long_names.empty()) {
        if (prefix_style == command_line_style::allow_long) return "--" + m_long_names.front();
        if (prefix_style == command_line_style::allow_long_disguise)
            return "-" + m_long_names.front();
    }
    // Size 2 means a dash and one character; substr(1) strips the dash, so "-h" becomes "/h" in
    // the slash style.
    if (m_short_name.size() == 2) {
        if (prefix_style == command_line_style::allow_slash_for_short)
            return "/" + m_short_name.substr(1);
        if (prefix_style == command_line_style::allow_dash_for_short)
            return "-" + m_short_name.substr(1);
    }
    return m_long_names.empty() ? m_short_name : m_long_names.front();
}

// options_description_easy_init

options_description_easy_init& options_description_easy_init::operator()(
    char const* names, char const* description) {
    owner->add(shared_ptr<option_description>(
        new option_description(names, new untyped_value(true), description)));
    // Returning the helper itself is what lets declarations be chained, one pair of parentheses
    // after another.
    return *this;
}

options_description_easy_init& options_description_easy_init::operator()(
    char const* names, value_semantic const* semantic) {
    owner->add(shared_ptr<option_description>(new option_description(names, semantic)));
    return *this;
}

options_description_easy_init& options_description_easy_init::operator()(
    char const* names, value_semantic const* semantic, char const* description) {
    owner->add(
        shared_ptr<option_description>(new option_description(names, semantic, description)));
    return *this;
}

// options_description

unsigned const options_description::m_default_line_length = 80;

// An empty index is correct for an empty list whatever the count, so starting at the current one
// spares a rebuild.
options_description::options_description(unsigned line_length, unsigned min_description_length)
    : m_line_length(line_length),
      m_min_description_length(min_description_length),
      m_index_renames(indexed_renames.load(std::memory_order_acquire)) {}

options_description::options_description(std::string const& caption, unsigned line_length,
                                         unsigned min_description_length)
    : m_caption(caption),
      m_line_length(line_length),
      m_min_description_length(min_description_length),
      m_index_renames(indexed_renames.load(std::memory_order_acquire)) {}

options_description::options_description(options_description const& other)
    : m_caption(other.m_caption),
      m_line_length(other.m_line_length),
      m_min_description_length(other.m_min_description_length),
      m_options(other.m_options),
      m_in_group(other.m_in_group),
      m_groups(other.m_groups) {
    // The source is refreshed first so that its index and count are copied as a matching pair.
    // Positions stay valid because m_options was copied in the same order. The option objects are
    // shared, so a rename shows in both descriptions.
    other.refresh_index();
    m_name_index = other.m_name_index;
    m_exact_index = other.m_exact_index;
    m_wildcard_options = other.m_wildcard_options;
    m_index_renames.store(other.m_index_renames.load(std::memory_order_acquire),
                          std::memory_order_release);
}

options_description& options_description::operator=(options_description const& other) {
    if (this != &other) {
        // Built before the lock is taken: if copying throws, *this is unchanged, and the other
        // description's lock, which its refresh may take, is released again before this one is
        // acquired.
        options_description copy(other);
        std::lock_guard<std::mutex> guard(m_index_lock);
        m_caption = std::move(copy.m_caption);
        m_line_length = copy.m_line_length;
        m_min_description_length = copy.m_min_description_length;
        m_options = std::move(copy.m_options);
        m_in_group = std::move(copy.m_in_group);
        m_groups = std::move(copy.m_groups);
        m_name_index = std::move(copy.m_name_index);
        m_exact_index = std::move(copy.m_exact_index);
        m_wildcard_options = std::move(copy.m_wildcard_options);
        m_index_renames.store(copy.m_index_renames.load(std::memory_order_relaxed),
                              std::memory_order_release);
    }
    return *this;
}

options_description::~options_description() = default;

// Both maps receive the same pairs; find_nothrow looks up whole names in m_exact_index and walks
// prefixes in m_name_index. No lock is taken here: refresh_index calls this with the lock held.
void options_description::index(std::size_t i) const {
    option_description const& desc = *m_options[i];
    bool wildcard = false;
    for (auto const& name : desc.m_long_names) {
        if (name.empty()) continue;
        m_name_index.emplace(name, i);
        m_exact_index.emplace(name, i);
        wildcard = wildcard || name.back() == '*';
    }
    if (!desc.m_short_name.empty()) {
        m_name_index.emplace(desc.m_short_name, i);
        m_exact_index.emplace(desc.m_short_name, i);
    }
    // Entered once per option, however many of its names end in '*'.
    if (wildcard) m_wildcard_options.push_back(i);
}

// The first check keeps the usual case free of the lock. `renames` is read before the rebuild, so
// a bump that arrives meanwhile leaves the stored count behind and the next call rebuilds again.
void options_description::refresh_index() const {
    std::uint64_t const renames = indexed_renames.load(std::memory_order_acquire);
    if (m_index_renames.load(std::memory_order_acquire) == renames) return;
    std::lock_guard<std::mutex> guard(m_index_lock);
    // Another thread may have finished the same rebuild while this one waited for the lock.
    if (m_index_renames.load(std::memory_order_relaxed) == renames) return;
    m_name_index.clear();
    m_exact_index.clear();
    m_wildcard_options.clear();
    for (std::size_t i = 0; i < m_options.size(); ++i) index(i);
    // Stored last, with release order: a thread that reads this count with acquire also sees the
    // completed maps.
    m_index_renames.store(renames, std::memory_order_release);
}

// m_options and m_in_group grow together, since print reads both at the same position. The list is
// changed without the lock, so adding must not overlap with lookups from other threads.
void options_description::append(shared_ptr<option_description> const& desc, bool grouped) {
    // Has to come before the push: a rebuild after it would already cover the new option, and the
    // index call below would enter it twice.
    refresh_index();
    m_options.push_back(desc);
    m_in_group.push_back(grouped);
    if (!desc->m_indexed) desc->m_indexed = true;
    index(m_options.size() - 1);
}

void options_description::add(shared_ptr<option_description> desc) { append(desc, false); }

// The group's options also join this description's own list, so lookups need not descend into
// groups. That list already holds the options of nested groups. The copy is a snapshot: options
// added to `desc` later do not appear here.
options_description& options_description::add(options_description const& desc) {
    // Walks the group's own copy: `desc` may be this very description.
    shared_ptr<options_description> group(new options_description(desc));
    m_groups.push_back(group);
    for (auto const& option : group->m_options) append(option, true);
    return *this;
}

// Returns null only when nothing matches; an ambiguous name still throws. With approx and the
// options "help" and "helpful", "help" finds the first exactly, "helpf" finds the second, and
// "hel" throws ambiguous_option with both keys.
option_description const* options_description::find_nothrow(std::string const& name, bool approx,
                                                             bool long_ignore_case,
                                                             bool short_ignore_case) const {
    refresh_index();
    if (!long_ignore_case && !short_ignore_case) {
        // Every exact match is an option holding `name` itself, and one exact
        // match beats everything else: when the index names one option only,
        // that is the answer.
        auto [first, last] = m_exact_index.equal_range(name);
        if (first != last) {
            std::size_t const only = first->second;
            bool one = true;
            // One option may hold the same name twice, so positions are compared rather than
            // entries counted.
            for (auto it = std::next(first); it != last && one; ++it) one = it->second == only;
            if (one) return m_options[only].get();
        }
    }
    std::vector<std::size_t> candidates;
    if (long_ignore_case || short_ignore_case) {
        // Folding depends on the locale of the moment: walk every option.
        candidates.resize(m_options.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
    } else {
        auto [first, last] = m_name_index.equal_range(name);
        for (auto it = first; it != last; ++it) candidates.push_back(it->second);
        // Only options that hold `name` itself can match it exactly, and one
        // exact match beats every approximate one: look for those only when
        // there is none.
        bool const exact_seen =
            std::any_of(candidates.begin(), candidates.end(), [&](std::size_t i) {
                return m_options[i]->match(name, approx, false, false) ==
                       option_description::match_exact;
            });
        if (approx && !exact_seen) {
            // Names sharing a prefix are neighbours in the ordered map, so the walk starts at the
            // first name not below `name` and stops at the first without the prefix.
            for (auto it = m_name_index.lower_bound(name);
                 it != m_name_index.end() && starts_with(it->first, name); ++it)
                candidates.push_back(it->second);
        }
        // A wildcard can match names that share no index entry with it, so these options are
        // candidates for every name.
        candidates.insert(candidates.end(), m_wildcard_options.begin(), m_wildcard_options.end());
        // Sorting restores the order of declaration. Removing duplicates matters more: "hel"
        // reaches an option named "help,helper" twice, and counting it twice would report a false
        // ambiguity.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }

    option_description const* found = nullptr;
    bool had_exact = false;
    std::vector<std::string> exact_keys;
    std::vector<std::string> approximate_keys;
    for (std::size_t index : candidates) {
        option_description const& option = *m_options[index];
        auto const r = option.match(name, approx, long_ignore_case, short_ignore_case);
        if (r == option_description::match_exact) {
            exact_keys.push_back(option.key(name));
            found = &option;
            had_exact = true;
        } else if (r == option_description::match_approximate) {
            approximate_keys.push_back(option.key(name));
            // An approximate match that comes after an exact one must not replace it.
            if (!had_exact) found = &option;
        }
    }
    if (exact_keys.size() > 1) throw_wrapped(ambiguous_option(exact_keys));
    if (exact_keys.empty() && approximate_keys.size() > 1)
        throw_wrapped(ambiguous_option(approximate_keys));
    return found;
}

// The reference is to an option kept alive by the description's shared pointers, so it should not
// be held beyond them.
option_description const& options_description::find(std::string const& name, bool approx,
                                                     bool long_ignore_case,
                                                     bool short_ignore_case) const {
    option_description const* d = find_nothrow(name, approx, long_ignore_case, short_ignore_case);
    if (!d) throw_wrapped(unknown_option());
    return *d;
}

// Measures the same text that format_option_entry writes, so the two must change together. Without
// groups, short options give 23 + 1 = 24; with a line of 80 and 40 kept for descriptions, the cap
// is 39 and the result at most 40.
unsigned options_description::get_option_column_width() const {
    unsigned width = 23;
    for (auto const& option : m_options) {
        std::string const column = "  " + option->format_name() + " " + option->format_parameter();
        width = std::max(width, static_cast<unsigned>(column.size()));
    }
    for (auto const& group : m_groups) width = std::max(width, group->get_option_column_width());
    // Room kept for the descriptions; a negative difference wraps and caps nothing.
    width = std::min(width, m_line_length - m_min_description_length - 1);
    return width + 1;
}

// A width of 0 means compute it here. Groups receive the outer width, so that descriptions line up
// across the whole output.
void options_description::print(std::ostream& os, unsigned width) const {
    if (!m_caption.empty()) os << m_caption << ":\n";
    if (width == 0) width = get_option_column_width();
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        // Options that came with a group are printed by that group below, under its caption;
        // without the skip they would appear twice.
        if (m_in_group[i]) continue;
        detail::format_option_entry(os, *m_options[i], width, m_line_length);
        os << "\n";
    }
    for (auto const& group : m_groups) {
        os << "\n";
        group->print(os, width);
    }
}

std::ostream& operator<<(std::ostream& os, options_description const& desc) {
    desc.print(os, 0);
    return os;
}

}  // namespace quelm::program_options
