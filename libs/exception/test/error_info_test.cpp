/*
 * Exercises the error information container directly: its cached text, the order and matching of
 * keys, deep cloning and the reference count, then the text of a recorded exception type. The
 * tests share no container. Helpers build containers and integer entries, while the key is chosen
 * separately at `set`, so key and entry type need not agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include <quelm/exception/wrapexcept.hpp>

using quelm::exception_detail::error_info_base;
using quelm::exception_detail::error_info_container;
using quelm::exception_detail::error_info_container_impl;
using quelm::exception_detail::refcount_ptr;
using quelm::exception_detail::type_info_;

// Left incomplete, since error_info names only the pointer type; being global, they print without
// a namespace.
struct tag_a;
struct tag_b;

namespace {

using info_a = quelm::error_info<tag_a, int>;
using info_b = quelm::error_info<tag_b, std::string>;

// A type_info with a chosen name, to make keys whose names differ only in a
// leading '*' (how the compiler marks types local to one library).
struct named_type_info : std::type_info {
    explicit named_type_info(char const* name) : std::type_info(name) {}
};

// A new container counts 0 references and the pointer raises that to 1, so the last pointer frees
// it.
refcount_ptr<error_info_container> new_container() {
    return refcount_ptr<error_info_container>(new error_info_container_impl);
}

quelm::shared_ptr<error_info_base> info(int value) {
    return quelm::shared_ptr<error_info_base>(new info_a(value));
}

}  // namespace

TEST(ErrorInfoContainer, InfoTextCachesUntilTheNextSet) {
    auto container = new_container();
    EXPECT_STREQ(container->info_text(nullptr), "") << "nothing cached yet";
    container->set(info(7), type_info_{&typeid(info_a)});
    EXPECT_STREQ(container->info_text("head:"), "head:[tag_a] = 7\n");
    EXPECT_STREQ(container->info_text(nullptr), "head:[tag_a] = 7\n");
    container->set(info(8), type_info_{&typeid(info_a)});
    EXPECT_STREQ(container->info_text(nullptr), "") << "set empties the cache";
    // An empty header is not null, so the text is built again, now from the 8 that replaced 7
    // under the same key.
    EXPECT_STREQ(container->info_text(""), "[tag_a] = 8\n");
}

TEST(ErrorInfoContainer, EntriesFollowTypeNameOrder) {
    auto container = new_container();
    // tag_b goes in first, so plain insertion order would fail the comparison below.
    container->set(quelm::shared_ptr<error_info_base>(new info_b("bee")), type_info_{&typeid(info_b)});
    container->set(info(1), type_info_{&typeid(info_a)});
    std::string text = container->info_text(">");
    EXPECT_LT(text.find("tag_a"), text.find("tag_b")) << text;
}

TEST(ErrorInfoContainer, LeadingStarNamesShareOneKey) {
    static named_type_info plain("N5quelm9some_infoE");
    static named_type_info starred("*N5quelm9some_infoE");
    auto container = new_container();
    container->set(info(1), type_info_{&plain});
    // Neither key orders before the other, so this overwrites the entry holding 1 instead of
    // adding a second.
    container->set(info(2), type_info_{&starred});
    auto found = container->get(type_info_{&plain});
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<info_a const&>(*found).value(), 2);
    EXPECT_FALSE(container->get(type_info_{&typeid(info_b)}));
}

TEST(ErrorInfoContainer, CloneCopiesEveryEntryButNotTheCache) {
    auto container = new_container();
    container->set(info(5), type_info_{&typeid(info_a)});
    // Fills the original's cache; otherwise the copy's empty text would prove nothing.
    container->info_text("cached");
    auto copy = container->clone();
    EXPECT_STREQ(copy->info_text(nullptr), "");
    auto original_entry = container->get(type_info_{&typeid(info_a)});
    auto copied_entry = copy->get(type_info_{&typeid(info_a)});
    ASSERT_TRUE(copied_entry);
    EXPECT_NE(original_entry.get(), copied_entry.get());
    EXPECT_EQ(static_cast<info_a const&>(*copied_entry).value(), 5);
}

TEST(ErrorInfoContainer, ReleaseReportsTheLastReference) {
    // Held by a bare pointer: the count rises from 0 to 2, then the releases take it to 1 and 0.
    auto* container = new error_info_container_impl;
    container->add_ref();
    container->add_ref();
    EXPECT_FALSE(container->release());
    EXPECT_TRUE(container->release());  // freed: ASan reports any misuse
}

TEST(OriginalExceptionType, TextIsTheReadableTypeName) {
    quelm::original_exception_type type(&typeid(std::runtime_error));
    // This specialization prints the bare name, with no bracketed tag and no line end.
    EXPECT_EQ(type.name_value_string(), "std::runtime_error");
    std::unique_ptr<error_info_base> copy(type.clone());
    EXPECT_EQ(copy->name_value_string(), "std::runtime_error");
}
