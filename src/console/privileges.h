#pragma once
// Giving up privileges once what needs them is open: every capability, the means of gaining
// new ones, and, started as root, root itself.

#include <string>

struct PrivilegeRequest {
    // -Z: the user to become when started as root; empty for none.
    std::string User;
    // SUDO_UID and SUDO_GID as the environment holds them (empty when unset): started as root
    // through sudo without -Z, the program becomes the user who ran sudo.
    std::string SudoUid;
    std::string SudoGid;
};

// Drops every capability from the effective, permitted, inheritable and ambient sets (from the
// bounding set too when started as root), sets no-new-privileges, and, started as root,
// becomes the user the request names (-Z, else sudo's user; a set-user-ID root program, its
// real user) with that user's groups. Applies to the calling thread and to the threads it
// starts afterwards: called before any other thread exists. False, with `error` saying why in
// one line (without the program's name), when any of it fails; the caller must then stop.
bool GiveUpPrivileges(const PrivilegeRequest& request, std::string& error);
