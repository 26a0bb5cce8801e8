// An application's use of the file system library: build a small tree, walk
// it, copy it, compare, remove both, and print failures as users do.
// usage: tree_app <scratch directory, Windows form>

#include <iostream>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/filesystem/path.hpp>

namespace fs = quelm::filesystem;

namespace {

int count_entries(fs::path const& root) {
    int n = 0;
    // A default-constructed iterator marks the end. The root itself is not counted, so the tree
    // built below gives 5: docs, docs/old and three files.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    fs::path const scratch(argv[1]);
    try {
        fs::path const source = scratch / "source";
        fs::create_directories(source / "docs" / "old");
        for (char const* name : {"a.txt", "docs/b.txt", "docs/old/c.txt"}) {
            fs::path const file = source / fs::path(name).make_preferred();
            // __FILE__ makes this source file the data, so it must still be readable at run time
            // under the compiled-in path. overwrite_existing lets a second run use the same
            // scratch directory.
            fs::copy_file(fs::path(__FILE__), file, fs::copy_options::overwrite_existing);
        }
        std::cout << "entries: " << count_entries(source) << "\n";
        fs::path const copy = scratch / "copy";
        fs::copy(source, copy, fs::copy_options::recursive);
        std::cout << "copied: " << count_entries(copy) << "\n";
        std::cout << "same size: " << (fs::file_size(copy / "docs" / "old" / "c.txt") ==
                                       fs::file_size(source / "a.txt")) << "\n";
        // The copied directory still has entries, so this plain remove is expected to throw; the
        // inner handler prints the text and lets the clean-up go on.
        try {
            fs::remove(copy);
        } catch (fs::filesystem_error const& e) {
            std::cout << "error: " << e.what() << "\n";
        }
        // The trees do not overlap, so the order in which the two calls run does not matter.
        std::cout << "removed: " << fs::remove_all(copy) + fs::remove_all(source) << "\n";
    } catch (fs::filesystem_error const& e) {
        std::cout << "unexpected: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
