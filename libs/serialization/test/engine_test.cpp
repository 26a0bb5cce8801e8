// The archive engine through the recording archive: the exact items it
// writes, what it does with them on input, and malformed input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/shared_ptr.hpp>
#include <quelm/serialization/unique_ptr.hpp>
#include <quelm/serialization/vector.hpp>

#include "recording_archive.hpp"

namespace eng {

// Tracked, with class information, version 3.
struct x_class {
    int data = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & data;
    }
};

struct inner {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & v;
    }
};
struct outer {
    inner in;  // at offset zero: same address, another class
    int w = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The member in goes first, so its class and object id are stored between the ids of outer
        // and the two integers.
        ar & in & w;
    }
};

// Created only through pointers; counts its lives.
struct node {
    // The default constructor and the destructor are the only places that change the count.
    // Copying is deleted, so no object can come to life without being counted, and a leak or a
    // double delete shifts the number.
    static inline int alive = 0;
    node() { ++alive; }
    ~node() { --alive; }
    node(node const&) = delete;
    int value = 0;
    node* next = nullptr;
    node* other = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & value & next & other;
    }
};

// Never tracked, and created only through pointers: each pointer to it
// stores a copy.
struct loose {
    // Counted in the same way as node, but here the count also shows the copies: two pointers to
    // one loose object load as two objects.
    static inline int alive = 0;
    loose() { ++alive; }
    ~loose() { --alive; }
    loose(loose const&) = delete;
    int value = 0;
    loose* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & value & next;
    }
};

// Owns its child through a unique_ptr.
struct owner {
    // Loading hands the created node to this pointer, so from then on the owner, and not the
    // archive, has to delete it.
    std::unique_ptr<node> child;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & child;
    }
};

// The virtual destructor makes the hierarchy polymorphic, so a save through a poly_base pointer
// goes by the class of the whole object. Its empty serialize writes no data, yet the class still
// gets its own id and version when tracked.
struct poly_base {
    virtual ~poly_base() = default;
    template <class Archive>
    void serialize(Archive&, unsigned) {}
};
struct poly_127 : poly_base {
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<poly_base>(*this);
    }
};
struct poly_128 : poly_base {
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<poly_base>(*this);
    }
};
// Has an implement line below but no key line, so there is no name to store for it, and a save
// through a base pointer must fail.
struct poly_keyless : poly_base {
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & quelm::serialization::base_object<poly_base>(*this);
    }
};

// The returned pointer has to stay good after the call, so the strings are static, one for fill
// 'b' and one for other fills. A slot is filled on its first call and then left alone: a later
// call with the same fill returns the first string, whatever its n.
inline char const* key_of_length(unsigned n, char fill) {
    static std::string keys[2];
    std::string& k = keys[fill == 'b'];
    if (k.empty()) k.assign(n, fill);
    return k.c_str();
}

}  // namespace eng

// Without tracking there are no object ids, so nothing in the archive can say that two pointers
// named the same object. The node class has no such line and still gets an object id when saved
// through a pointer.
QUELM_CLASS_TRACKING(eng::loose, track_never)

QUELM_CLASS_VERSION(eng::x_class, 3)
QUELM_CLASS_TRACKING(eng::x_class, track_always)
QUELM_CLASS_TRACKING(eng::inner, track_always)
QUELM_CLASS_TRACKING(eng::outer, track_always)
QUELM_CLASS_EXPORT_KEY2(eng::poly_127, eng::key_of_length(127, 'a'))
QUELM_CLASS_EXPORT_KEY2(eng::poly_128, eng::key_of_length(128, 'b'))
QUELM_CLASS_EXPORT_KEY2(eng::node, "eng::node")
QUELM_CLASS_EXPORT_KEY2(eng::x_class, "eng::x_class")
QUELM_CLASS_EXPORT_IMPLEMENT(eng::poly_127)
QUELM_CLASS_EXPORT_IMPLEMENT(eng::poly_128)
QUELM_CLASS_EXPORT_IMPLEMENT(eng::poly_keyless)

