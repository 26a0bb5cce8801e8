// The narrow and the wide XML input archives on the same ASCII document:
// both must load the same graph (saved again, the two give the same text)
// or both refuse it with the same exception. Bytes are taken modulo 128,
// where the two grammars agree; the first byte picks the schema.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <quelm/serialization/xml_iarchive.hpp>
#include <quelm/serialization/xml_oarchive.hpp>
#include <quelm/wserialization/xml_wiarchive.hpp>

#include "load_graph_schema.hpp"

// Registers the derived classes by name, so that the archives can load and save them through
// pointers to their bases.
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

namespace {

using quelm::archive::archive_exception;
using quelm::archive::xml_archive_exception;
using quelm::archive::iterators::dataflow_exception;

// What one archive made of the document. code has a meaning only for the kinds above 0, and saved
// is filled only after a load without an exception.
struct outcome {
    // 0: loaded; 1: archive_exception; 2: xml_archive_exception;
    // 3: dataflow_exception.
    int kind = 0;
    int code = 0;
    std::string saved;
    bool operator==(outcome const& o) const {
        return kind == o.kind && code == o.code && saved == o.saved;
    }
};

// A graph the output archive refuses gives a fixed text, so two equal refusals still compare as
// equal.
template <class Root>
std::string save(Root const& root) {
    std::ostringstream out;
    try {
        quelm::archive::xml_oarchive oa(out, quelm::archive::no_header);
        oa << quelm::serialization::make_nvp("root", root);
    } catch (archive_exception const&) {
        return "(not saved)";
    }
    return out.str();
}

template <class IArchive, class Stream, class Root>
outcome load(Stream& in, Root& root, bool smart) {
    outcome r;
    // xml_archive_exception is caught before archive_exception, whose handler would otherwise take
    // it and lose the difference between kinds 2 and 1.
    auto record = [&](auto&& f) {
        try {
            f();
        } catch (xml_archive_exception const& e) {
            r.kind = 2;
            r.code = e.code;
        } catch (archive_exception const& e) {
            r.kind = 1;
            r.code = e.code;
        } catch (dataflow_exception const& e) {
            r.kind = 3;
            r.code = e.code;
        }
    };
    // The outer call covers the constructor, which may refuse the header. The inner one covers the
    // load, so that after a failed load ia still exists and can free the objects it created.
    record([&] {
        IArchive ia(in);
        record([&] { ia >> quelm::serialization::make_nvp("root", root); });
        // Has to come before the clean-up, which deletes objects the graph may still point to.
        if (r.kind == 0) r.saved = save(root);
        if (smart)
            fz::free_unowned(ia);
        else
            ia.delete_created_pointers();
    });
    return r;
}

template <class Root>
void compare(std::string const& text, bool smart) {
    std::istringstream narrow_in(text);
    // Each character is below 128 and widens to the same value.
    std::wistringstream wide_in(std::wstring(text.begin(), text.end()));
    Root narrow_root, wide_root;
    outcome const narrow = load<quelm::archive::xml_iarchive>(narrow_in, narrow_root, smart);
    outcome const wide = load<quelm::archive::xml_wiarchive>(wide_in, wide_root, smart);
    // Aborting makes the fuzzer report and keep the input.
    if (!(narrow == wide)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<char const*>(data + 1), size - 1);
    // Clears the top bit: 0xBC becomes 0x3C, the character that opens a tag.
    for (char& c : text) c = char(c & 0x7F);
    // The flag must match the root type, since it picks the way the loaded objects are freed.
    if (data[0] & 1)
        compare<fz::smart_root>(text, true);
    else
        compare<fz::raw_root>(text, false);
    return 0;
}
