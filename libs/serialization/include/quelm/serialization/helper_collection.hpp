#pragma once

// Objects that serializer code keeps for the life of one archive (for
// example the table that makes shared owners of one object share one
// count). Entries are found by an opaque key; the archive releases them, in
// the order they were added, when it is destroyed.

#include <utility>
#include <vector>

#include <quelm/exception/shared_ptr.hpp>
#include <quelm/serialization/config.hpp>

namespace quelm::archive::detail {

class QUELM_SERIALIZATION_DECL helper_collection {
public:
    helper_collection(helper_collection const&) = delete;
    helper_collection& operator=(helper_collection const&) = delete;

    // The helper stored under `key`, default-constructed on first request.
    // One key must always be used with one Helper type.
    template <class Helper>
    Helper& find_helper(void const* key) {
        for (auto& entry : m_collection)
            if (entry.first == key) return static_cast<holder<Helper>*>(entry.second.get())->value;
        auto* created = new holder<Helper>();
        quelm::shared_ptr<holder_base> owner(created);
        m_collection.emplace_back(key, std::move(owner));
        return created->value;
    }

protected:
    helper_collection() = default;
    ~helper_collection() {
        for (auto& entry : m_collection) entry.second.reset();
    }

private:
    struct holder_base {
        virtual ~holder_base() = default;
    };
    template <class Helper>
    struct holder final : holder_base {
        Helper value{};
    };
    std::vector<std::pair<void const*, quelm::shared_ptr<holder_base>>> m_collection;
};

}  // namespace quelm::archive::detail
