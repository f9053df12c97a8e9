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

} // namespace vindrel::platform
