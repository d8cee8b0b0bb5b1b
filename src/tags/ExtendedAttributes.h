// A file's extended attributes carried from one open file to another, for a copy that is to
// replace its original (SafeRewrite.h). Carried: every attribute the original lists, in every
// namespace: user.* (a downloader's user.xdg.origin.url, a backup tool's marks, tags of a file
// manager), system.posix_acl_access and system.posix_acl_default (POSIX ACLs), and security.*
// and trusted.* where the caller may set them (root, or a file system that lets it). Any
// attribute the copy has that the original lacks (an ACL inherited from the folder's default
// ACL when the copy was created) is removed, so the copy grants no more than the original did.
// An attribute the kernel will not set or remove for this process (EPERM, EACCES: security.* or
// trusted.* without privilege) or this file system does not hold (ENOTSUP) is passed over, not
// a failure. Linux system calls alone (flistxattr, fgetxattr, fsetxattr, fremovexattr), no
// libattr or libacl. Any thread, one pair of files per call.
#pragma once

#include <string>

namespace tags {

// Gives the open file to what the open file from has (both descriptors stay open). Call after
// the copy has its owner (a change of owner clears security.capability) and before its mode is
// set. False with error set when an attribute could be read but not written for another reason
// than a refusal above: a full disk or quota (ENOSPC, EDQUOT), a value too large (E2BIG), an
// input/output error. Then the copy is to be abandoned, as the original would lose it.
bool carryExtendedAttributes(int from, int to, std::string& error);

}  // namespace tags
