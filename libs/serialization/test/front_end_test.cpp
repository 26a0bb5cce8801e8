// Round trips through the recording archive: the front end's protocol, the
// standard types, polymorphic pointers and shared ownership.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quelm/serialization/map.hpp>
#include <quelm/serialization/optional.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/shared_ptr.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/unique_ptr.hpp>
#include <quelm/serialization/utility.hpp>
#include <quelm/serialization/vector.hpp>

#include "recording_archive.hpp"

namespace fe {

// The virtual destructor makes the type polymorphic, which the dynamic_cast and the delete through
// a shape pointer in the tests below rely on.
struct shape {
    virtual ~shape() = default;
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & QUELM_SERIALIZATION_NVP(id);
    }
};

// The base part goes first and radius second. One function serves both directions, so loading
// reads the items in the order they were saved.
struct circle : shape {
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<shape>(*this);
        ar & QUELM_SERIALIZATION_NVP(radius);
    }
};

struct label {
    std::string text;
    std::wstring wide;
};
// label has no serialize member. This free function sits in the same namespace as label, so
// argument-dependent lookup can find it.
template <class Archive>
void serialize(Archive& ar, label& l, unsigned) {
    ar & quelm::serialization::make_nvp("text", l.text);
    ar & quelm::serialization::make_nvp("wide", l.wide);
}

class versioned {
public:
    int a = 0;
    int b = 0;
    // Starts at a value no test stores, so a load that never passed the version on would show up
    // as 99 instead of 2.
    unsigned seen_version = 99;

private:
    // save and load are private, so the library reaches them only through this friend.
    friend class quelm::serialization::access;
    template <class Archive>
    void save(Archive& ar, unsigned) const {
        ar << a << b;
    }
    // Reads b only if the stored version is at least 2. With version 1 the archive would be read
    // for a alone and b would keep its earlier value. save writes both, which matches the class
    // version 2 set below.
    template <class Archive>
    void load(Archive& ar, unsigned version) {
        seen_version = version;
        ar >> a;
        if (version >= 2) ar >> b;
    }
    QUELM_SERIALIZATION_SPLIT_MEMBER()
};

enum class colour : short { red = 1, blue = 7 };

struct everything {
    std::vector<int> numbers;
    std::vector<label> labels;
    std::map<std::string, int> counts;
    std::pair<int, std::string> pair;
    std::optional<label> maybe;
    std::optional<int> none;
    std::unique_ptr<label> owned;
    colour c = colour::red;
    bool flag = false;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The chain fixes the item order for saving and loading alike, so a new member has to be
        // added here as well as to the struct.
        ar & numbers & labels & counts & pair & maybe & none & owned & c & flag;
    }
};

}  // namespace fe

// This number is what load receives as its version and what the split-member test expects in
// seen_version.
QUELM_CLASS_VERSION(fe::versioned, 2)
QUELM_CLASS_EXPORT(fe::circle)

namespace {

using quelm::archive::item;
using quelm::archive::recording_iarchive;
using quelm::archive::recording_oarchive;

// T is deduced from the argument, so passing a shape pointer saves through the pointer, with shape
// as the static type, and not as a plain object.
template <class T>
std::vector<item> save_one(T const& value) {
    std::vector<item> items;
    recording_oarchive oa(items);
    oa << value;
    return items;
}

TEST(FrontEnd, StandardTypesRoundTrip) {
    fe::everything out;
    out.numbers = {1, -2, 3};
    out.labels = {{"a", L"\u00e9"}, {"bc", L"x"}};
    out.counts = {{"one", 1}, {"two", 2}};
    out.pair = {5, "five"};
    out.maybe = fe::label{"m", L"w"};
    out.owned = std::make_unique<fe::label>(fe::label{"owned", L""});
    out.c = fe::colour::blue;
    out.flag = true;
    auto items = save_one(out);

    fe::everything in;
    // Filled beforehand so that loading the empty optional has to clear it. Left empty, the check
    // below would pass even if nothing were loaded.
    in.none = 3;
    recording_iarchive ia(items);
    ia >> in;
    EXPECT_EQ(in.numbers, out.numbers);
    // Stops the test here on a wrong size, because the next checks index into the vector.
    ASSERT_EQ(in.labels.size(), 2u);
    EXPECT_EQ(in.labels[1].text, "bc");
    EXPECT_EQ(in.labels[0].wide, L"\u00e9");
    EXPECT_EQ(in.counts, out.counts);
    EXPECT_EQ(in.pair, out.pair);
    ASSERT_TRUE(in.maybe);
    EXPECT_EQ(in.maybe->text, "m");
    EXPECT_FALSE(in.none);
    ASSERT_TRUE(in.owned);
    EXPECT_EQ(in.owned->text, "owned");
    EXPECT_EQ(in.c, fe::colour::blue);
    EXPECT_TRUE(in.flag);
    // The load must use up every item. Leftovers would mean that saving and loading disagree on
    // the layout, even if the values match.
    EXPECT_EQ(ia.position(), items.size());
}

TEST(FrontEnd, SplitMemberSeesTheStoredVersion) {
    fe::versioned out;
    out.a = 4;
    out.b = 5;
    auto items = save_one(out);
    fe::versioned in;
    recording_iarchive ia(items);
    ia >> in;
    EXPECT_EQ(in.seen_version, 2u);
    EXPECT_EQ(in.a, 4);
    EXPECT_EQ(in.b, 5);
}

// The saved pointer has static type shape, so only the export of circle above lets the load create
// a circle. The cast gives null if a plain shape came back. The loaded object belongs to the
// caller, hence the delete.
TEST(FrontEnd, PolymorphicPointerThroughBaseLoadsAsDerived) {
    fe::circle c;
    c.id = 3;
    c.radius = 2.5;
    fe::shape* out = &c;
    auto items = save_one(out);

    fe::shape* in = nullptr;
    recording_iarchive ia(items);
    ia >> in;
    auto* loaded = dynamic_cast<fe::circle*>(in);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->id, 3);
    EXPECT_EQ(loaded->radius, 2.5);
    delete in;
}

TEST(FrontEnd, SharedObjectLoadsAsOneObjectWithOneCount) {
    auto c = std::make_shared<fe::circle>();
    c->radius = 1;
    std::shared_ptr<fe::shape> through_base = c;
    std::pair<std::shared_ptr<fe::circle>, std::shared_ptr<fe::shape>> out{c, through_base};
    auto items = save_one(out);

    // Declared outside the block so that the archive is gone before the count is read. References
    // an archive might still hold would otherwise raise it above the two in the pair.
    std::pair<std::shared_ptr<fe::circle>, std::shared_ptr<fe::shape>> in;
    {
        recording_iarchive ia(items);
        ia >> in;
    }
    ASSERT_TRUE(in.first && in.second);
    // Compared as shape pointers, since the two members have different static types. Equal
    // addresses show one object, and the count of 2 shows one shared owner group.
    EXPECT_EQ(static_cast<fe::shape*>(in.first.get()), in.second.get());
    EXPECT_EQ(in.first.use_count(), 2);
}

}  // namespace