namespace {

using quelm::archive::archive_exception;
using quelm::archive::item;
using quelm::archive::item_kind;
using quelm::archive::recording_iarchive;
using quelm::archive::recording_oarchive;
using quelm::archive::render;

// Makes an item of any kind that carries a number, plain integers included, not just the id kinds.
item id(item_kind kind, std::int64_t value) { return item{kind, value, 0, {}, {}}; }
// Carries its key in the text field and leaves the number at zero.
item name(char const* key) { return item{item_kind::class_name, 0, 0, key, {}}; }

TEST(Engine, WorkedExampleItemSequence) {
    eng::x_class a;
    a.data = 7;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << a;
        eng::x_class const* pointer = &a;
        oa << pointer;
        eng::x_class const* null = nullptr;
        oa << null;
        EXPECT_EQ(oa.get_library_version(), 20);
    }
    // Class information is written once, with the first object. The pointer to the same object
    // needs two references and no data, and the null pointer is the single class id -1.
    EXPECT_EQ(render(items),
              "class_id_optional 0\ntracking 1\nversion 3\nobject_id 0\ninteger 7\n"
              "class_id_reference 0\nobject_reference 0\nclass_id -1\n");

    eng::x_class loaded;
    eng::x_class* pointer = nullptr;
    // Starts out non-null, so the null checked below must have come from the load.
    eng::x_class* null = &loaded;
    recording_iarchive ia(items);
    ia >> loaded >> pointer >> null;
    EXPECT_EQ(loaded.data, 7);
    // The pointer is resolved to the address at which the value was loaded, so loaded has to stay
    // where it is between the two loads.
    EXPECT_EQ(pointer, &loaded);
    EXPECT_EQ(null, nullptr);
    // Every item was consumed; a load that read too few would leave the position short of the end.
    EXPECT_EQ(ia.position(), items.size());
}

TEST(Engine, SameAddressWithAnotherClassIsAnotherObject) {
    eng::outer o;
    o.in.v = 1;
    o.w = 2;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << o;
        eng::inner const* to_member = &o.in;
        // This address equals that of o. The lookup must use the class as well, or the pointer
        // would be stored as object 0, the outer, instead of object 1.
        oa << to_member;
    }
    EXPECT_EQ(render(items),
              "class_id_optional 0\ntracking 1\nversion 0\nobject_id 0\n"
              "class_id_optional 1\ntracking 1\nversion 0\nobject_id 1\ninteger 1\ninteger 2\n"
              "class_id_reference 1\nobject_reference 1\n");
}

TEST(Engine, ObjectSavedTwiceIsStoredOnceAndTheSecondTargetLeftAlone) {
    eng::x_class a;
    a.data = 5;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << a << a;
    }
    // The repeated value adds one item, the object reference, with no class id before it.
    EXPECT_EQ(render(items),
              "class_id_optional 0\ntracking 1\nversion 3\nobject_id 0\ninteger 5\n"
              "object_reference 0\n");
    eng::x_class first, second;
    // A value that is not in the archive: if the load wrote to second at all, -1 would be replaced
    // by 5.
    second.data = -1;
    recording_iarchive ia(items);
    ia >> first >> second;
    EXPECT_EQ(first.data, 5);
    EXPECT_EQ(second.data, -1);
}

TEST(Engine, ValueAfterPointerIsPointerConflictPointerAfterValueIsAReference) {
    eng::x_class a;
    std::vector<item> items;
    recording_oarchive oa(items);
    eng::x_class const* pointer = &a;
    // Storing the object through a pointer first makes the later save by value a conflict. The
    // opposite order, a value and then a pointer, gives a plain reference, as in the worked
    // example.
    oa << pointer;
    try {
        oa << a;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::pointer_conflict);
    }
    // The class first met through a pointer: class_id, then no class info again.
    EXPECT_EQ(render(items), "class_id 0\ntracking 1\nversion 3\nobject_id 0\ninteger 0\n");
}

