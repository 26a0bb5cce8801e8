// An application built against an installed copy only: a thread joined, a
// number printed and read back, an option parsed. Prints one line per step.
#include <quelm/charconv/charconv.hpp>
#include <quelm/program_options.hpp>
#include <quelm/thread/thread.hpp>

#include <atomic>
#include <cstdio>
#include <system_error>

namespace po = quelm::program_options;

int main(int argc, char** argv) {
    std::atomic<int> ran{0};
    quelm::thread worker([&ran] { ran = 7; });
    worker.join();
    std::printf("thread joined: %d %s\n", ran.load(), worker.joinable() ? "joinable" : "done");

    char text[64];
    double const value = 0.1 + 0.2;
    auto printed = quelm::charconv::to_chars(text, text + sizeof text, value,
                                             quelm::charconv::chars_format::general);
    double back = 0;
    auto read = quelm::charconv::from_chars(text, printed.ptr, back);
    std::printf("number: %.*s %s\n", static_cast<int>(printed.ptr - text), text,
                read.ec == std::errc() && back == value ? "round-trips" : "differs");

    int count = 0;
    po::options_description desc("consumer");
    desc.add_options()("count", po::value<int>(&count), "how many");
    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
    std::printf("option: count=%d\n", count);
    return 0;
}
