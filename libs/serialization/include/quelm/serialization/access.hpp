#pragma once

// access: the one class through which the library reaches a class's private
// serialize / save / load members and its default constructor. A class that
// keeps them private declares
//
//   friend class quelm::serialization::access;

#include <new>

namespace quelm::serialization {

class access {
public:
    template <class Archive, class T>
    static void serialize(Archive& ar, T& t, unsigned version) {
        t.serialize(ar, version);
    }
    template <class Archive, class T>
    static void member_save(Archive& ar, T const& t, unsigned version) {
        t.save(ar, version);
    }
    template <class Archive, class T>
    static void member_load(Archive& ar, T& t, unsigned version) {
        t.load(ar, version);
    }
    template <class T>
    static T* construct(void* storage) {
        return ::new (storage) T();
    }
    template <class T>
    static T* create() {
        return new T();
    }
    template <class T>
    static void destroy(T const* t) {
        delete const_cast<T*>(t);
    }
};

}  // namespace quelm::serialization
