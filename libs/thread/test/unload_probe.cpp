// A deliverable loaded and unloaded by the unload test: it keeps its own
// static exception objects, as every deliverable compiling that code does,
// and stores a thread-specific value on the loading thread through the
// thread library, which goes away with it.

#include <quelm/exception/detail/exception_ptr.hpp>
#include <quelm/thread/detail/thread_data.hpp>

namespace {

__attribute__((constructor)) void probe_load() {
    quelm::exception_detail::prepare_static_exception_objects();
}

template <class E>
quelm::exception_ptr const& prepared() {
    return quelm::exception_detail::prepared_static_exception<E>::get();
}

void (*cleanup_callback)(void*);

void call_with(void (*func)(void*), void* value) {
    func(value);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void probe_prepared_objects(
    void const** objects, long* use_counts, char const** functions, char const** files,
    int* lines, int* columns) {
    using namespace quelm::exception_detail;
    quelm::exception_ptr const* ptrs[] = {&prepared<bad_alloc_>(), &prepared<bad_exception_>()};
    for (int i = 0; i < 2; ++i) {
        auto const* e = dynamic_cast<quelm::exception const*>(ptrs[i]->get());
        objects[i] = dynamic_cast<void const*>(ptrs[i]->get());
        use_counts[i] = ptrs[i]->use_count();
        functions[i] = e ? e->throw_function() : nullptr;
        files[i] = e ? e->throw_file() : nullptr;
        lines[i] = e ? e->throw_line() : 0;
        columns[i] = e ? e->throw_column() : 0;
    }
}

// A second hand-out adds one use to the same object.
extern "C" __attribute__((visibility("default"))) long probe_use_count_with_a_copy() {
    quelm::exception_ptr copy =
        quelm::exception_detail::get_static_exception_object<quelm::exception_detail::bad_alloc_>();
    return copy.use_count();
}

extern "C" __attribute__((visibility("default"))) void probe_store_value(void (*cleanup)(void*),
                                                                         void* value) {
    cleanup_callback = cleanup;
    static char key;
    quelm::detail::set_tss_data(&key, call_with, cleanup, value, true);
}
