#pragma once

// A fresh directory for one test, removed with everything in it afterwards.

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ios>
#include <string>

#include <quelm/exception/exception.hpp>

namespace quelm::iostreams::test {

// What `f` throws, by the text before the first ':', or "ok". A failure that
// is not wrapped, or carries another code than the standard stream error,
// says so instead.
template <class F>
std::string failure_of(F f) {
    try {
        f();
        return "ok";
    } catch (std::ios_base::failure const& e) {
        if (!dynamic_cast<quelm::exception const*>(&e)) return "unwrapped";
        if (e.code() != std::make_error_code(std::io_errc::stream)) return "wrong error code";
        std::string const what = e.what();
        return what.substr(0, what.find(':'));
    }
}

class temporary_directory {
public:
    temporary_directory() {
        char pattern[] = "/tmp/quelm-iostreams-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        path_ = pattern;
    }
    ~temporary_directory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    temporary_directory(temporary_directory const&) = delete;
    temporary_directory& operator=(temporary_directory const&) = delete;

    std::string file(char const* name) const { return path_ + "/" + name; }

    static void write(std::string const& path, std::string const& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

}  // namespace quelm::iostreams::test
