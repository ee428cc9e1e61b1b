// The key stream that hides the packed page inside the program. Packing and
// unpacking both XOR the decoded bytes with it; XOR with the same stream is
// its own inverse. Changing the table or the offset mix changes the stored
// form, so the packer and the program must always be built from this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace AssetBundle {

inline constexpr std::array<std::uint8_t, 32> kScrambleTable = {
    0x5a, 0xc3, 0x17, 0x8e, 0x41, 0xf2, 0x6b, 0x09, 0xd4, 0x3f, 0xa8, 0x72, 0x1c, 0xe5, 0x90, 0x2d,
    0xb6, 0x4e, 0x07, 0x99, 0x63, 0xcf, 0x38, 0xe1, 0x85, 0x1a, 0x7d, 0xf0, 0x2b, 0xa4, 0x56, 0xdb,
};

// Key byte for the byte at `offset` from the start of the decoded bytes.
inline constexpr std::uint8_t scrambleKey(std::size_t offset) {
    const auto mix = static_cast<std::uint8_t>((offset >> 5) * 0x9du + offset * 0x3bu);
    return static_cast<std::uint8_t>(kScrambleTable[offset & 31u] ^ mix);
}

}  // namespace AssetBundle
