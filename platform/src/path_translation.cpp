/*
 * Converts between Windows and POSIX paths, with drive C standing for the POSIX root. parse sorts
 * a path into a form without copying it; translate_path then tries the one-pass translate_plain,
 * or splits the rest with collapse and rebuilds it with posix_from_names, while verbatim paths
 * skip the collapsing. full_path_name shares parse and collapse but stays in Windows notation.
 * Backslashes, colons and ill-formed bytes in POSIX names travel as escape characters, which
 * escape_kernel_name writes and unescape_kernel_name turns back. On failure the output string
 * keeps its old contents.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/path_translation.hpp>

#include "escaped_utf8.hpp"

namespace quelm::win32 {

namespace {

// Both are 0xF000 plus the ASCII code of the character they replace: 0x5C for the backslash, 0x3A
// for the colon.
constexpr wchar_t escaped_backslash = 0xF05C;
constexpr wchar_t escaped_colon = 0xF03A;

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t to_upper_ascii(wchar_t c) noexcept {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool is_drive_c(wchar_t c) noexcept { return c == L'C' || c == L'c'; }

// Only `text` is folded, so `upper` must be given in capitals: a small letter in it would never
// match.
bool equals_ignoring_ascii_case(std::wstring_view text, std::wstring_view upper) noexcept {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (to_upper_ascii(text[i]) != upper[i]) return false;
    }
    return true;
}

// The forms a Windows path can take, as far as the translation cares.
enum class path_form {
    verbatim,        // \\?\ or \??\ (backslashes only): no normalisation
    device,          // \\.\ and the \\?\ spellings with forward slashes
    unc,             // \\server\share
    drive_absolute,  // X:\rest
    drive_relative,  // X:rest
    rooted,          // \rest
    relative,        // rest
};

// `rest` is a view into the string given to parse, so that string must outlive this object.
struct parsed_path {
    path_form form;
    wchar_t drive = 0;      // for the drive forms
    std::wstring_view rest;  // after the prefix, the drive and its separator, or the root
};

parsed_path parse(std::wstring_view p) noexcept {
    std::size_t const n = p.size();
    // This test has to come first, since `\\?\` would also pass the device test below. With
    // forward slashes, `//?/C:/a` fails here and ends up as a device path, which does get
    // normalised.
    if (n >= 4 && p[0] == L'\\' && p[3] == L'\\' &&
        ((p[1] == L'\\' && p[2] == L'?') || (p[1] == L'?' && p[2] == L'?')))
        return {path_form::verbatim, 0, p.substr(4)};
    if (n >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        if (n >= 4 && (p[2] == L'.' || p[2] == L'?') && is_separator(p[3]))
            return {path_form::device, 0, p.substr(4)};
        return {path_form::unc, 0, p.substr(2)};
    }
    if (n >= 2 && is_letter(p[0]) && p[1] == L':') {
        if (n >= 3 && is_separator(p[2])) return {path_form::drive_absolute, p[0], p.substr(3)};
        return {path_form::drive_relative, p[0], p.substr(2)};
    }
    if (n >= 1 && is_separator(p[0])) return {path_form::rooted, 0, p.substr(1)};
    return {path_form::relative, 0, p};
}

// One name of a path. A type of this file only, so that the vector over it
// stays internal instead of being exported.
struct name_slice {
    std::wstring_view text;
};

// The names of `rest` after Win32 normalisation: empty names and `.` dropped,
// `..` removing the name before it; above the root (rooted) a `..` vanishes,
// in a relative path it stays.
std::vector<name_slice> collapse(std::wstring_view rest, bool rooted) {
    // The slices point into `rest` rather than copying it, so its storage must outlive the result.
    std::vector<name_slice> names;
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && !is_separator(rest[j])) ++j;
        std::wstring_view name = rest.substr(i, j - i);
        if (name.empty() || name == L".") {
        } else if (name == L"..") {
            // For `a\..\..\b` the first `..` removes `a` and the second finds nothing to remove: a
            // relative path keeps it and gives `..\b`, a rooted one gives `b`. A kept `..` is not
            // removed by the next one, so `..\..` stays two levels up.
            if (!names.empty() && names.back().text != L"..")
                names.pop_back();
            else if (!rooted)
                names.push_back({name});
        } else {
            names.push_back({name});
        }
        i = j + 1;
    }
    return names;
}

bool ends_in_separator(std::wstring_view p) noexcept { return !p.empty() && is_separator(p.back()); }

DWORD posix_from_names(std::vector<name_slice> const& names, bool rooted, bool trailing,
                       std::string& posix) {
    // Built aside and swapped in at the end, so that a name that cannot be unescaped leaves
    // `posix` as it was.
    std::string out;
    if (rooted) out = "/";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k != 0) out += '/';
        if (!unescape_kernel_name(names[k].text, out)) return ERROR_INVALID_NAME;
    }
    // A relative path can collapse to nothing, as `a\..` does, and then means the current
    // directory.
    if (out.empty()) out = ".";
    // With no names left the result is `/` or `.`, and another slash would turn the root into
    // `//`.
    if (trailing && !names.empty()) out += '/';
    posix.swap(out);
    return ERROR_SUCCESS;
}

// The common case: names of plain ASCII characters (no `:`), none of them
// empty, `.` or `..`, need neither collapsing nor unescaping. False, with
// nothing stored, when `rest` needs the general road.
bool translate_plain(std::wstring_view rest, bool rooted, std::string& posix) {
    // An empty rest goes to the general road, which yields `/` or `.` for it; a leading separator
    // means an empty first name.
    if (rest.empty() || is_separator(rest[0])) return false;
    std::string out;
    out.reserve(rest.size() + 1);
    if (rooted) out += '/';
    std::size_t name_start = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        wchar_t const c = rest[i];
        if (is_separator(c)) {
            std::size_t const length = i - name_start;
            if (length == 0) return false;
            if (length <= 2 && rest[name_start] == L'.' && (length == 1 || rest[name_start + 1] == L'.'))
                return false;
            out += '/';
            name_start = i + 1;
        } else if (static_cast<std::uint32_t>(c) >= 0x80 || c == L':') {
            // The unsigned comparison also catches negative wchar_t values. A raw colon is left
            // for unescape_kernel_name to refuse.
            return false;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The last name has no separator after it, so the loop has not checked it for dots. Length 0
    // means a trailing separator whose slash is already written: `a\` gives `a/`.
    std::size_t const length = rest.size() - name_start;
    if (length != 0 && length <= 2 && rest[name_start] == L'.' && (length == 1 || rest[name_start + 1] == L'.'))
        return false;
    posix.swap(out);
    return true;
}

// \\?\C:\a\b: every name taken as written.
DWORD translate_verbatim(std::wstring_view rest, std::string& posix) {
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == L':') {
        // Only drive C is mapped, and `\\?\C:` with nothing after the colon is refused as well.
        if (!is_drive_c(rest[0]) || rest.size() == 2) return ERROR_PATH_NOT_FOUND;
        if (rest[2] != L'\\') return ERROR_INVALID_NAME;
        std::wstring_view tail = rest.substr(3);
        std::string out = "/";
        std::size_t i = 0;
        while (i < tail.size()) {
            std::size_t j = tail.find(L'\\', i);
            if (j == std::wstring_view::npos) j = tail.size();
            std::wstring_view name = tail.substr(i, j - i);
            // Also true when just a closing backslash follows, so `a\` gives `a/`. In `a\\` a
            // second, empty name follows instead, and the path is refused.
            bool const last = j == tail.size() || j + 1 == tail.size();
            // POSIX would resolve `.` and `..` itself instead of taking them as written, so they
            // are errors here.
            if (name.empty() || name == L"." || name == L"..") return ERROR_INVALID_NAME;
            if (i != 0) out += '/';
            // A `/` does not separate names in this form; it stays inside the name and
            // unescape_kernel_name rejects it.
            if (!unescape_kernel_name(name, out)) return ERROR_INVALID_NAME;
            if (last && j < tail.size()) out += '/';
            i = j + 1;
        }
        posix.swap(out);
        return ERROR_SUCCESS;
    }
    std::wstring_view head = rest.substr(0, rest.find(L'\\'));
    if (equals_ignoring_ascii_case(head, L"UNC")) return ERROR_BAD_NETPATH;
    return ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::wstring escape_kernel_name(std::string_view name) {
    std::wstring wide;
    // No sequence yields more wide characters than it has bytes, so this is enough room.
    wide.reserve(name.size());
    auto const* from = reinterpret_cast<unsigned char const*>(name.data());
    auto const* const end = from + name.size();
    while (from != end) {
        char32_t value;
        std::size_t length = detail::decode_utf8_sequence(from, end, value);
        // A real U+F05C arrives as the bytes EF 81 9C and becomes three byte escapes, which keeps
        // it apart from an escaped backslash.
        if (length == 0 || value == escaped_backslash || value == escaped_colon) {
            // Ill-formed bytes, and the real characters that the escapes stand
            // for, go byte by byte.
            std::size_t const bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i)
                wide += static_cast<wchar_t>(detail::byte_escape(from[i]));
            from += bytes;
            continue;
        }
        // wchar_t has 32 bits on Linux, so even a code point above U+FFFF takes a single character
        // and no surrogates.
        if (value == U'\\')
            wide += escaped_backslash;
        else if (value == U':')
            wide += escaped_colon;
        else
            wide += static_cast<wchar_t>(value);
        from += length;
    }
    return wide;
}

bool unescape_kernel_name(std::wstring_view name, std::string& bytes) {
    // The bytes are appended to what the caller has already built; on failure the string is cut
    // back to this length, so no half-written name remains.
    std::size_t const old_size = bytes.size();
    for (wchar_t c : name) {
        auto const value = static_cast<char32_t>(c);
        if (c == escaped_backslash) {
            bytes += '\\';
        } else if (c == escaped_colon) {
            bytes += ':';
        } else if (c == L'/' || c == L'\\' || c == L':' || c == L'\0' ||
                   detail::escaped_utf8_length(value) == 0) {
            bytes.resize(old_size);
            return false;
        } else {
            char encoded[4];
            detail::write_escaped_utf8(value, encoded);
            bytes.append(encoded, detail::escaped_utf8_length(value));
        }
    }
    return true;
}

DWORD translate_path(std::wstring_view path, std::string& posix) {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // A NUL would end the POSIX path early once it is passed on as a C string.
    if (path.find(L'\0') != std::wstring_view::npos) return ERROR_INVALID_NAME;
    parsed_path const parsed = parse(path);
    // Taken from the whole path, because collapse drops empty names and so loses a trailing
    // separator.
    bool const trailing = ends_in_separator(path);
    switch (parsed.form) {
        case path_form::verbatim: return translate_verbatim(parsed.rest, posix);
        case path_form::unc: return ERROR_BAD_NETPATH;
        case path_form::device: {
            std::wstring_view rest = parsed.rest;
            // A separator must follow the colon: `\\.\C:\a\..\b` gives `/b`, but `\\.\C:` alone is
            // not found.
            if (rest.size() >= 3 && is_drive_c(rest[0]) && rest[1] == L':' &&
                is_separator(rest[2]))
                return posix_from_names(collapse(rest.substr(3), true), true, trailing, posix);
            std::wstring_view head = rest.substr(0, rest.find_first_of(L"\\/"));
            if (equals_ignoring_ascii_case(head, L"UNC")) return ERROR_BAD_NETPATH;
            return ERROR_PATH_NOT_FOUND;
        }
        case path_form::drive_absolute:
        case path_form::drive_relative:
            // `C:\a` gives `/a`, while `C:a` gives `a`, which is left relative to the current
            // directory.
            if (!is_drive_c(parsed.drive)) return ERROR_PATH_NOT_FOUND;
            if (translate_plain(parsed.rest, parsed.form == path_form::drive_absolute, posix)) return ERROR_SUCCESS;
            return posix_from_names(collapse(parsed.rest, parsed.form == path_form::drive_absolute),
                                    parsed.form == path_form::drive_absolute, trailing, posix);
        case path_form::rooted:
            if (translate_plain(parsed.rest, true, posix)) return ERROR_SUCCESS;
            return posix_from_names(collapse(parsed.rest, true), true, trailing, posix);
        case path_form::relative:
            if (translate_plain(parsed.rest, false, posix)) return ERROR_SUCCESS;
            return posix_from_names(collapse(parsed.rest, false), false, trailing, posix);
    }
    return ERROR_INVALID_NAME;
}

// Empty names are skipped, so `/a//b/` becomes `C:\a\b\`. Escaping each name keeps a backslash or
// colon in it from reading as a separator or a drive.
std::wstring windows_path_from_posix(std::string_view posix) {
    std::wstring out;
    bool const absolute = !posix.empty() && posix[0] == '/';
    if (absolute) out = L"C:\\";
    std::size_t i = 0;
    bool first = true;
    while (i < posix.size()) {
        std::size_t j = posix.find('/', i);
        if (j == std::string_view::npos) j = posix.size();
        if (j > i) {
            if (!first) out += L'\\';
            out += escape_kernel_name(posix.substr(i, j - i));
            first = false;
        }
        i = j + 1;
    }
    // `first` is still true for `/`, whose result `C:\` already ends in a backslash.
    if (!first && !posix.empty() && posix.back() == '/') out += L'\\';
    return out;
}

// `current_directory` must start with a drive root such as `C:\`: its first three characters are
// taken as the root and the rest as names. Names are not unescaped here.
DWORD full_path_name(std::wstring_view path, std::wstring_view current_directory,
                     std::wstring& full) {
    if (path.empty()) return ERROR_INVALID_NAME;
    parsed_path const parsed = parse(path);
    bool const trailing = ends_in_separator(path);
    std::wstring root;
    std::wstring combined;  // the names below the root, before collapsing
    switch (parsed.form) {
        case path_form::verbatim: full.assign(path); return ERROR_SUCCESS;
        case path_form::device:
            root = path[2] == L'.' ? L"\\\\.\\" : L"\\\\?\\";
            combined.assign(parsed.rest);
            break;
        case path_form::unc: {
            // \\server\share is the root; names below it collapse.
            std::wstring_view rest = parsed.rest;
            std::size_t server_end = rest.find_first_of(L"\\/");
            std::size_t share_end = server_end == std::wstring_view::npos
                                        ? std::wstring_view::npos
                                        : rest.find_first_of(L"\\/", server_end + 1);
            root = L"\\\\";
            root.append(rest.substr(0, server_end));
            if (server_end != std::wstring_view::npos) {
                root += L'\\';
                root.append(rest.substr(server_end + 1, share_end == std::wstring_view::npos
                                                            ? std::wstring_view::npos
                                                            : share_end - server_end - 1));
            }
            if (share_end != std::wstring_view::npos) combined.assign(rest.substr(share_end + 1));
            // `\\server\share` is complete as it stands and gets no backslash, whereas
            // `\\server\share\` keeps its own through the code below.
            if (combined.empty() && !trailing) {
                full = root;
                return ERROR_SUCCESS;
            }
            // `\\server\` already ends in a separator, as its share name is empty.
            if (!is_separator(root.back())) root += L'\\';
            break;
        }
        case path_form::drive_absolute:
            root = {parsed.drive, L':', L'\\'};
            combined.assign(parsed.rest);
            break;
        case path_form::drive_relative:
            // Only the current directory's own drive has a known position; `D:a` seen from
            // `C:\work` becomes `D:\a`.
            if (!current_directory.empty() &&
                to_upper_ascii(parsed.drive) == to_upper_ascii(current_directory[0])) {
                root.assign(current_directory.substr(0, 3));
                combined.assign(current_directory.substr(3));
                combined += L'\\';
            } else {
                root = {parsed.drive, L':', L'\\'};
            }
            combined.append(parsed.rest);
            break;
        case path_form::rooted:
            root.assign(current_directory.substr(0, 3));
            combined.assign(parsed.rest);
            break;
        case path_form::relative:
            root.assign(current_directory.substr(0, 3));
            combined.assign(current_directory.substr(3));
            combined += L'\\';
            combined.append(parsed.rest);
            break;
    }
    // Rooted for each form that gets here, so `..` cannot climb above the root: `..\..\a` from
    // `C:\work` gives `C:\a`. The names point into `combined`, which must stay unchanged until
    // they are joined.
    std::vector<name_slice> const names = collapse(combined, true);
    std::wstring out = root;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k != 0) out += L'\\';
        out.append(names[k].text);
    }
    if (trailing && !names.empty()) out += L'\\';
    full.swap(out);
    return ERROR_SUCCESS;
}

}  // namespace quelm::win32
