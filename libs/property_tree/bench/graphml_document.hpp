#pragma once

// The GraphML-shaped document of the XML benchmarks: 20 MB of nodes with one
// data element each, then edges with one data element each up to 50 MB.

#include <string>

inline std::string graphml_shaped() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
        "  <key id=\"d0\" for=\"node\" attr.name=\"color\" attr.type=\"string\"><default>yellow</default></key>\n"
        "  <key id=\"d1\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
        "  <graph id=\"G\" edgedefault=\"directed\">\n";
    int nodes = 0;
    for (; text.size() < (20u << 20); ++nodes)
        text += "    <node id=\"n" + std::to_string(nodes) + "\">\n      <data key=\"d0\">green</data>\n    </node>\n";
    for (int i = 0; text.size() < (50u << 20); ++i)
        text += "    <edge source=\"n" + std::to_string(i % nodes) + "\" target=\"n" +
                std::to_string((i * 7 + 3) % nodes) + "\">\n      <data key=\"d1\">" + std::to_string(i % 97) +
                ".5</data>\n    </edge>\n";
    return text + "  </graph>\n</graphml>\n";
}
