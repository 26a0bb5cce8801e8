/*
 * Creates a uniquely named root directory, fills and inspects it through names relative to that
 * root, and deletes it recursively on destruction. The builders and readers turn a name into a
 * full path through posix(), while wide() gives the same path in the form the Windows-style calls
 * take. Parent directories are not created implicitly, so a test makes them first.
 */
#pragma once

// A fresh directory for one test, removed with everything in it at the end,
// and the raw POSIX calls that build fixtures in it (names given relative to
// the tree, with `/` between their parts).

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quelm::win32::test_support {

class temporary_tree {
public:
    temporary_tree() {
        char const* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. With /var/tmp the pattern is /var/tmp/quelm-fs-XXXXXX.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelm-fs-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer. A throw here means the destructor never runs, and there is nothing to remove.
        if (!::mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~temporary_tree() { remove_all(root_); }
    // The destructor deletes the directory, so a copy would remove it while the other object still
    // uses it.
    temporary_tree(temporary_tree const&) = delete;
    temporary_tree& operator=(temporary_tree const&) = delete;

    std::string const& root() const { return root_; }
    std::string posix(std::string const& name = "") const {
        return name.empty() ? root_ : root_ + "/" + name;
    }
    // The Windows form C:\...\name (a `\` in `name` stays one).
    std::wstring wide(std::string const& name = "") const {
        std::wstring w = L"C:";
        // The step through unsigned char stops sign extension: byte 0xFF becomes 0xFF and not a
        // negative value. Each byte gives one wide character, with no UTF-8 decoding.
        for (char c : posix(name)) w += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
        return w;
    }

    void file(std::string const& name, std::string const& contents = "") const {
        // The unnamed stream is closed at the end of this statement, so the contents are written
        // before the method returns.
        std::ofstream(posix(name), std::ios::binary) << contents;
    }
    void directory(std::string const& name) const { ::mkdir(posix(name).c_str(), 0777); }
    // The target is stored as given, not joined to the root; a relative one is resolved from the
    // link's own directory.
    void symlink(std::string const& target, std::string const& name) const {
        if (::symlink(target.c_str(), posix(name).c_str()) != 0) throw std::runtime_error("symlink");
    }
    void fifo(std::string const& name) const { ::mkfifo(posix(name).c_str(), 0666); }
    // A bound Unix socket file; the descriptor is closed at once, the file stays.
    void socket(std::string const& name) const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = posix(name);
        // A length equal to the array size is refused too, because the copy below includes the
        // terminating zero.
        if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
    }
    bool exists(std::string const& name) const {
        struct stat st;
        // lstat looks at the entry itself, so a dangling symbolic link still exists.
        return ::lstat(posix(name).c_str(), &st) == 0;
    }
    std::string contents(std::string const& name) const {
        std::ifstream in(posix(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    static void remove_all(std::string const& path) {
        struct stat st;
        // lstat reports a link to a directory as a link, which is then unlinked; following it
        // would delete files outside the tree.
        if (::lstat(path.c_str(), &st) != 0) return;
        // The mode is reset first so that a directory a test made unreadable can still be listed,
        // and the entries go before rmdir, which needs an empty directory.
        if (S_ISDIR(st.st_mode)) {
            ::chmod(path.c_str(), 0700);
            if (DIR* dir = ::opendir(path.c_str())) {
                while (dirent* entry = ::readdir(dir)) {
                    // Following `.` would recurse without end and `..` would climb out of the
                    // tree.
                    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
                    remove_all(path + "/" + entry->d_name);
                }
                ::closedir(dir);
            }
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }

    std::string root_;
};

}  // namespace quelm::win32::test_support
