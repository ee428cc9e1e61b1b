// A stored bundle text as the packing step compiles it into a program: the
// generated source defines an array of these and its length.
#pragma once

#include <cstddef>

namespace AssetBundle {

struct PackedBundle {
    const char* name;  // the bundle's name ("" for the program's page)
    const char* text;  // stored text (base64)
    std::size_t size;  // length of text
};

// The program's own page, one element (generated at build time).
extern const PackedBundle programBundles[];
extern const std::size_t programBundlesCount;

}  // namespace AssetBundle
