/*
 * Converts between a list of named records and one line of base64 text. pack() writes the records
 * into a binary table, deflates it, applies a byte-wise XOR and encodes the result; unpack()
 * undoes these stages in reverse, so a change to one side needs its counterpart on the other.
 * Encoding reports failure with an empty optional, whereas unpack() returns an empty dictionary if
 * a stage before the table fails, and decodeRecords() keeps whatever it read before a damaged
 * record.
 */
#include "web/asset_codec.h"

#include "web/asset_scramble.h"

#include <glib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace AssetBundle {

namespace {

// Most significant byte first: 258 in width 2 gives the bytes 1 and 2. Higher bytes that do not
// fit the width are dropped silently, so callers check the range beforehand.
void putBE(std::string& out, std::uint32_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

// Does no bounds check; the caller must know that width bytes exist at pos. The cast to an
// unsigned byte keeps values from 0x80 up from being sign-extended.
std::uint32_t getBE(std::string_view in, std::size_t pos, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(in[pos + i]);
    return value;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time; -1 marks every byte outside it, "=" included.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

// The table is a 4-byte count, then for each record a 2-byte name length, the name, a 4-byte data
// length and the data. One record "a" holding "hi" takes 4 + 2 + 1 + 4 + 2 = 13 bytes.
std::optional<std::string> encodeRecords(const std::vector<Record>& records) {
    if (records.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    std::string out;
    putBE(out, static_cast<std::uint32_t>(records.size()), 4);
    for (const Record& r : records) {
        if (r.name.size() > 0xffffu || r.data.size() > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        putBE(out, static_cast<std::uint32_t>(r.name.size()), 2);
        out += r.name;
        putBE(out, static_cast<std::uint32_t>(r.data.size()), 4);
        out += r.data;
    }
    return out;
}

// Stops at the first record that is cut short or whose name is not UTF-8. When a name occurs
// twice, the later record wins.
Entries decodeRecords(std::string_view table) {
    Entries entries;
    if (table.size() < 4)
        return entries;
    // A record needs at least six bytes for its two lengths, hence the divisor below: a 60-byte
    // table reserves room for 10 at most, whatever count it claims.
    const std::uint32_t count = getBE(table, 0, 4);
    // The count is only a hint for the table size; never trust it further
    // than the bytes that are there.
    entries.reserve(std::min<std::size_t>(count, table.size() / 6));
    std::size_t pos = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // pos never passes the end, so this subtraction cannot wrap; adding a length from the
        // table to pos could overflow where size_t has 32 bits.
        if (table.size() - pos < 2)
            break;
        const std::size_t nameLen = getBE(table, pos, 2);
        pos += 2;
        if (table.size() - pos < nameLen)
            break;
        std::string_view name = table.substr(pos, nameLen);
        if (!g_utf8_validate_len(name.data(), name.size(), nullptr))
            break;
        pos += nameLen;
        if (table.size() - pos < 4)
            break;
        const std::size_t dataLen = getBE(table, pos, 4);
        pos += 4;
        if (table.size() - pos < dataLen)
            break;
        entries.insert_or_assign(std::string(name), std::string(table.substr(pos, dataLen)));
        pos += dataLen;
    }
    return entries;
}

std::optional<std::string> deflateRaw(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<uInt>::max())
        return std::nullopt;
    z_stream zs{};
    // The negative window size selects a raw stream with no zlib header or checksum; inflateRaw()
    // has to use the same form.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete the
    // stream.
    std::string out(deflateBound(&zs, bytes.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<std::string> inflateRaw(std::string_view stream) {
    // avail_in is a uInt, and a larger size would be truncated.
    if (stream.size() > std::numeric_limits<uInt>::max())
        return std::nullopt;
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return std::nullopt;
    std::string out;
    std::array<char, 64 * 1024> chunk;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        // Appended before the result is judged, because the call that ends the stream usually
        // delivers bytes too. A completely filled chunk may mean that more output is waiting, so
        // the loop goes on even with no input left.
        out.append(chunk.data(), chunk.size() - zs.avail_out);
        // Input used up without the end of the stream: it was cut short.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            rc = Z_BUF_ERROR;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// XOR with the same key byte restores the original, so pack() and unpack() share this function.
// That relies on scrambleKey() giving the same byte for the same position.
void scramble(std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ scrambleKey(i));
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = getBE(bytes, i, 3);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t quad = 0;
    int have = 0;     // sextets in the current group
    int padding = 0;  // "=" seen; only more "=" may follow
    for (char c : text) {
        if (c == '=') {
            // Padding only completes a group that holds at least two sextets.
            if (have + padding < 2 || have + padding >= 4)
                return std::nullopt;
            ++padding;
            continue;
        }
        const int v = kDecode[static_cast<std::uint8_t>(c)];
        // Characters outside the alphabet, such as line breaks, are skipped rather than refused.
        if (v < 0)
            continue;
        if (padding > 0)
            return std::nullopt;
        quad = (quad << 6) | static_cast<std::uint32_t>(v);
        if (++have == 4) {
            out += static_cast<char>((quad >> 16) & 0xff);
            out += static_cast<char>((quad >> 8) & 0xff);
            out += static_cast<char>(quad & 0xff);
            quad = 0;
            have = 0;
        }
    }
    if (padding > 0) {
        if (have + padding != 4)
            return std::nullopt;
        // Moves the sextets to where a full group would have them. "TQ==" holds 0x4D0, which
        // shifted by 12 bits is 0x4D0000, and its top byte is "M".
        quad <<= 6 * padding;
        out += static_cast<char>((quad >> 16) & 0xff);
        if (have == 3)
            out += static_cast<char>((quad >> 8) & 0xff);
    } else if (have != 0) {
        // Padding is required, so "TWE" without its "=" is refused.
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> pack(const std::vector<Record>& records) {
    auto table = encodeRecords(records);
    if (!table)
        return std::nullopt;
    auto compressed = deflateRaw(*table);
    if (!compressed)
        return std::nullopt;
    scramble(*compressed);
    return base64Encode(*compressed);
}

// An empty result can therefore mean a failed stage as well as a table without records.
Entries unpack(std::string_view stored) {
    auto bytes = base64Decode(stored);
    if (!bytes)
        return {};
    scramble(*bytes);
    auto table = inflateRaw(*bytes);
    if (!table)
        return {};
    return decodeRecords(*table);
}

}  // namespace AssetBundle
