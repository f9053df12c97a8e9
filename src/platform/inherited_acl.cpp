/*
 * Edits access lists as raw bytes, without decoding them into a structure. Both public functions
 * first have is_known_acl check the layout, which lets their loops step through whole entries at
 * fixed offsets without bounds checks. They then change only permission bytes in a copy, so size,
 * entry order, tags and ids stay as they were.
 */
#include "platform/inherited_acl.h"

#include <cstdint>

namespace vindrel::platform {

namespace {

// The attribute's layout: a 4-byte version, then 8 bytes per entry (a 2-byte tag, 2 bytes
// of permissions, a 4-byte user or group id), all little-endian.
constexpr std::size_t header_size = 4;
constexpr std::size_t entry_size = 8;
constexpr unsigned known_version = 2;

constexpr unsigned owner_entry = 0x01;
constexpr unsigned owning_group_entry = 0x04;
constexpr unsigned mask_entry = 0x10;
constexpr unsigned others_entry = 0x20;

unsigned little_endian_16(const std::string& bytes, std::size_t at)
{
    // Without the unsigned char casts, a byte of 0x80 or more could be sign-extended and spoil the
    // result.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

bool is_known_acl(const std::string& acl)
{
    // The size test comes first: it keeps the subtraction from wrapping and the reads in bounds.
    return acl.size() >= header_size && (acl.size() - header_size) % entry_size == 0 &&
           little_endian_16(acl, 0) == known_version && little_endian_16(acl, 2) == 0;
}

} // namespace

std::string inherited_access_acl(const std::string& folder_default, mode_t mode)
{
    if (!is_known_acl(folder_default)) {
        return {};
    }
    std::string acl = folder_default;
    const auto limit = [&](std::size_t entry, unsigned allowed) {
        const unsigned permissions = little_endian_16(acl, entry + 2) & allowed;
        acl[entry + 2] = static_cast<char>(permissions);
        acl[entry + 3] = 0;
    };
    // Zero can stand for "not found", as entries start at offset 4.
    std::size_t owning_group = 0;
    std::size_t mask = 0;
    for (std::size_t entry = header_size; entry < acl.size(); entry += entry_size) {
        switch (little_endian_16(acl, entry)) {
        case owner_entry:
            limit(entry, (mode >> 6) & 7);
            break;
        case owning_group_entry:
            owning_group = entry;
            break;
        case mask_entry:
            mask = entry;
            break;
        case others_entry:
            limit(entry, mode & 7);
            break;
        default:
            break;
        }
    }
    // The group bits of the mode limit the mask; without one, the owning group itself.
    if (mask != 0 || owning_group != 0) {
        // With mode 0640, a mask of 7 becomes 7 & 4 = 4, and the owning group's entry stays
        // unchanged.
        limit(mask != 0 ? mask : owning_group, (mode >> 3) & 7);
    }
    return acl;
}

std::string acl_without_owning_group(const std::string& acl)
{
    if (!is_known_acl(acl)) {
        return {};
    }
    std::string limited = acl;
    for (std::size_t entry = header_size; entry < limited.size(); entry += entry_size) {
        // The entry itself stays, with no permissions.
        if (little_endian_16(limited, entry) == owning_group_entry) {
            limited[entry + 2] = 0;
            limited[entry + 3] = 0;
        }
    }
    return limited;
}

} // namespace vindrel::platform
