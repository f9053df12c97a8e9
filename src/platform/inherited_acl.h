#pragma once

// Access control lists as POSIX systems keep them in the extended attributes
// system.posix_acl_access and system.posix_acl_default.

#include <string>
#include <sys/types.h>

namespace vindrel::platform {

// The access list that a file created with `mode` gets from its folder's default list
// `folder_default`, computed as the system computes it: the owner, the other users and
// the mask (the owning group where there is no mask) keep at most what `mode` gives
// them; named users and groups stay, limited by the mask. Empty when `folder_default`
// is no list this program knows.
std::string inherited_access_acl(const std::string& folder_default, mode_t mode);

// The access list `acl` for a file that now belongs to another group than the one the
// list was made for: that group gets nothing, named users and groups keep their entries.
// Empty when `acl` is no list this program knows.
std::string acl_without_owning_group(const std::string& acl);

} // namespace vindrel::platform
