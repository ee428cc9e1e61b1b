// The stored form of the packed page, from the inside out:
//   record table: count (u32 BE), then per record name length (u16 BE), name
//   (UTF-8), data length (u32 BE), data;
//   raw DEFLATE (no zlib header, no checksum);
//   XOR with the key stream of asset_scramble.h;
//   base64 text (standard alphabet, "=" padding).
// Both directions are pure functions, shared by the program and the packer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace AssetBundle {

// Entry name → bytes.
using Entries = std::unordered_map<std::string, std::string>;

struct Record {
    std::string name;
    std::string data;
};

// The record table of `records`, or nothing when a name is longer than
// 65535 bytes or a data block longer than 2^32-1 bytes.
std::optional<std::string> encodeRecords(const std::vector<Record>& records);
// Reads a record table. A table shorter than its count gives empty entries;
// a record cut short or with a name that is not UTF-8 ends the reading, and
// the records before it are kept. A later record replaces an earlier one of
// the same name.
Entries decodeRecords(std::string_view table);

std::optional<std::string> deflateRaw(std::string_view bytes);
// Nothing when the stream is damaged or ends early.
std::optional<std::string> inflateRaw(std::string_view stream);

// XORs bytes with the key stream, counting offsets from the first byte.
void scramble(std::string& bytes);

std::string base64Encode(std::string_view bytes);
// Skips characters outside the alphabet (line breaks, spaces). Nothing when
// what is left is not whole base64 (wrong length, misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

// The whole stored text for `records`.
std::optional<std::string> pack(const std::vector<Record>& records);
// The entries held by a stored text; empty when it cannot be decoded or
// decompressed or holds no complete count.
Entries unpack(std::string_view stored);

}  // namespace AssetBundle
