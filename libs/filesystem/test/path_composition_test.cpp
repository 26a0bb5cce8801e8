/*
 * Checks paths as text: joining, normal form, iteration, comparison and relative paths. Many
 * tables give a v3 and a v4 result for one input. The two differ mainly in whether a rooted tail
 * replaces the path it is appended to, and in whether a trailing separator stands for a dot or an
 * empty element. That last element then shows up again in normal form and comparison, so a change
 * to iteration can move results in several tests.
 */
#include <gtest/gtest.h>

#include <quelm/win32/path_translation.hpp>

#include "path_testing.hpp"

using namespace path_testing;

TEST(Append, DiffersByBehaviourSet) {
    struct Case {
        wchar_t const *p, *tail, *v3, *v4;
    };
    const Case cases[] = {
        {L"foo", L"/bar", L"foo/bar", L"/bar"},
        {LR"(E:\foo)", L"D:x", LR"(E:\foo\D:x)", L"D:x"},
        {LR"(E:\foo)", L"E:x", LR"(E:\foo\E:x)", LR"(E:\foo\x)"},
        {LR"(E:\foo)", L"/x", LR"(E:\foo/x)", L"E:/x"},
        {L"foo", L"", L"foo", LR"(foo\)"},
        {LR"(E:\foo)", LR"(D:\x)", LR"(E:\foo\D:\x)", LR"(D:\x)"},
        {LR"(E:\foo)", L"E:", LR"(E:\foo\E:)", LR"(E:\foo\)"},
        {L"", L"E:x", L"E:x", L"E:x"},
        {L"E:", L"x", L"E:x", L"E:x"},
        {L"foo/", L"bar", L"foo/bar", L"foo/bar"},
        {L"foo/", L"", L"foo/", L"foo/"},
        {L"", L"", L"", L""},
        {LR"(\\srv\share)", L"x", LR"(\\srv\share\x)", LR"(\\srv\share\x)"},
        {LR"(\\srv\share)", L"/x", LR"(\\srv\share/x)", LR"(\\srv/x)"},
        {L"a", LR"(\\srv\x)", LR"(a\\srv\x)", LR"(\\srv\x)"},
        {L"a", LR"(\\?\C:\x)", LR"(a\\?\C:\x)", LR"(\\?\C:\x)"},
        {L"C:", LR"(\x)", LR"(C:\x)", LR"(C:\x)"},
        {LR"(C:\)", L"x", LR"(C:\x)", LR"(C:\x)"},
        {LR"(\\server\share\)", L"x", LR"(\\server\share\x)", LR"(\\server\share\x)"},
        {LR"(\\?\UNC\srv)", L"sh", LR"(\\?\UNC\srv\sh)", LR"(\\?\UNC\srv\sh)"},
        {LR"(\\.\pipe)", L"x", LR"(\\.\pipe\x)", LR"(\\.\pipe\x)"},
        {LR"(\\?\)", L"x", LR"(\\?\x)", LR"(\\?\x)"},
        {L"a//", L"b", L"a//b", L"a//b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(appended(version::v3, path(c.p), c.tail)), show(c.v3))
            << show(c.p) << " / " << show(c.tail);
        EXPECT_EQ(show(appended(version::v4, path(c.p), c.tail)), show(c.v4))
            << show(c.p) << " / " << show(c.tail);
    }
}

TEST(Append, ARangeInsideThePathActsAsACopy) {
    for (version v : {version::v3, version::v4}) {
        for (wchar_t const* text : {L"foo", L"E:x", LR"(E:\x)", L"a/b/", L"/x", LR"(\\srv\s)"}) {
            path self(text);
            // The expected value is built from a separate string; the calls below read from the
            // very buffer they extend, which may move as it grows.
            std::wstring const copy = self.native();
            path const want = appended(v, self, copy);
            if (v == version::v3)
                algorithms::append_v3(self, self.native().data(),
                                      self.native().data() + self.size());
            else
                algorithms::append_v4(self, self.native().data(),
                                      self.native().data() + self.size());
            EXPECT_EQ(show(self), show(want)) << name_of(v) << " " << show(text);
        }
    }
    path p(L"foo");
    p /= p;
    EXPECT_EQ(show(p), "foo\\foo");
    path q(L"dir/name");
    std::wstring const& s = q.native();
    // Offset 4 skips dir/, so the range is name inside q's own string.
    algorithms::append_v4(q, s.data() + 4, s.data() + s.size());  // a part of itself
    EXPECT_EQ(show(q), "dir/name\\name");
}

TEST(Concat, AddsCharactersWithoutASeparator) {
    path p(L"foo");
    p += L"bar";
    // Unlike in an append, a leading slash never re-roots the path; the characters are just added.
    p += path(L"/x");
    p += L'.';
    p.concat(L"y");
    EXPECT_EQ(show(p), "foobar/x.y");
}

TEST(LexicallyNormal, DiffersByBehaviourSet) {
    struct Case {
        wchar_t const *p, *v3, *v4;
    };
    // A name cancels with a following dot-dot: a/./b/../c loses the dot, then b, and leaves a\c.
    // In foo/../.. the second one has nothing to cancel and stays; foo/.. has nothing left and
    // becomes a dot. A trailing separator turns into \. in v3. In v4 it stays a separator, but is
    // dropped after a final dot-dot. v4 also keeps the root name's slashes as written.
    const Case cases[] = {
        {L"foo/", LR"(foo\.)", LR"(foo\)"},
        {L"foo/.", LR"(foo\.)", LR"(foo\)"},
        {L"../", LR"(..\.)", L".."},
        {L"E:../", LR"(E:..\.)", L"E:.."},
        {L"//server/share/", LR"(\\server\share\.)", LR"(//server\share\)"},
        {L"foo/..", L".", L"."},
        {L".", L".", L"."},
        {L"a/./b/../c", LR"(a\c)", LR"(a\c)"},
        {L"foo/../..", L"..", L".."},
        {L"E:/a/b/..", LR"(E:\a)", LR"(E:\a)"},
        {L"/..", LR"(\..)", LR"(\..)"},
        {LR"(E:\..)", LR"(E:\..)", LR"(E:\..)"},
        {L"", L"", L""},
        {L"a//b", LR"(a\b)", LR"(a\b)"},
        {L"./a/", LR"(a\.)", LR"(a\)"},
        {L"../../a/../b", LR"(..\..\b)", LR"(..\..\b)"},
        {L"E:a/../..", L"E:..", L"E:.."},
        {LR"(\\?\C:\a\..\b)", LR"(\\?\C:\b)", LR"(\\?\C:\b)"},
        {L"/", LR"(\)", LR"(\)"},
        {L"///a/./", LR"(\a\.)", LR"(\a\)"},
        {L"a/../../", LR"(..\.)", L".."},
        {L"C:", L"C:", L"C:"},
        {LR"(C:\)", LR"(C:\)", LR"(C:\)"},
        {LR"(C:.\..\x)", LR"(C:..\x)", LR"(C:..\x)"},
        {LR"(\\server\share\)", LR"(\\server\share\.)", LR"(\\server\share\)"},
        {LR"(\\?\UNC\srv\..\sh)", LR"(\\?\UNC\sh)", LR"(\\?\UNC\sh)"},
        {LR"(\\.\pipe\x\.)", LR"(\\.\pipe\x\.)", LR"(\\.\pipe\x\)"},
        {LR"(\\?\)", LR"(\\?\)", LR"(\\?\)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(lexically_normal(version::v3, path(c.p))), show(c.v3)) << show(c.p);
        EXPECT_EQ(show(lexically_normal(version::v4, path(c.p))), show(c.v4)) << show(c.p);
    }
}

TEST(Iteration, ElementsByBehaviourSet) {
    struct Case {
        wchar_t const* p;
        char const *v3, *v4;
    };
    const Case cases[] = {
        {L"/foo/bar/", "[/][foo][bar][.]", "[/][foo][bar][]"},
        {LR"(E:\a\\b)", "[E:][/][a][b]", "[E:][/][a][b]"},
        {L"E:", "[E:]", "[E:]"},
        {LR"(E:\)", "[E:][/]", "[E:][/]"},
        {L"E:a/", "[E:][a][.]", "[E:][a][]"},
        {LR"(\\server\share\)", "[\\\\server][/][share][.]", "[\\\\server][/][share][]"},
        {LR"(\\server\)", "[\\\\server][/]", "[\\\\server][/]"},
        {LR"(\\?\UNC\srv\sh)", "[\\\\?\\UNC][/][srv][sh]", "[\\\\?\\UNC][/][srv][sh]"},
        {LR"(\\?\)", "[\\\\?\\]", "[\\\\?\\]"},
        {LR"(\\?\C:\x)", "[\\\\?\\C:][/][x]", "[\\\\?\\C:][/][x]"},
        {LR"(\\.\pipe)", "[\\\\.\\pipe]", "[\\\\.\\pipe]"},
        {L"//", "[//]", "[//]"},
        {L"///a", "[/][a]", "[/][a]"},
        {L"///", "[/]", "[/]"},
        {L"a//b//", "[a][b][.]", "[a][b][]"},
        {L"./..", "[.][..]", "[.][..]"},
        {L"1:", "[1:]", "[1:]"},
        {L"", "", ""},
    };
    for (const auto& c : cases) {
        path const p(c.p);
        EXPECT_EQ(forward_elements(version::v3, p), c.v3) << show(c.p);
        EXPECT_EQ(forward_elements(version::v4, p), c.v4) << show(c.p);
        // The expected text is the same as forwards, so the helper has to hand back the elements
        // in path order.
        EXPECT_EQ(backward_elements(version::v3, p), c.v3) << "backwards " << show(c.p);
        EXPECT_EQ(backward_elements(version::v4, p), c.v4) << "backwards " << show(c.p);
    }
}

TEST(Compare, ElementByElementOverUnsignedUnits) {
    struct Case {
        wchar_t const *a, *b;
        int want;
    };
    const Case cases[] = {
        {L"a/b", LR"(a\b)", 0},
        {L"a", L"a/", -1},
        {LR"(E:\a)", L"E:/a", 0},
        {L"//srv", LR"(\\srv)", -1},  // two forms of one root name differ
        {L"a//b", L"a/b", 0},
        {L"a/b", L"a/c", -1},
        {L"ab", L"a/b", 1},
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"/a", L"a", -1},
        // U+1F600 sorts after U+E000 over 32-bit units.
        {L"\x1F600", L"\xE000", 1},
        {L"\xFFFF", L"\x10000", -1},
        {LR"(\\?\C:\x)", LR"(\\?\c:\x)", -1},
        {LR"(\\server\share\)", L"//server/share/", 1},
        {LR"(C:\)", L"C:", 1},
    };
    for (const auto& c : cases) {
        path const a(c.a), b(c.b);
        EXPECT_EQ(algorithms::compare_v3(a, b), c.want) << show(c.a) << " vs " << show(c.b);
        EXPECT_EQ(algorithms::compare_v4(a, b), c.want) << show(c.a) << " vs " << show(c.b);
        // Swapping the arguments must flip the sign and nothing else.
        EXPECT_EQ(algorithms::compare_v4(b, a), -c.want) << show(c.b) << " vs " << show(c.a);
        EXPECT_EQ(algorithms::lex_compare_v3(a.begin(), a.end(), b.begin(), b.end()), c.want);
        EXPECT_EQ(algorithms::lex_compare_v4(a.begin(), a.end(), b.begin(), b.end()), c.want);
    }
    // The trailing element differs: "." in v3 and empty in v4.
    EXPECT_EQ(algorithms::compare_v3(path(L"a/"), path(L"a/.")), 0);
    EXPECT_EQ(algorithms::compare_v4(path(L"a/"), path(L"a/.")), -1);
}

TEST(LexicallyRelative, WalksTheV4Elements) {
    struct Case {
        wchar_t const *p, *base, *relative, *proximate;
    };
    // Common leading elements are dropped, then each name left in base gives one dot-dot before
    // the rest of p: /a/b/c against /a/d has d left and gives ..\b\c. A dot-dot in base takes one
    // off the count and a dot adds nothing, so a/./c/.. needs no step up and gives b. A count
    // below zero, as for a/b/../.., or no common element gives an empty result, and proximate then
    // returns p.
    const Case cases[] = {
        {L"/a/b/c", L"/a/d", LR"(..\b\c)", LR"(..\b\c)"},
        {L"a/b", L"a/b/c", L"..", L".."},
        {L"a/b/c", L"a/b", L"c", L"c"},
        {L"E:/a", L"D:/a", L"", L"E:/a"},
        {L"a/b", L"a/b", L".", L"."},
        {L"", L"", L"", L""},
        {L"a", L"b", L"", L"a"},
        {L"a/b/", L"a/b", LR"(.)", LR"(.)"},
        {L"a/b/c/", L"a/b", LR"(c\)", LR"(c\)"},
        {L"a/b", L"a/b/../..", L"", L"a/b"},
        {L"a/b", L"a/./c/..", LR"(b)", LR"(b)"},
        {L"a/x", L"a/b/.", LR"(..\x)", LR"(..\x)"},
        {LR"(C:\a\b)", LR"(C:\a)", L"b", L"b"},
        {LR"(C:\a)", LR"(C:\a\b\c)", LR"(..\..)", LR"(..\..)"},
    };
    for (const auto& c : cases) {
        path const p(c.p), base(c.base);
        EXPECT_EQ(show(p.lexically_relative(base)), show(c.relative))
            << show(c.p) << " against " << show(c.base);
        EXPECT_EQ(show(p.lexically_proximate(base)), show(c.proximate))
            << show(c.p) << " against " << show(c.base);
    }
}

TEST(DotPaths, AreBuiltAtLoad) {
    EXPECT_EQ(show(quelm::filesystem::detail::dot_path()), ".");
    EXPECT_EQ(show(quelm::filesystem::detail::dot_dot_path()), "..");
    EXPECT_EQ(&quelm::filesystem::detail::dot_path(), &quelm::filesystem::detail::dot_path());
}

// Each escaped name has to stay one element after an append or replace_filename and translate back
// to exactly the bytes it began with, valid UTF-8 or not. The literal holding \xBA ends before b
// because b is a hex digit and would extend the escape.
TEST(Append, EscapedKernelNamesStayInsideTheirDirectory) {
    // A name read from a directory is escaped before it is joined; without
    // that, `c:passwd` would replace the path and `\etc` re-root it.
    char const* const hostile[] = {"c:passwd", "..\\x", "\\etc\\passwd", "\\\\srv\\share",
                                   "\xFF\xFE", "a\xEF\x80\xBA" "b", "C:\\", ".. "};
    for (char const* name : hostile) {
        std::wstring const escaped = quelm::win32::escape_kernel_name(name);
        for (version v : {version::v3, version::v4}) {
            path const joined = appended(v, path(LR"(C:\tmp\d)"), escaped);
            std::string posix;
            ASSERT_EQ(quelm::win32::translate_path(joined.native(), posix), 0u) << name;
            EXPECT_EQ(posix, std::string("/tmp/d/") + name) << name_of(v);
            path replaced(LR"(C:\tmp\d\old)");
            replaced.replace_filename(path(escaped));
            ASSERT_EQ(quelm::win32::translate_path(replaced.native(), posix), 0u) << name;
            EXPECT_EQ(posix, std::string("/tmp/d/") + name);
        }
    }
}
