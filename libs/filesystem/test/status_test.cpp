/*
 * Checks how the filesystem calls turn Win32 answers into a type, permission bits and an error
 * code. Each test builds its own temporary tree through POSIX names, then asks about it through
 * wide Windows paths, so the expected values show what survives that mapping. The status tests
 * mostly compare one line of text from render, while the permission tests read the real mode back
 * with stat. Failures that a real tree cannot easily produce are injected by the name of the Win32
 * call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>

#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/file_status.hpp>
#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/testing.hpp>

#include "support/temporary_tree.hpp"

namespace fs = quelm::filesystem;
using quelm::system::error_code;
using quelm::win32::test_support::temporary_tree;

namespace {

// One line per outcome: "type perms code", e.g. "regular 0666 0".
std::string render(fs::file_status s, error_code const& ec) {
    // Indexed by the numeric value of the file type, so the order matters: the "?5" to "?8"
    // fillers keep "reparse" at 9 and "unknown" at 10. A type outside 0 to 10 has no entry here.
    static char const* const names[] = {"error", "missing", "regular", "directory", "symlink", "?5", "?6",
                                        "?7",    "?8",      "reparse", "unknown"};
    // The mask leaves at most 0177777, six octal digits, which fits in 8 bytes with the
    // terminator.
    char perms[8];
    std::snprintf(perms, sizeof perms, "%04o", static_cast<unsigned>(s.permissions()) & 0xFFFF);
    // Unknown permissions print as "?" so that they cannot be mistaken for a real mode.
    std::string p = s.permissions() == fs::perms::perms_not_known ? "?" : perms;
    return std::string(names[static_cast<int>(s.type())]) + " " + p + " " + std::to_string(ec.value());
}

}  // namespace

TEST(Status, FollowsLinksAndSymlinkStatusDoesNot) {
    temporary_tree tree;
    tree.file("file", "x");
    tree.directory("dir");
    tree.symlink("file", "link-file");
    tree.symlink("dir", "link-dir");
    tree.symlink("missing", "dangling");
    // The link names itself, so following it can never end.
    tree.symlink("loop", "loop");
    tree.fifo("fifo");
    tree.socket("sock");
    tree.file("run.CMD");
    // Made read-only below: the name still yields execute bits but the write bits go, hence 0555
    // where run.CMD has 0777.
    tree.file("setup.exe");
    ::chmod(tree.posix("setup.exe").c_str(), 0444);
    struct Case {
        char const* name;
        char const* status;
        char const* symlink_status;
    };
    // A missing last name gives code 2, while a missing or non-directory parent gives 3. "run.CMD"
    // also shows that the extension counts in upper case.
    const Case cases[] = {
        {"file", "regular 0666 0", "regular 0666 0"},
        {"dir", "directory 0666 0", "directory 0666 0"},  // mode 0755 here: only read-only shows
        {"link-file", "regular 0666 0", "symlink 0666 0"},
        {"link-dir", "directory 0666 0", "symlink 0666 0"},
        {"dangling", "missing 0000 2", "symlink 0666 0"},
        {"loop", "error ? 1921", "symlink 0666 0"},
        {"fifo", "reparse 0666 0", "reparse 0666 0"},
        {"sock", "reparse 0666 0", "reparse 0666 0"},
        {"run.CMD", "regular 0777 0", "regular 0777 0"},
        {"setup.exe", "regular 0555 0", "regular 0555 0"},
        {"missing", "missing 0000 2", "missing 0000 2"},
        {"missing/below", "missing 0000 3", "missing 0000 3"},
        {"file/below", "missing 0000 3", "missing 0000 3"},
    };
    for (auto const& c : cases) {
        error_code ec;
        // render takes ec by reference and reads it only after status has returned, so it sees the
        // code that this call left.
        EXPECT_EQ(render(fs::status(tree.wide(c.name), ec), ec), c.status) << c.name;
        // Uses the same ec again, so success must clear it: for "dangling" the call above leaves 2
        // and this one must bring it back to 0.
        EXPECT_EQ(render(fs::symlink_status(tree.wide(c.name), ec), ec), c.symlink_status) << c.name;
    }
}

// The overload without an error_code returns a missing path as a type and throws for a link loop,
// carrying the code, the path as given and the function's name.
TEST(Status, ThrowsOnlyForRealFailures) {
    temporary_tree tree;
    tree.symlink("loop", "loop");
    EXPECT_EQ(fs::status(tree.wide("missing")).type(), fs::file_type::file_not_found);
    try {
        fs::status(tree.wide("loop"));
        ADD_FAILURE() << "a link loop has no status";
    } catch (fs::filesystem_error const& e) {
        EXPECT_EQ(e.code().value(), 1921);
        EXPECT_EQ(e.path1().native(), tree.wide("loop"));
        EXPECT_NE(std::string(e.what()).find("quelm::filesystem::status"), std::string::npos) << e.what();
    }
    error_code ec;
    // status reports code 2 for such a path, but exists must answer false without passing that
    // code on.
    EXPECT_FALSE(fs::exists(tree.wide("missing"), ec));
    EXPECT_FALSE(ec) << "a missing path is no error for exists";
}

TEST(Status, OfAFifoReturnsAtOnce) {
    temporary_tree tree;
    tree.fifo("fifo");
    // Nothing has the FIFO open for writing, so a plain open for reading would wait. An explicit
    // async launch is needed, since a deferred one would never become ready in wait_for.
    auto done = std::async(std::launch::async, [&] { return fs::status(tree.wide("fifo")).type(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "status opened the FIFO for data and blocks";
    EXPECT_EQ(done.get(), fs::file_type::reparse_file);
}

TEST(Status, ANameLongerThanAnyEntryIsNotFound) {
    temporary_tree tree;
    // 300 characters exceed the usual limit of 255 for one directory entry.
    std::wstring const name(300, L'n');
    // The long name is tried both last and as a parent; the second must also give 123, not the 3
    // of an ordinary missing parent.
    for (std::wstring const& p : {tree.wide() + L"\\" + name, tree.wide() + L"\\" + name + L"\\below"}) {
        error_code ec;
        EXPECT_EQ(render(fs::status(p, ec), ec), "missing 0000 123");
        EXPECT_EQ(render(fs::symlink_status(p, ec), ec), "missing 0000 123");
        EXPECT_FALSE(fs::exists(p)) << "the invalid name is one of the not-found answers";
        // A size has no spare sign for errors, so failure is the largest uintmax_t, with the
        // reason in ec.
        EXPECT_EQ(fs::file_size(p, ec), static_cast<std::uintmax_t>(-1));
        EXPECT_EQ(ec.value(), 123);
    }
}

TEST(Status, FallsBackToAttributesWhenTheOpenIsDenied) {
    temporary_tree tree;
    tree.file("file");
    tree.symlink("file", "link");
    error_code ec;
    using quelm::win32::testing::fail_next;
    using quelm::win32::testing::scoped_failure;
    {
        // Denied by name, then denied the open: the attributes alone answer.
        scoped_failure denied("GetFileInformationByName", quelm::win32::ERROR_ACCESS_DENIED);
        fail_next("CreateFileW", quelm::win32::ERROR_ACCESS_DENIED);
        EXPECT_EQ(render(fs::symlink_status(tree.wide("file"), ec), ec), "regular 0666 0");
    }
    {
        scoped_failure denied("GetFileInformationByName", quelm::win32::ERROR_ACCESS_DENIED);
        // The same two denials as above, but on a link: attributes can tell that it is a reparse
        // point, not which kind, so no type is reported.
        fail_next("CreateFileW", quelm::win32::ERROR_ACCESS_DENIED);
        EXPECT_EQ(render(fs::symlink_status(tree.wide("link"), ec), ec), "error ? 5")
            << "a reparse point without an open is the access error";
    }
    {
        scoped_failure shared("GetFileInformationByName", quelm::win32::ERROR_SHARING_VIOLATION);
        // A sharing violation means that the file is there but cannot be examined, so this
        // overload returns "unknown" instead of throwing. The empty error_code only fills render's
        // last field.
        EXPECT_EQ(render(fs::status(tree.wide("file")), error_code()), "unknown ? 0");
    }
    {
        scoped_failure shared("CreateFileW", quelm::win32::ERROR_SHARING_VIOLATION);
        EXPECT_EQ(render(fs::status(tree.wide("link")), error_code()), "unknown ? 0")
            << "the link's target is opened to be asked";
    }
}

TEST(Permissions, ChangeOnlyTheReadOnlyState) {
    temporary_tree tree;
    tree.file("f");
    // Reads the mode afresh at each call and drops the file type bits, leaving what chmod takes.
    auto mode = [&] {
        struct stat st;
        ::stat(tree.posix("f").c_str(), &st);
        return st.st_mode & 0777;
    };
    using fs::perms;
    struct Case {
        perms prms;
        mode_t before;
        mode_t after;
        bool ec_cleared;
    };
    // Without add_perms or remove_perms the request replaces the state, and any write bit in it
    // means writable. Becoming writable gives 0644 from 0444, whichever write bit was named. With
    // both flags the call changes nothing and leaves ec alone.
    const Case cases[] = {
        {perms::all_read, 0644, 0444, true},
        {perms::owner_read | perms::owner_write | perms::group_read, 0444, 0644, true},
        {perms::remove_perms | perms::owner_write, 0644, 0444, true},
        {perms::add_perms | perms::others_write, 0444, 0644, true},
        {perms::add_perms | perms::all_read, 0444, 0444, true},  // no write bit: nothing to do
        {perms::add_perms | perms::remove_perms | perms::all_write, 0444, 0444, false},
    };
    for (auto const& c : cases) {
        ::chmod(tree.posix("f").c_str(), c.before);
        // Starts with a nonzero code so that a cleared ec can be told from one never touched.
        error_code ec(99, quelm::system::system_category());
        fs::permissions(tree.wide("f"), c.prms, ec);
        EXPECT_EQ(mode(), c.after) << std::oct << static_cast<unsigned>(c.prms);
        EXPECT_EQ(ec.value(), c.ec_cleared ? 0 : 99) << std::oct << static_cast<unsigned>(c.prms);
    }
    error_code ec;
    fs::permissions(tree.wide("missing"), perms::all_read, ec);
    EXPECT_EQ(ec.value(), 2);
    try {
        fs::permissions(tree.wide("missing"), perms::all_read);
        ADD_FAILURE();
    } catch (fs::filesystem_error const& e) {
        EXPECT_NE(std::string(e.what()).find("quelm::filesystem::permissions"), std::string::npos);
    }
}

// A call that fails without setting a last error would give code 0, which reads as success;
// permissions must still report an error.
TEST(Permissions, AFailedAttributeCallIsAFailureWhateverTheLastError) {
    temporary_tree tree;
    tree.file("f");
    // The new file is writable and all_read has no write bit, so the attributes must be both read
    // and set, and each call gets its turn to fail.
    for (char const* call : {"GetFileAttributesW", "SetFileAttributesW"}) {
        quelm::win32::testing::scoped_failure silent(call, quelm::win32::testing::failure_without_error);
        error_code ec;
        fs::permissions(tree.wide("f"), fs::perms::all_read, ec);
        EXPECT_TRUE(ec) << call << " failed and the change was reported as done";
    }
}