TEST(Engine, PolymorphicClassMetAsObjectFirstGetsNoNameWithItsPointer) {
    eng::poly_127 object;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << object;
        // Points at the base, but the save finds the whole object, so the references name class 0
        // and object 0 and not the base part, which is number 1 in both.
        eng::poly_base const* through_base = &object;
        oa << through_base;
    }
    // The name is stored only when a class is first met through a pointer. Here the value
    // introduced the class, so no class_name item appears.
    EXPECT_EQ(render(items),
              "class_id_optional 0\ntracking 1\nversion 0\nobject_id 0\n"
              "class_id_optional 1\ntracking 1\nversion 0\nobject_id 1\n"  // its base part
              "class_id_reference 0\nobject_reference 0\n");
}

TEST(Engine, ClassKeyOf127CharactersIsStored128IsTooLong) {
    std::vector<item> items;
    recording_oarchive oa(items);
    eng::poly_127 ok;
    eng::poly_base const* p = &ok;
    oa << p;
    // Stops the test before items[1] is touched if the save wrote too little. Item 0 is the class
    // id and item 1 the name.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[1].kind, item_kind::class_name);
    EXPECT_EQ(items[1].text.size(), 127u);

    eng::poly_128 too_long;
    // The pointer's static type stays poly_base, so the key comes from the object's real class,
    // and 128 characters are one too many.
    p = &too_long;
    try {
        oa << p;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::class_name_too_long);
    }
    eng::poly_keyless keyless;
    p = &keyless;
    // The same archive goes on being used after the exception before it; the error expected now is
    // the one for a class without a key.
    try {
        oa << p;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::unregistered_class);
    }
}

TEST(Engine, ResetObjectAddressMovesTheObjectJustLoadedAndItsTrackedMembers) {
    eng::outer o;
    o.in.v = 9;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << o;
        eng::inner const* to_member = &o.in;
        oa << to_member;
    }
    eng::outer loaded, moved;
    eng::inner* to_member = nullptr;
    recording_iarchive ia(items);
    ia >> loaded;
    // The new address comes first and the old one second. The tracked member in was loaded inside
    // the old object, so its recorded address moves too, and the pointer loaded next gives
    // &moved.in.
    ia.reset_object_address(&moved, &loaded);
    ia >> to_member;
    EXPECT_EQ(to_member, &moved.in);
}

TEST(Engine, ResetObjectAddressAfterAPointerLoadDoesNothing) {
    eng::x_class a;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        eng::x_class const* p = &a;
        oa << p << p;
    }
    recording_iarchive ia(items);
    eng::x_class* first = nullptr;
    eng::x_class* second = nullptr;
    // The object is created on the heap by this load, unlike a value that the caller may move, so
    // the reset below must not redirect its address.
    ia >> first;
    eng::x_class elsewhere;
    ia.reset_object_address(&elsewhere, first);
    ia >> second;
    EXPECT_EQ(second, first);
    // One delete is enough because second is the same object. The caller does it here, as
    // delete_created_pointers is not called in this test.
    delete first;
}

TEST(Engine, NullPointerReadsOnlyItsClassId) {
    std::vector<item> items{id(item_kind::class_id, -1), id(item_kind::integer, 4)};
    recording_iarchive ia(items);
    // An arbitrary non-null address that is never followed; it makes certain that the null comes
    // from the load.
    eng::node* p = reinterpret_cast<eng::node*>(&items);
    int after = 0;
    ia >> p >> after;
    EXPECT_EQ(p, nullptr);
    // Reading 4 shows that the null pointer took one item: had it looked for tracking or a
    // version, the integer would have been consumed or refused.
    EXPECT_EQ(after, 4);
}

// Loads two node pointers from `items`, freeing whatever was created.
archive_exception::exception_code load_nodes(std::vector<item> const& items) {
    // Both pointers go through one archive, so ids learned by the first load hold for the second.
    // The created nodes are deleted on both ways out, which is what lets the caller check for
    // leaks with the live count.
    recording_iarchive ia(items);
    eng::node* first = nullptr;
    eng::node* second = nullptr;
    try {
        ia >> first >> second;
    } catch (archive_exception const& e) {
        ia.delete_created_pointers();
        return e.code;
    }
    ia.delete_created_pointers();
    return archive_exception::uninitialized_exception;  // no error
}

