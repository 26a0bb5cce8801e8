#include <stdexcept>
#include <string>

#include <quelm/locale/util/encoding.hpp>
#include <quelm/locale/util/locale_data.hpp>

namespace quelm::locale::util {

namespace {

bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) noexcept { return is_upper(c) || is_lower(c); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
char to_lower(char c) noexcept { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) noexcept { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

void lower_in_place(std::string& s) noexcept {
    for (char& c : s) c = to_lower(c);
}
void upper_in_place(std::string& s) noexcept {
    for (char& c : s) c = to_upper(c);
}

// A variant names catalog directories ("de_DE@euro"): it may not step out of
// or into another directory.
bool is_safe_variant(std::string const& text) noexcept {
    return text.find_first_of("/\\") == std::string::npos &&
           text.find("..") == std::string::npos;
}

}  // namespace

locale_data::locale_data() : language_("C"), encoding_("US-ASCII"), utf8_(false) {}

locale_data::locale_data(std::string const& name) : locale_data() {
    if (!parse(name)) throw std::invalid_argument("Failed to parse locale name: " + name);
}

void locale_data::reset() {
    language_ = "C";
    script_.clear();
    country_.clear();
    encoding_ = "US-ASCII";
    variant_.clear();
    utf8_ = false;
}

locale_data& locale_data::encoding(std::string enc, bool uppercase) {
    if (uppercase) upper_in_place(enc);
    utf8_ = normalize_encoding(enc) == "utf8";
    encoding_ = std::move(enc);
    return *this;
}

bool locale_data::parse(std::string const& name) {
    reset();
    return parse_from_lang(name);
}

bool locale_data::parse_from_lang(std::string const& input) {
    std::size_t const end = input.find_first_of("-_@.");
    std::string tmp = input.substr(0, end);
    if (tmp.empty()) return false;
    for (char c : tmp)
        if (!is_letter(c)) return false;
    lower_in_place(tmp);
    if (tmp != "c" && tmp != "posix") language_ = std::move(tmp);
    if (end == std::string::npos) return true;
    std::string const rest = input.substr(end + 1);
    switch (input[end]) {
        case '-':
        case '_': return parse_from_script(rest);
        case '.': return parse_from_encoding(rest);
        default: return parse_from_variant(rest);  // '@'
    }
}

bool locale_data::parse_from_script(std::string const& input) {
    std::size_t const end = input.find_first_of("-_@.");
    std::string tmp = input.substr(0, end);
    if (tmp.size() != 4 || !is_letter(tmp[0]) || !is_letter(tmp[1]) || !is_letter(tmp[2]) ||
        !is_letter(tmp[3]))
        return parse_from_country(input);
    tmp[0] = to_upper(tmp[0]);
    for (std::size_t i = 1; i < 4; ++i) tmp[i] = to_lower(tmp[i]);
    script_ = std::move(tmp);
    if (end == std::string::npos) return true;
    std::string const rest = input.substr(end + 1);
    switch (input[end]) {
        case '-':
        case '_': return parse_from_country(rest);
        case '.': return parse_from_encoding(rest);
        default: return parse_from_variant(rest);
    }
}

bool locale_data::parse_from_country(std::string const& input) {
    if (language_ == "C") return false;
    std::size_t const end = input.find_first_of("@.");
    std::string tmp = input.substr(0, end);
    if (tmp.empty()) return false;
    upper_in_place(tmp);
    bool all_upper = true;
    for (char c : tmp) all_upper = all_upper && is_upper(c);
    bool const three_digits =
        tmp.size() == 3 && is_digit(tmp[0]) && is_digit(tmp[1]) && is_digit(tmp[2]);
    if (all_upper || three_digits) {
        country_ = std::move(tmp);
    } else if (language_ == "en" && tmp == "US_POSIX") {
        language_ = "C";
        country_.clear();
    } else {
        return false;
    }
    if (end == std::string::npos) return true;
    std::string const rest = input.substr(end + 1);
    return input[end] == '.' ? parse_from_encoding(rest) : parse_from_variant(rest);
}

bool locale_data::parse_from_encoding(std::string const& input) {
    std::size_t const end = input.find('@');
    std::string tmp = input.substr(0, end);
    if (tmp.empty()) return false;
    encoding(std::move(tmp), true);
    if (end == std::string::npos) return true;
    return parse_from_variant(input.substr(end + 1));
}

bool locale_data::parse_from_variant(std::string const& input) {
    if (language_ == "C" || input.empty() || !is_safe_variant(input)) return false;
    variant_ = input;
    lower_in_place(variant_);
    return true;
}

std::string locale_data::to_string() const {
    std::string result = language_;
    if (!script_.empty()) result.append("_").append(script_);
    if (!country_.empty()) result.append("_").append(country_);
    if (!encoding_.empty() && normalize_encoding(encoding_) != "usascii")
        result.append(".").append(encoding_);
    if (!variant_.empty()) result.append("@").append(variant_);
    return result;
}

}  // namespace quelm::locale::util
