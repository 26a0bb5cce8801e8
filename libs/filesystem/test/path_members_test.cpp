// Built twice, once per behaviour set: the header-level members must follow
// QUELM_FILESYSTEM_VERSION.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <quelm/filesystem/path.hpp>

using quelm::filesystem::path;

namespace {

// Only one side of each v3 choice below is checked in a given build, so a changed expectation
// needs both builds to run.
constexpr bool v3 = QUELM_FILESYSTEM_VERSION == 3;

std::vector<std::wstring> elements(path const& p) {
    std::vector<std::wstring> out;
    for (path const& e : p) out.push_back(e.native());
    return out;
}

}  // namespace

TEST(PathMembers, FollowTheSelectedBehaviourSet) {
    path const p(L"C:/dir/.profile/");
    // The trailing separator counts as a last element: "." in v3, an empty name in v4.
    EXPECT_EQ(p.filename().native(), v3 ? L"." : L"");
    EXPECT_EQ(path(L".profile").extension().native(), v3 ? L".profile" : L"");
    EXPECT_EQ(path(L".profile").stem().native(), v3 ? L"" : L".profile");
    EXPECT_EQ(p.lexically_normal().native(), v3 ? LR"(C:\dir\.profile\.)" : LR"(C:\dir\.profile\)");
    // A tail with a root directory is joined on in v3 but replaces the whole path in v4.
    EXPECT_EQ((path(L"foo") / L"/bar").native(), v3 ? L"foo/bar" : L"/bar");
    EXPECT_EQ(path(L"foo/bar").remove_filename().native(), v3 ? L"foo" : L"foo/");
    EXPECT_EQ(path(LR"(\\srv\a)").generic_wstring(), v3 ? L"//srv/a" : LR"(\\srv/a)");
    EXPECT_EQ(path(L"//srv/a").make_preferred().native(), v3 ? LR"(\\srv\a)" : LR"(//srv\a)");
    std::vector<std::wstring> const want = {L"C:", L"/", L"dir", L".profile", v3 ? L"." : L""};
    EXPECT_EQ(elements(p), want);
    std::vector<std::wstring> backwards;
    // Decrements before reading, because end() can't be dereferenced, and inserts at the front to
    // restore forward order.
    for (auto it = p.end(); it != p.begin();) backwards.insert(backwards.begin(), (--it)->native());
    EXPECT_EQ(backwards, want);
    // Comparison goes by element: "a/" ends in "." under v3 and so equals "a/.", while under v4
    // its empty last element sorts before ".".
    EXPECT_EQ(path(L"a/").compare(path(L"a/.")), v3 ? 0 : -1);
}

TEST(PathMembers, DecomposeAWindowsPath) {
    path const p(LR"(C:\data\report.txt)");
    EXPECT_EQ(p.root_name().native(), L"C:");
    EXPECT_EQ(p.root_directory().native(), LR"(\)");
    EXPECT_EQ(p.root_path().native(), LR"(C:\)");
    EXPECT_EQ(p.relative_path().native(), LR"(data\report.txt)");
    EXPECT_EQ(p.parent_path().native(), LR"(C:\data)");
    EXPECT_EQ(p.filename().native(), L"report.txt");
    EXPECT_EQ(p.stem().native(), L"report");
    EXPECT_EQ(p.extension().native(), L".txt");
    // Absolute takes both a root name and a root directory; the two failing cases below lack one
    // each.
    EXPECT_TRUE(p.is_absolute());
    EXPECT_FALSE(path(L"/x").is_absolute()) << "no root name";
    EXPECT_FALSE(path(L"C:x").is_absolute()) << "no root directory";
    EXPECT_TRUE(path(LR"(\\srv\share\x)").is_absolute());
    path q = p;
    // The missing dot is supplied, so L"bak" gives report.bak.
    q.replace_extension(L"bak");
    EXPECT_EQ(q.native(), LR"(C:\data\report.bak)");
    q.replace_filename(L"other");
    EXPECT_EQ(q.native(), LR"(C:\data\other)");
}

TEST(PathMembers, OrderAsAMapKeyByElements) {
    std::map<path, int> m;
    // All three spellings split into "a" and "b", so they share one entry and the last assignment,
    // 3, remains.
    m[path(L"a/b")] = 1;
    m[path(LR"(a\b)")] = 2;
    m[path(L"a//b")] = 3;
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->second, 3);
    EXPECT_TRUE(path(L"a") < path(L"b"));
    EXPECT_TRUE(path(L"a/b") == path(LR"(a\b)"));
}

TEST(PathMembers, NarrowTextConvertsThroughThePathLocale) {
    path const p("dir/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(p.native(), L"dir/\x00E9t\x00E9");
    EXPECT_EQ(p.string(), "dir/\xC3\xA9t\xC3\xA9");
    path q(L"x");
    // /= puts in a preferred separator, giving x\y, while += appends the text as it is, giving
    // x\yz.
    q /= std::string("y");
    q += std::string("z");
    EXPECT_EQ(q.native(), LR"(x\yz)");
}