TEST(Engine, MalformedClassIdsAndMismatchedReferencesAreRefused) {
    // The two items that follow the id of a class when it is new to the archive.
    auto const preamble = std::vector<item>{id(item_kind::tracking, 1), id(item_kind::version, 0)};
    // Joins two item lists; head is a copy, so first_node can be used again in several rows.
    auto with = [&](std::vector<item> head, std::vector<item> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A valid first node: class 0 (node), object 0, value, two null pointers.
    std::vector<item> const first_node = with(
        {id(item_kind::class_id, 0)},
        with(preamble, {id(item_kind::object_id, 0), id(item_kind::integer, 1),
                        id(item_kind::class_id, -1), id(item_kind::class_id, -1)}));
    struct Case {
        char const* what;
        std::vector<item> items;
        archive_exception::exception_code want;
    };
    // A new class must take the next free id. With no class known that is 0, so 1 is refused;
    // after first_node it is 1, so 2 is refused. The last row names class 0 and object 0 again,
    // which are known by then, and loads as a reference.
    const Case cases[] = {
        {"class id -2", {id(item_kind::class_id, -2)}, archive_exception::unregistered_class},
        {"class id n+1", {id(item_kind::class_id, 1)}, archive_exception::unregistered_class},
        {"class id 32767", {id(item_kind::class_id, 32767)}, archive_exception::unregistered_class},
        {"class id -32768", {id(item_kind::class_id, -32768)}, archive_exception::unregistered_class},
        {"second pointer names class 2",
         with(first_node, {id(item_kind::class_id, 2)}),
         archive_exception::unregistered_class},
        {"unknown class name",
         {id(item_kind::class_id, 0), name("eng::no_such_class")},
         archive_exception::input_stream_error},  // node is not polymorphic: no name is read
        {"end of input", with(first_node, {}), archive_exception::input_stream_error},
        {"well formed", with(first_node, {id(item_kind::class_id, 0), id(item_kind::object_id, 0)}),
         archive_exception::uninitialized_exception},
    };
    for (auto const& c : cases) EXPECT_EQ(load_nodes(c.items), c.want) << c.what;
    // The count is absolute here, since no node of the test's own is alive: whatever the refused
    // loads created must be gone.
    EXPECT_EQ(eng::node::alive, 0);
}

TEST(Engine, ReferenceToAnObjectOfAnotherClassIsPointerConflict) {
    // Object 0 is an x_class loaded by value; a node pointer then names it.
    std::vector<item> items{
        id(item_kind::class_id_optional, 0), id(item_kind::tracking, 1), id(item_kind::version, 3),
        id(item_kind::object_id, 0), id(item_kind::integer, 1),
        id(item_kind::class_id, 1), id(item_kind::tracking, 1), id(item_kind::version, 0),
        id(item_kind::object_id, 0)};
    // The value load binds object 0 to x and to class 0. The pointer then introduces class 1
    // correctly, so the conflict arises at the last item, where object 0 turns out to have the
    // wrong class.
    recording_iarchive ia(items);
    eng::x_class x;
    eng::node* p = nullptr;
    ia >> x;
    try {
        ia >> p;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::pointer_conflict);
    }
    // The pointer must not end up with the address of x, which is no node.
    EXPECT_EQ(p, nullptr);
}

TEST(Engine, NewClassIdOfAClassAlreadyKnownIsRefused) {
    // x_class is class 0 from a value load; a pointer to it then claims it
    // is new under id 1.
    std::vector<item> items{
        id(item_kind::class_id_optional, 0), id(item_kind::tracking, 1), id(item_kind::version, 3),
        id(item_kind::object_id, 0), id(item_kind::integer, 1), id(item_kind::class_id, 1)};
    recording_iarchive ia(items);
    eng::x_class x;
    eng::x_class* p = nullptr;
    ia >> x;
    // Accepting the id would give one class two numbers in the same archive, 0 from the value and
    // 1 from the pointer.
    EXPECT_THROW(ia >> p, archive_exception);
}

