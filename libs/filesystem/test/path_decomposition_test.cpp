#include <gtest/gtest.h>

#include "path_testing.hpp"

using namespace path_testing;

namespace {

// "name=<root name> dir=<position or none> rel=<relative path>"
std::string root_of(path const& p) {
    std::size_t name = algorithms::find_root_name_size(p);
    auto dir = algorithms::find_root_directory(p);
    auto rel = algorithms::find_relative_path(p);
    std::string out = "name=" + show(p.native().substr(0, name)) + " dir=";
    out += dir.size == 0 ? "none" : std::to_string(dir.pos);
    out += " rel=" + show(p.native().substr(rel.pos, rel.size));
    return out;
}

}  // namespace

TEST(RootParser, FindsRootNameAndRootDirectory) {
    struct Case {
        wchar_t const* p;
        char const* want;
    };
    const Case cases[] = {
        {LR"(E:\foo)", "name=E: dir=2 rel=foo"},
        {LR"(E:foo)", "name=E: dir=none rel=foo"},
        {LR"(ab1$:x)", "name=ab1$: dir=none rel=x"},
        {LR"(foo:)", "name=foo: dir=none rel="},
        {LR"(1:)", "name= dir=none rel=1:"},
        {LR"(foo\bar)", "name= dir=none rel=foo\\bar"},
        {LR"(/)", "name= dir=0 rel="},
        {LR"(//)", "name=// dir=none rel="},
        {LR"(///a)", "name= dir=0 rel=a"},
        {LR"(\\server\share)", "name=\\\\server dir=8 rel=share"},
        {LR"(\\server)", "name=\\\\server dir=none rel="},
        {LR"(\\s)", "name=\\\\s dir=none rel="},
        {LR"(\\?\E:\x)", "name=\\\\?\\E: dir=6 rel=x"},
        {LR"(\\?\E:x)", "name=\\\\?\\E: dir=none rel=x"},
        {LR"(\\?\UNC\srv\sh)", "name=\\\\?\\UNC dir=7 rel=srv\\sh"},
        {LR"(\\?\1abc\x)", "name=\\\\?\\1abc dir=8 rel=x"},
        {LR"(\\.\pipe)", "name=\\\\.\\pipe dir=none rel="},
        {LR"(\\.x\y)", "name=\\\\.x dir=4 rel=y"},
        {LR"(\??\E:\x)", "name=\\??\\E: dir=6 rel=x"},
        {LR"(\\?\)", "name=\\\\?\\ dir=none rel="},
        {LR"(\\?\\)", "name=\\\\?\\ dir=4 rel="},
        {LR"(\\?\a)", "name=\\\\?\\a dir=none rel="},
        {LR"(//?/E:/x)", "name=//?/E: dir=6 rel=x"},
        {LR"(/??/E:/x)", "name=/?" "?/E: dir=6 rel=x"},
        {LR"(\?\x)", "name= dir=0 rel=?\\x"},
        {LR"(E:\\\x)", "name=E: dir=2 rel=x"},
        {L"", "name= dir=none rel="},
    };
    for (const auto& c : cases) EXPECT_EQ(root_of(c.p), c.want) << show(c.p);
}

TEST(ParentPath, KeepsTheRootDirectoryAndDropsTrailingSeparators) {
    struct Case {
        wchar_t const* p;
        wchar_t const* parent;
    };
    const Case cases[] = {
        {L"/foo", L"/"},
        {L"/", L""},
        {LR"(E:\)", L"E:"},
        {LR"(E:\foo)", LR"(E:\)"},
        {L"E:foo", L"E:"},
        {L"E:", L""},
        {L"foo/", L"foo"},
        {L"foo//bar", L"foo"},
        {L"a//b/", L"a//b"},
        {LR"(\\server\)", LR"(\\server)"},
        {LR"(\\server)", L""},
        {LR"(\\server\share)", LR"(\\server\)"},
        {L"///a", L"/"},
        {L"foo", L""},
        {L"", L""},
        {LR"(\\?\C:\x\y)", LR"(\\?\C:\x)"},
    };
    for (const auto& c : cases) {
        path const p(c.p);
        EXPECT_EQ(show(p.native().substr(0, algorithms::find_parent_path_size(p))), show(c.parent))
            << show(c.p);
    }
}

