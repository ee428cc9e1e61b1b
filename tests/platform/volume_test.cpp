/*
 * Checks which file system type numbers settle by themselves whether names are case-sensitive, and
 * which leave the answer open as nullopt.
 */
#include "platform/volume.h"

#include <gtest/gtest.h>

#include <linux/magic.h>

#include <optional>

namespace {

TEST(Volume, WhichFileSystemTypesAnswerWithoutALookUp) {
    struct Case {
        const char* name;
        unsigned long type;
        std::optional<bool> sensitive;
    };
    const Case cases[] = {
        {"vfat", MSDOS_SUPER_MAGIC, false},
        {"exfat", 0x2011BAB0, false},
        {"ntfs (fuse/old driver)", 0x5346544e, false},
        {"hfs+", 0x482b, false},
        {"btrfs", BTRFS_SUPER_MAGIC, true},
        {"tmpfs", TMPFS_MAGIC, true},
        // Usually case-sensitive on Linux, but it depends on the mount: asked.
        {"ntfs3", 0x7366746e, std::nullopt},
        {"cifs", 0xFF534D42, std::nullopt},
        {"smb2", 0xFE534D42, std::nullopt},
        {"smb", SMB_SUPER_MAGIC, std::nullopt},
        // Per-folder casefolding: asked of the folder.
        {"ext4", EXT4_SUPER_MAGIC, std::nullopt},
        {"unknown", 0x12345678, std::nullopt},
    };
    // Both sides are optionals, so false and nullopt stay apart: vfat must answer false outright,
    // while an unknown type must not be taken for either kind.
    for (const Case& c : cases)
        EXPECT_EQ(platform::volume::caseSensitivityOfType(c.type), c.sensitive) << c.name;
}

}  // namespace
