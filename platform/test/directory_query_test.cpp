/*
 * Checks directory listing, opens and deletes relative to a directory handle, and the lookup of
 * entry points by module. Each file test builds a temporary tree, opens a directory in it and
 * passes that handle to the Win32 or NT calls. Listings go through one reader that walks the
 * packed records buffer by buffer and returns them by name, so the tests differ only in the query
 * they supply. Relative names must be a single component, and characters that Windows would read
 * as syntax appear in an escaped form that can be used to open the file again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/testing.hpp>

#include "support/temporary_tree.hpp"

using namespace quelm::win32;
using quelm::win32::test_support::temporary_tree;

namespace {

// FILE_LIST_DIRECTORY is the right the listing calls demand, and Windows opens directories through
// CreateFileW only with FILE_FLAG_BACKUP_SEMANTICS.
HANDLE open_directory(std::wstring const& name) {
    return CreateFileW(name.c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

struct entry {
    DWORD attributes;
    DWORD tag;
};

// Every record of a directory through the given reader, by name; each name
// must come once.
template <class Read>
std::map<std::wstring, entry> read_all(Read read, int* calls = nullptr) {
    std::map<std::wstring, entry> seen;
    // Static to keep 64 KiB off the stack. Its contents are replaced by each read, so names are
    // copied into the map before the next one. The alignment suits records that start at multiples
    // of 8.
    alignas(8) static unsigned char buffer[65536];
    bool first = true;
    // The reader returns false at the end or on an error; the flag tells it to start from the
    // beginning on the first call only.
    while (read(buffer, sizeof buffer, first)) {
        first = false;
        if (calls) ++*calls;
        std::size_t offset = 0;
        for (;;) {
            auto const* r = reinterpret_cast<DIRECTORY_RECORD const*>(buffer + offset);
            // The length field is in bytes, so it is divided by the character size; the name is
            // not taken to end in a terminator.
            std::wstring name(r->FileName, r->FileNameLength / sizeof(WCHAR));
            EXPECT_TRUE(seen.emplace(name, entry{r->FileAttributes, r->ReparsePointTag}).second)
                << "twice: " << std::string(name.begin(), name.end());
            // A zero offset marks the last record in this buffer, not the end of the directory.
            // The outer loop then asks for more.
            if (r->NextEntryOffset == 0) break;
            EXPECT_EQ(r->NextEntryOffset % 8, 0u);
            offset += r->NextEntryOffset;
        }
    }
    return seen;
}

}  // namespace

TEST(DirectoryRecords, YieldEveryEntryOnceAcrossManyBuffers) {
    temporary_tree tree;
    std::string const long_part(200, 'n');
    constexpr int count = 5000;
    // The long common prefix makes the records large, so that 5000 entries cannot fit in a few
    // buffers: at about 80 to a buffer, the listing takes some 60 calls.
    for (int i = 0; i < count; ++i) tree.file(long_part + std::to_string(i));
    HANDLE dir = open_directory(tree.wide());
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    int calls = 0;
    auto seen = read_all(
        [&](void* b, DWORD size, bool first) {
            return GetFileInformationByHandleEx(
                       dir, first ? FileIdExtdDirectoryRestartInfo : FileIdExtdDirectoryInfo, b,
                       size) != FALSE;
        },
        &calls);
    // The reader stops on any failure, so the last error is what proves that the listing ended
    // normally instead of breaking off.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(seen.size(), std::size_t{count + 2}) << "all entries plus . and ..";
    EXPECT_GT(calls, 10) << "800 bytes a record: the buffer holds about 80";
    EXPECT_EQ(seen.count(L"."), 1u);

    // A restart reads everything again; the NT form gives the same records.
    auto again = read_all([&](void* b, DWORD size, bool first) {
        IO_STATUS_BLOCK io{};
        NTSTATUS s = NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, b, size,
                                          FileDirectoryInformation, FALSE, nullptr, first);
        if (s == STATUS_NO_MORE_FILES) return false;
        // Any other status is recorded as a failure and also ends the loop, so a lasting error
        // cannot make it spin.
        EXPECT_EQ(s, STATUS_SUCCESS);
        return s == STATUS_SUCCESS;
    });
    EXPECT_EQ(again.size(), seen.size());
    CloseHandle(dir);
}

TEST(DirectoryRecords, DescribeEachKindAndEscapeHostileNames) {
    temporary_tree tree;
    tree.file("plain");
    tree.directory("sub");
    tree.symlink("sub", "dirlink");
    tree.symlink("missing", "dangling");
    tree.fifo("fifo");
    tree.socket("sock");
    // On the POSIX side backslash and colon are ordinary characters, so each of these is one plain
    // file although Windows would read a path or a drive in it.
    tree.file("..\\x");
    tree.file("c:y");
    tree.file("\\etc");
    tree.file("bad\xff");
    HANDLE dir = open_directory(tree.wide());
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    auto seen = read_all([&](void* b, DWORD size, bool first) {
        return GetFileInformationByHandleEx(dir, first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo,
                                            b, size) != FALSE;
    });
    CloseHandle(dir);
    struct Case {
        std::wstring name;
        DWORD attributes;
        DWORD tag;
    };
    // A link gets the directory attribute only if its target is a directory, so the dangling one
    // has none. Backslash (5C) becomes F05C, colon (3A) becomes F03A, and the invalid byte FF
    // becomes DCFF. The literal for \etc is split because the e would otherwise be read as another
    // hex digit of the escape.
    const Case cases[] = {
        {L"plain", FILE_ATTRIBUTE_NORMAL, 0},
        {L"sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"dirlink", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK},
        {L"dangling", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK},
        {L"fifo", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_LX_FIFO},
        {L"sock", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_AF_UNIX},
        {L"..\xF05Cx", FILE_ATTRIBUTE_NORMAL, 0},
        {L"c\xF03Ay", FILE_ATTRIBUTE_NORMAL, 0},
        {L"\xF05C" L"etc", FILE_ATTRIBUTE_NORMAL, 0},
        {L"bad\xDCFF", FILE_ATTRIBUTE_NORMAL, 0},
    };
    for (auto const& c : cases) {
        auto found = seen.find(c.name);
        // Has to be an ASSERT: the lines below dereference the iterator.
        ASSERT_NE(found, seen.end()) << "missing " << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(found->second.attributes, c.attributes) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(found->second.tag, c.tag) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(DirectoryRecords, RefuseHandlesThatCannotBeListed) {
    temporary_tree tree;
    tree.file("f");
    alignas(8) unsigned char buffer[4096];
    // Opened for attributes only, so the handle is valid but lacks the right to list.
    HANDLE query = CreateFileW(tree.wide().c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_FALSE(GetFileInformationByHandleEx(query, FileIdExtdDirectoryRestartInfo, buffer, sizeof buffer));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(query);
    // The right is granted here, but the handle is a file, so the refusal comes from its kind and
    // not from its access.
    HANDLE file = CreateFileW(tree.wide("f").c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_FALSE(GetFileInformationByHandleEx(file, FileIdExtdDirectoryRestartInfo, buffer, sizeof buffer));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    CloseHandle(file);
    HANDLE dir = open_directory(tree.wide());
    // 8 bytes cannot hold even one record, which is an error and must not look like the end of the
    // directory.
    EXPECT_FALSE(GetFileInformationByHandleEx(dir, FileIdExtdDirectoryRestartInfo, buffer, 8));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(GetFileInformationByHandleEx(dir, FileIdExtdDirectoryRestartInfo, buffer, sizeof buffer))
        << "the record that did not fit is still there";
    CloseHandle(dir);
}

TEST(RelativeOpens, TakeOneComponentAndPinTheirDirectory) {
    temporary_tree tree;
    tree.directory("d");
    tree.file("d/f", "x");
    tree.symlink("f", "d/link");
    tree.file("c:y");
    HANDLE dir = open_directory(tree.wide("d"));
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    // Takes the name by value, which gives the UNICODE_STRING a writable buffer that lives until
    // the call returns. Its lengths are in bytes, not characters.
    auto open = [&](HANDLE root, std::wstring name, ULONG options, HANDLE* out) {
        UNICODE_STRING u{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                         static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
        OBJECT_ATTRIBUTES oa{sizeof(OBJECT_ATTRIBUTES), root, &u, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
        IO_STATUS_BLOCK io{};
        return NtCreateFile(out, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &oa, &io, nullptr, 0, 7, FILE_OPEN,
                            options, nullptr, 0);
    };
    struct Case {
        std::wstring name;
        ULONG options;
        NTSTATUS want;
    };
    // The last four names are refused for their form, before the question of existence: \"..\\f\"
    // leads to a missing file, yet the answer is an invalid name and not a missing one.
    const Case cases[] = {
        {L"f", 0, STATUS_SUCCESS},
        {L"link", FILE_OPEN_REPARSE_POINT, STATUS_SUCCESS},
        {L"missing", 0, STATUS_OBJECT_NAME_NOT_FOUND},
        {L"f", FILE_DIRECTORY_FILE, STATUS_NOT_A_DIRECTORY},
        {L"..", 0, STATUS_OBJECT_NAME_INVALID},
        {L"..\\f", 0, STATUS_OBJECT_NAME_INVALID},
        {L"a/b", 0, STATUS_OBJECT_NAME_INVALID},
        {L"c:y", 0, STATUS_OBJECT_NAME_INVALID},
    };
    for (auto const& c : cases) {
        // Preset so that the check below closes only handles that an open really returned.
        HANDLE h = INVALID_HANDLE_VALUE;
        EXPECT_EQ(open(dir, c.name, c.options, &h), c.want) << std::string(c.name.begin(), c.name.end());
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }

    // The link itself, and it still answers after its directory handle is gone.
    HANDLE link = INVALID_HANDLE_VALUE;
    // FILE_OPEN_REPARSE_POINT opens the link and not the file f it points to.
    ASSERT_EQ(open(dir, L"link", FILE_OPEN_REPARSE_POINT, &link), STATUS_SUCCESS);
    CloseHandle(dir);
    FILE_ATTRIBUTE_TAG_INFO info{};
    ASSERT_TRUE(GetFileInformationByHandleEx(link, FileAttributeTagInfo, &info, sizeof info));
    // The link leads to a file, so no directory attribute accompanies the reparse point.
    EXPECT_EQ(info.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(info.ReparseTag, IO_REPARSE_TAG_SYMLINK);
    CloseHandle(link);

    // An escaped name reaches the kernel name it stands for.
    HANDLE top = open_directory(tree.wide());
    HANDLE hostile = INVALID_HANDLE_VALUE;
    // F03A stands for the colon, so this opens the file c:y, whose plain spelling was refused as a
    // name in the table above.
    EXPECT_EQ(open(top, L"c\xF03Ay", 0, &hostile), STATUS_SUCCESS);
    CloseHandle(hostile);
    CloseHandle(top);
}

TEST(EntryPoints, AreFoundByModuleAndCanBeBlanked) {
    // Modules are found with or without the .dll ending and in either case.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    HMODULE kernel32 = GetModuleHandleW(L"KERNEL32");
    ASSERT_TRUE(ntdll && kernel32);
    EXPECT_NE(GetProcAddress(ntdll, "NtQueryDirectoryFile"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, "NtQueryDirectoryFile"), nullptr) << "not in kernel32";
    EXPECT_NE(GetProcAddress(kernel32, "GetFileInformationByHandleEx"), nullptr);
    quelm::win32::testing::blank_procedure("NtCreateFile");
    EXPECT_EQ(GetProcAddress(ntdll, "NtCreateFile"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The blanking lasts until this call, so it has to be undone before the test ends, or later
    // lookups in the process would still find nothing.
    quelm::win32::testing::restore_procedures();
    EXPECT_NE(GetProcAddress(ntdll, "NtCreateFile"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"user32.dll"), nullptr);
}

TEST(RelativeChanges, CreateAndDeleteNamesInsideTheDirectory) {
    temporary_tree tree;
    tree.directory("d");
    tree.file("d/f");
    tree.directory("d/empty");
    tree.directory("d/full");
    tree.file("d/full/x");
    tree.directory("target");
    tree.file("target/kept");
    tree.symlink(tree.posix("target"), "d/link");
    HANDLE dir = open_directory(tree.wide("d"));
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    // Takes both arguments by reference because the result points at u, and u points into the
    // name. The caller must keep both alive until the NT call has returned.
    auto attributes_for = [&](std::wstring& name, UNICODE_STRING& u) {
        u = UNICODE_STRING{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                           static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
        return OBJECT_ATTRIBUTES{sizeof(OBJECT_ATTRIBUTES), dir, &u, 0, nullptr, nullptr};
    };

    // A directory is made where asked, never taken over from an existing name.
    auto create_directory = [&](std::wstring name, ULONG disposition) {
        UNICODE_STRING u;
        OBJECT_ATTRIBUTES oa = attributes_for(name, u);
        IO_STATUS_BLOCK io{};
        HANDLE h = INVALID_HANDLE_VALUE;
        NTSTATUS status = NtCreateFile(&h, FILE_LIST_DIRECTORY, &oa, &io, nullptr, 0, 7, disposition,
                                       FILE_DIRECTORY_FILE, nullptr, 0);
        if (NT_SUCCESS(status)) {
            // Information tells a new directory from an existing one. Any disposition other than
            // FILE_CREATE is expected to report an open, so this helper suits FILE_OPEN_IF only
            // for names that already exist.
            EXPECT_EQ(io.Information, disposition == FILE_CREATE ? FILE_CREATED : FILE_OPENED);
            CloseHandle(h);
        }
        return status;
    };
    EXPECT_EQ(create_directory(L"made", FILE_CREATE), STATUS_SUCCESS);
    EXPECT_TRUE(tree.exists("d/made"));
    EXPECT_EQ(create_directory(L"made", FILE_CREATE), STATUS_OBJECT_NAME_COLLISION);
    // Follows the creation above on purpose: FILE_OPEN_IF accepts the existing directory where
    // FILE_CREATE has just reported a collision.
    EXPECT_EQ(create_directory(L"made", FILE_OPEN_IF), STATUS_SUCCESS);
    EXPECT_EQ(create_directory(L"f", FILE_CREATE), STATUS_OBJECT_NAME_COLLISION);

    struct Removal {
        std::wstring name;
        NTSTATUS want;
        bool gone;
    };
    // The last column says whether the name is absent afterwards, so it is true for the missing
    // one as well. It is not checked for the two invalid names.
    Removal const removals[] = {
        {L"f", STATUS_SUCCESS, true},
        {L"link", STATUS_SUCCESS, true},  // the link, not what it leads to
        {L"empty", STATUS_SUCCESS, true},
        {L"full", STATUS_DIRECTORY_NOT_EMPTY, false},
        {L"missing", STATUS_OBJECT_NAME_NOT_FOUND, true},
        {L"..", STATUS_OBJECT_NAME_INVALID, false},
        {L"full\\x", STATUS_OBJECT_NAME_INVALID, false},
    };
    // Copies each row, since attributes_for needs a name it can point to as writable.
    for (Removal c : removals) {
        std::string const narrow(c.name.begin(), c.name.end());
        UNICODE_STRING u;
        OBJECT_ATTRIBUTES oa = attributes_for(c.name, u);
        EXPECT_EQ(NtDeleteFile(&oa), c.want) << narrow;
        // Names refused for their form are left out, because they do not stand for an entry
        // directly inside d.
        if (c.want != STATUS_OBJECT_NAME_INVALID) EXPECT_EQ(!tree.exists("d/" + narrow), c.gone) << narrow;
    }
    // Deleting the link must leave its target's contents alone, and the refused delete of full
    // must not have emptied it.
    EXPECT_TRUE(tree.exists("target/kept"));
    EXPECT_TRUE(tree.exists("d/full/x"));
    // Without a directory handle and a name there is nothing to delete relative to.
    OBJECT_ATTRIBUTES without_directory{sizeof(OBJECT_ATTRIBUTES), nullptr, nullptr, 0, nullptr, nullptr};
    EXPECT_EQ(NtDeleteFile(&without_directory), STATUS_INVALID_PARAMETER);

    // Names alone: nothing is looked at but the directory.
    auto names = read_all([&](void* buffer, ULONG size, bool first) {
        IO_STATUS_BLOCK io{};
        return NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, buffer, size, FileNamesInformation, FALSE,
                                    nullptr, first ? TRUE : FALSE) == STATUS_SUCCESS;
    });
    // f, link and empty were deleted, full was refused and made was added, which leaves two names
    // besides the dot entries.
    EXPECT_EQ(names.size(), 4u);  // ., .., full, made
    for (auto const& [name, e] : names) {
        // The reader uses the same record type for this class, so the fields that a names-only
        // query does not look up have to read as zero.
        EXPECT_EQ(e.attributes, 0u);
        EXPECT_EQ(e.tag, 0u);
    }
    EXPECT_EQ(names.count(L"made"), 1u);
    CloseHandle(dir);
}