TEST(Engine, DeleteCreatedPointersAfterAFailedLoadFreesEveryObjectOnce) {
    // A ring of three nodes with cross links, cut short at several points.
    eng::node n[3];
    // Node 0 gets next 1 and other 2, node 1 gets 2 and 0, node 2 gets 0 and 1. Saving node 0
    // therefore reaches all three, and some pointers lead back to nodes whose own load is still
    // under way.
    for (int i = 0; i < 3; ++i) {
        n[i].value = i;
        n[i].next = &n[(i + 1) % 3];
        n[i].other = &n[(i + 2) % 3];
    }
    // Taken after the ring exists, so it is 3 if no other node is alive, and the loaded nodes are
    // counted on top of it.
    int const outside = eng::node::alive;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        eng::node const* head = &n[0];
        oa << head;
    }
    // Runs from no items to all of them, so the input ends once at every item boundary, and the
    // last round is the load that succeeds.
    for (std::size_t cut = 0; cut <= items.size(); ++cut) {
        std::vector<item> part(items.begin(), items.begin() + cut);
        recording_iarchive ia(part);
        eng::node* head = nullptr;
        try {
            ia >> head;
        } catch (archive_exception const&) {
        }
        if (cut == items.size()) {
            ASSERT_NE(head, nullptr);
            // Three steps along next return to the start, which holds only if the references were
            // resolved to the loaded nodes and no extra copies were made.
            EXPECT_EQ(head->next->next->next, head);
            EXPECT_EQ(head->other, head->next->next);
            EXPECT_EQ(eng::node::alive, outside + 3);
        }
        // After a cut the nodes can be half loaded and point at each other. Each is deleted once
        // because the archive works from what it created, not by following next and other.
        ia.delete_created_pointers();
        ia.delete_created_pointers();  // a second call frees nothing again
        EXPECT_EQ(eng::node::alive, outside) << "cut at " << cut;
    }
}

TEST(Engine, DeleteCreatedPointersFreesUntrackedObjectsToo) {
    eng::loose last, first;
    first.next = &last;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        eng::loose const* head = &first;
        oa << head;
    }
    // Two objects, first and last, live on the stack; a full load adds a copy of each.
    int const outside = eng::loose::alive;
    for (std::size_t cut = 0; cut <= items.size(); ++cut) {
        std::vector<item> part(items.begin(), items.begin() + cut);
        recording_iarchive ia(part);
        eng::loose* head = nullptr;
        try {
            ia >> head;
        } catch (archive_exception const&) {
        }
        if (cut == items.size()) {
            ASSERT_NE(head, nullptr);
            ASSERT_NE(head->next, nullptr);
            EXPECT_EQ(eng::loose::alive, outside + 2);
        }
        // These objects have no ids, so the archive must remember them in another way, including
        // an inner one whose load was cut short before the outer one was finished.
        ia.delete_created_pointers();
        ia.delete_created_pointers();
        EXPECT_EQ(eng::loose::alive, outside) << "cut at " << cut;
    }
}

