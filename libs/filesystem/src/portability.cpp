/*
 * Decides from the characters alone whether a string may serve as a file or directory name under
 * several rule sets. The checks build on one another: portable_name narrows windows_name to one
 * character set, and the directory and file checks narrow portable_name further. Nothing here asks
 * the file system.
 */
#include <cstring>

#include <quelm/filesystem/portability.hpp>

namespace quelm::filesystem {

namespace {

// The bytes 0x01-0x1F and < > : " / \ |; with the terminating zero of this
// text, a search also finds an embedded 0x00.
constexpr char windows_invalid[] =
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"
    "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"
    "<>:\"/\\|";

constexpr char portable_characters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

bool is_dot_or_dot_dot(std::string const& name) { return name == "." || name == ".."; }

bool only_portable_characters(std::string const& name) {
    return name.find_first_not_of(portable_characters) == std::string::npos;
}

}  // namespace

bool windows_name(std::string const& name) {
    // The empty test comes first because front and back need at least one character.
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    if (name.find_first_of(windows_invalid, 0, sizeof windows_invalid) != std::string::npos)
        return false;
    return name.back() != '.' || is_dot_or_dot_dot(name);
}

bool native(std::string const& name) { return windows_name(name); }

bool portable_posix_name(std::string const& name) {
    return !name.empty() && only_portable_characters(name);
}

bool portable_name(std::string const& name) {
    if (is_dot_or_dot_dot(name)) return true;
    // Names such as .profile and -x stop here, though portable_posix_name accepts both.
    return windows_name(name) && only_portable_characters(name) && name.front() != '.' &&
           name.front() != '-';
}

bool portable_directory_name(std::string const& name) {
    if (is_dot_or_dot_dot(name)) return true;
    return portable_name(name) && name.find('.') == std::string::npos;
}

bool portable_file_name(std::string const& name) {
    if (is_dot_or_dot_dot(name) || !portable_name(name)) return false;
    std::size_t const dot = name.find('.');
    if (dot == std::string::npos) return true;
    if (name.find('.', dot + 1) != std::string::npos) return false;
    // At most three characters may follow the dot: a.txt has size 5 and dot 1, and 5 < 6 passes;
    // a.html has size 6 and fails.
    return name.size() < dot + 5;
}

}  // namespace quelm::filesystem
