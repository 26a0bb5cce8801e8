#pragma once

// Loads the load_graph schema from an archive of type IArchive: the first
// byte picks the raw-pointer or the smart-pointer schema, the rest is the
// archive. Any outcome but a value, archive_exception or dataflow_exception
// (a crash, a leak, another exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "load_graph_schema.hpp"

namespace fz {

// Loads the schema that `smart` picks from `in` through IArchive.
template <class IArchive, class IStream>
void load_from(IStream& in, bool smart) {
    try {
        IArchive ia(in);
        if (!smart) {
            raw_root root;
            try {
                ia >> quelm::serialization::make_nvp("root", root);
            } catch (quelm::archive::archive_exception const&) {
            } catch (quelm::archive::iterators::dataflow_exception const&) {
            }
            ia.delete_created_pointers();
        } else {
            smart_root root;
            try {
                ia >> quelm::serialization::make_nvp("root", root);
            } catch (quelm::archive::archive_exception const&) {
            } catch (quelm::archive::iterators::dataflow_exception const&) {
            }
            free_unowned(ia);
        }
    } catch (quelm::archive::archive_exception const&) {
        // The header was refused.
    } catch (quelm::archive::iterators::dataflow_exception const&) {
    }
}

template <class IArchive>
void load_archive(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return;
    std::istringstream in(std::string(reinterpret_cast<char const*>(data + 1), size - 1));
    load_from<IArchive>(in, data[0] & 1);
}

// The same for an archive over a wide stream: the bytes after the first are
// the wide characters' memory, 4 bytes each (what codecvt_null<wchar_t>
// reads from a file); a last group of fewer bytes is dropped.
template <class IArchive>
void load_wide_archive(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return;
    std::wstring units((size - 1) / sizeof(wchar_t), L'\0');
    std::memcpy(units.data(), data + 1, units.size() * sizeof(wchar_t));
    std::wistringstream in(units);
    load_from<IArchive>(in, data[0] & 1);
}

}  // namespace fz