// Archives of many objects: references to objects loaded long before,
// and the cleanup of a load that fails late, whatever the number of objects
// (tracked ones by id, untracked ones without; these in a chain, each
// loaded inside the one before it).
TEST(Engine, ManyObjectsKeepTheirIdsAndAreFreedOnceAfterAFailure) {
    // A single object, counts just below, at and above 256, one just past 512, and one in the
    // thousands.
    for (std::size_t const count : {1u, 255u, 256u, 257u, 513u, 3000u}) {
        std::vector<std::unique_ptr<eng::node>> nodes;
        std::vector<std::unique_ptr<eng::loose>> loose;
        for (std::size_t i = 0; i < count; ++i) {
            nodes.push_back(std::make_unique<eng::node>());
            nodes[i]->value = int(i);
            if (i > 0) nodes[i]->other = nodes[(i * 7919) % i].get();
            loose.push_back(std::make_unique<eng::loose>());
            loose[i]->value = int(i);
        }
        // A chain of 300 untracked objects at the start.
        for (std::size_t i = 1; i < std::min<std::size_t>(count, 300); ++i)
            loose[i - 1]->next = loose[i].get();
        // The chain's length in objects: the loop above links each to the one before it, so a
        // count of 255 gives a chain of 255, and 3000 gives one of 300.
        std::size_t const chained = std::min<std::size_t>(count, 300);
        std::vector<eng::node*> node_ptrs;
        std::vector<eng::loose*> loose_ptrs;
        for (std::size_t i = 0; i < count; ++i) {
            // Plain pointers are what gets saved. The unique_ptr vectors keep the originals alive
            // until the end of the round, so the live counts taken below include them.
            node_ptrs.push_back(nodes[i].get());
            loose_ptrs.push_back(loose[i].get());
        }
        std::vector<item> items;
        {
            recording_oarchive oa(items);
            oa << node_ptrs << loose_ptrs;
        }
        int const nodes_outside = eng::node::alive;
        int const loose_outside = eng::loose::alive;
        {
            recording_iarchive ia(items);
            std::vector<eng::node*> nb;
            std::vector<eng::loose*> lb;
            ia >> nb >> lb;
            ASSERT_EQ(nb.size(), count);
            ASSERT_EQ(lb.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(nb[i]->value, int(i));
                EXPECT_EQ(nb[i]->other, i ? nb[(i * 7919) % i] : nullptr) << count << " " << i;
                EXPECT_EQ(lb[i]->value, int(i));
            }
            std::size_t in_chain = 0;
            // Walks the chain that hangs on the first loaded pointer; the values must run 0, 1, 2
            // and so on, and in_chain ends as its length.
            for (eng::loose const* l = lb[0]; l; l = l->next) EXPECT_EQ(l->value, int(in_chain++));
            EXPECT_EQ(in_chain, chained);
            // Each pointer to an untracked object stores a copy.
            int const copies = int(count + (chained * (chained - 1)) / 2);
            EXPECT_EQ(eng::node::alive, nodes_outside + int(count));
            // The pointer at place i of the chain brings the chained - i objects from there on,
            // and a pointer beyond the chain brings one. For a count of 3000 that is 3000 + 300 *
            // 299 / 2 = 47850 copies, while the tracked nodes are made once each.
            EXPECT_EQ(eng::loose::alive, loose_outside + copies);
            ia.delete_created_pointers();
        }
        EXPECT_EQ(eng::node::alive, nodes_outside);
        EXPECT_EQ(eng::loose::alive, loose_outside);
        // Cut before the last item: everything made so far goes, once.
        std::vector<item> part(items.begin(), items.end() - 1);
        // The item cut off is the null next of the last loose object, so the load fails when
        // nearly everything has been created.
        recording_iarchive ia(part);
        std::vector<eng::node*> nb;
        std::vector<eng::loose*> lb;
        EXPECT_THROW(ia >> nb >> lb, archive_exception) << count;
        ia.delete_created_pointers();
        ia.delete_created_pointers();
        EXPECT_EQ(eng::node::alive, nodes_outside) << count;
        EXPECT_EQ(eng::loose::alive, loose_outside) << count;
    }
}

TEST(Engine, DeleteCreatedPointersLeavesObjectsThatSmartPointersOwn) {
    eng::owner out;
    out.child = std::make_unique<eng::node>();
    int const outside = eng::node::alive;
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        // Saved through a pointer so that the load creates the owner itself, which makes the
        // archive responsible for deleting it.
        eng::owner const* p = &out;
        oa << p;
    }
    recording_iarchive ia(items);
    eng::owner* loaded = nullptr;
    ia >> loaded;
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->child, nullptr);
    // One more node than before: the child, created by the load and already held by loaded->child.
    // Were it still on the archive's list too, the cleanup would delete it twice.
    EXPECT_EQ(eng::node::alive, outside + 1);
    ia.delete_created_pointers();  // the owner goes, and takes its child
    EXPECT_EQ(eng::node::alive, outside);
}

