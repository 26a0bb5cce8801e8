#pragma once

// Loads the load_graph schema from an archive of type IArchive: the first
// byte picks the raw-pointer or the smart-pointer schema, the rest is the
// archive. Any outcome but a value, archive_exception or dataflow_exception
// (a crash, a leak, another exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "load_graph_schema.hpp"

namespace fz {

template <class IArchive>
void load_archive(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return;
    bool const smart = data[0] & 1;
    std::istringstream in(std::string(reinterpret_cast<char const*>(data + 1), size - 1));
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

}  // namespace fz