TEST(FilenameStemExtension, DifferByBehaviourSet) {
    struct Case {
        wchar_t const* p;
        wchar_t const *filename3, *stem3, *ext3;
        wchar_t const *filename4, *stem4, *ext4;
    };
    const Case cases[] = {
        {L"/", L"/", L"/", L"", L"", L"", L""},
        {LR"(E:\)", LR"(\)", LR"(\)", L"", L"", L"", L""},
        {L"E:", L"E:", L"E:", L"", L"", L"", L""},
        {LR"(\\server)", LR"(\\server)", LR"(\\server)", L"", L"", L"", L""},
        {L"foo/", L".", L".", L"", L"", L"", L""},
        {L".profile", L".profile", L"", L".profile", L".profile", L".profile", L""},
        {L"dir/a.tar.gz", L"a.tar.gz", L"a.tar", L".gz", L"a.tar.gz", L"a.tar", L".gz"},
        {L"E:name.txt", L"name.txt", L"name", L".txt", L"name.txt", L"name", L".txt"},
        {L"a/..", L"..", L"..", L"", L"..", L"..", L""},
        {L"a/.", L".", L".", L"", L".", L".", L""},
        {L"a.", L"a.", L"a", L".", L"a.", L"a", L"."},
        {L"..x", L"..x", L".", L".x", L"..x", L".", L".x"},
        {L"noext", L"noext", L"noext", L"", L"noext", L"noext", L""},
        {L"", L"", L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        path const p(c.p);
        EXPECT_EQ(show(filename(version::v3, p)), show(c.filename3)) << show(c.p);
        EXPECT_EQ(show(stem(version::v3, p)), show(c.stem3)) << show(c.p);
        EXPECT_EQ(show(extension(version::v3, p)), show(c.ext3)) << show(c.p);
        EXPECT_EQ(show(filename(version::v4, p)), show(c.filename4)) << show(c.p);
        EXPECT_EQ(show(stem(version::v4, p)), show(c.stem4)) << show(c.p);
        EXPECT_EQ(show(extension(version::v4, p)), show(c.ext4)) << show(c.p);
    }
}

TEST(Modifiers, RemoveAndReplaceByBehaviourSet) {
    struct Case {
        wchar_t const* p;
        wchar_t const *removed3, *removed4;
        wchar_t const* new_extension;
        wchar_t const *replaced3, *replaced4;
    };
    const Case cases[] = {
        {L"foo/bar/", L"foo/bar", L"foo/bar/", L"txt", L"foo/bar/.txt", L"foo/bar/.txt"},
        {L"foo/bar", L"foo", L"foo/", L".txt", L"foo/bar.txt", L"foo/bar.txt"},
        {L"a.b.c", L"", L"", L"d", L"a.b.d", L"a.b.d"},
        {L".profile", L"", L"", L"x", L".x", L".profile.x"},
        {L"a.txt", L"", L"", L"", L"a", L"a"},
        {LR"(E:\)", L"E:", LR"(E:\)", L"x", LR"(E:\.x)", LR"(E:\.x)"},
        {L"/", L"", L"/", L"", L"/", L"/"},
    };
    for (const auto& c : cases) {
        path p3(c.p), p4(c.p);
        algorithms::remove_filename_v3(p3);
        algorithms::remove_filename_v4(p4);
        EXPECT_EQ(show(p3), show(c.removed3)) << show(c.p);
        EXPECT_EQ(show(p4), show(c.removed4)) << show(c.p);
        p3 = c.p;
        p4 = c.p;
        algorithms::replace_extension_v3(p3, path(c.new_extension));
        algorithms::replace_extension_v4(p4, path(c.new_extension));
        EXPECT_EQ(show(p3), show(c.replaced3)) << show(c.p);
        EXPECT_EQ(show(p4), show(c.replaced4)) << show(c.p);
    }
}

TEST(Modifiers, ReplaceFilenameUsesTheV4Rules) {
    struct Case {
        wchar_t const *p, *replacement, *want;
    };
    const Case cases[] = {
        {L"foo/bar", L"baz", L"foo/baz"},
        {L"foo/", L"baz", L"foo/baz"},
        {L"/bar", L"D:x", L"D:x"},
        {L"E:bar", L"E:x", L"E:x"},
        {L"foo/bar", L"/abs", L"/abs"},
        {L"bar", L"", L""},
    };
    for (const auto& c : cases) {
        path p(c.p);
        p.replace_filename(path(c.replacement));
        EXPECT_EQ(show(p), show(c.want)) << show(c.p) << " <- " << show(c.replacement);
    }
    path self(L"dir/name");
    self.replace_filename(self);
    EXPECT_EQ(show(self), "dir/dir/name");
}

TEST(Modifiers, TrailingSeparatorsAndRedundantSeparators) {
    path p(L"a/b//");
    p.remove_trailing_separator();
    EXPECT_EQ(show(p), "a/b/");
    p = L"a/b//";
    p.remove_filename_and_trailing_separators();
    EXPECT_EQ(show(p), "a/b");

    path e(L"E:");
    EXPECT_EQ(algorithms::append_separator_if_needed(e), 0u);
    EXPECT_EQ(show(e), "E:");
    path f(L"foo");
    EXPECT_EQ(algorithms::append_separator_if_needed(f), 3u);
    EXPECT_EQ(show(f), "foo\\");
    EXPECT_EQ(algorithms::append_separator_if_needed(f), 0u);

    struct Case {
        wchar_t const* p;
        std::size_t pos;
        wchar_t const* want;
    };
    const Case cases[] = {
        {L"a\\/b", 1, L"a/b"}, {L"\\/b", 0, L"\\/b"}, {L"a\\\\", 2, L"a\\\\"},
        {L"a\\\\", 9, L"a\\\\"}, {L"ab", 0, L"ab"},   {L"a\\b", 1, L"a\\b"},
    };
    for (const auto& c : cases) {
        path q(c.p);
        algorithms::erase_redundant_separator(q, c.pos);
        EXPECT_EQ(show(q), show(c.want)) << show(c.p) << " at " << c.pos;
    }
}

TEST(GenericAndPreferred, RootNameHandlingDiffersByBehaviourSet) {
    struct Case {
        wchar_t const* p;
        wchar_t const *generic3, *generic4, *preferred3, *preferred4;
    };
    const Case cases[] = {
        {LR"(\\srv\a)", L"//srv/a", LR"(\\srv/a)", LR"(\\srv\a)", LR"(\\srv\a)"},
        {L"//srv/a", L"//srv/a", L"//srv/a", LR"(\\srv\a)", LR"(//srv\a)"},
        {LR"(E:\a\\b\)", L"E:/a/b/", L"E:/a/b/", LR"(E:\a\\b\)", LR"(E:\a\\b\)"},
        {LR"(\\\a//b)", L"/a/b", L"/a/b", LR"(\\\a\\b)", LR"(\\\a\\b)"},
        {L"E:a/b", L"E:a/b", L"E:a/b", LR"(E:a\b)", LR"(E:a\b)"},
        {L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        path const p(c.p);
        EXPECT_EQ(show(algorithms::generic_path_v3(p)), show(c.generic3)) << show(c.p);
        EXPECT_EQ(show(algorithms::generic_path_v4(p)), show(c.generic4)) << show(c.p);
        path p3(c.p), p4(c.p);
        algorithms::make_preferred_v3(p3);
        algorithms::make_preferred_v4(p4);
        EXPECT_EQ(show(p3), show(c.preferred3)) << show(c.p);
        EXPECT_EQ(show(p4), show(c.preferred4)) << show(c.p);
    }
}