TEST(Engine, SecondOwnerOfOneObjectIsPointerConflict) {
    eng::node shared;
    eng::owner first, second;
    // Both owners hold the same stack object for the sake of the save. The first stores the node
    // and the second a reference to it.
    first.child.reset(&shared);
    second.child.reset(&shared);
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << first << second;
    }
    // Must come before first and second are destroyed: each would otherwise delete a node that was
    // never allocated with new.
    first.child.release();
    second.child.release();
    recording_iarchive ia(items);
    eng::owner a, b;
    ia >> a;
    try {
        ia >> b;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        // Granting the request would leave two unique_ptrs that both delete the node. The first
        // owner keeps it and the second stays empty.
        EXPECT_EQ(e.code, archive_exception::pointer_conflict);
    }
    EXPECT_NE(a.child, nullptr);
    EXPECT_EQ(b.child, nullptr);
}

// An object at the start of one that a pointer load created has its
// address: an owner of the part must not take the whole.
TEST(Engine, AnOwnerOfAPartAtTheStartOfACreatedObjectIsPointerConflict) {
    auto* whole = new eng::outer;
    std::vector<item> items;
    {
        // Owns the member just long enough to be saved as a unique_ptr. It is released before the
        // scope ends, because the memory belongs to whole and is deleted through it.
        std::unique_ptr<eng::inner> part(&whole->in);
        recording_oarchive oa(items);
        eng::outer const* p = whole;
        oa << p << part;
        part.release();
    }
    delete whole;
    recording_iarchive ia(items);
    eng::outer* loaded = nullptr;
    std::unique_ptr<eng::inner> part;
    ia >> loaded;
    ASSERT_NE(loaded, nullptr);
    try {
        // The archive created an object at this very address, but it was the outer. Handing it
        // over as an inner would let part delete memory allocated for the whole.
        ia >> part;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::pointer_conflict);
    }
    EXPECT_EQ(part, nullptr);
    ia.delete_created_pointers();  // the whole is still the caller's
}

// A shared_ptr to a part at the start of an object that a shared_ptr owns
// shares that owner.
TEST(Engine, ASharedPartAtTheStartOfASharedObjectSharesItsOwner) {
    auto whole = std::make_shared<eng::outer>();
    whole->in.v = 7;
    // The aliasing constructor: part points at the member but shares the count of whole, so it
    // keeps the entire outer alive.
    std::shared_ptr<eng::inner> part(whole, &whole->in);
    std::vector<item> items;
    {
        recording_oarchive oa(items);
        oa << whole << part;
    }
    std::shared_ptr<eng::outer> loaded;
    std::shared_ptr<eng::inner> loaded_part;
    {
        // The archive is gone before use_count is read, so owners it may have kept for itself are
        // not counted. The 2 are loaded and loaded_part.
        recording_iarchive ia(items);
        ia >> loaded >> loaded_part;
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded_part.get(), &loaded->in);
    EXPECT_EQ(loaded_part->v, 7);
    EXPECT_EQ(loaded.use_count(), 2);
}

TEST(Engine, StoredVersionAboveTheClassVersionIsRefused) {
    // The stored version 4 is one above the 3 declared for x_class. The tracking item is 0, so the
    // integer follows the version with no object id between them.
    std::vector<item> items{id(item_kind::class_id_optional, 0), id(item_kind::tracking, 0),
                            id(item_kind::version, 4), id(item_kind::integer, 1)};
    recording_iarchive ia(items);
    eng::x_class x;
    try {
        ia >> x;
        FAIL() << "no exception";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::unsupported_class_version);
        // The message carries the exported key of the class, so the reader can tell which class
        // was too new.
        EXPECT_STREQ(e.what(), "class version eng::x_class");
    }
}

}  // namespace
