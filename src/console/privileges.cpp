/*
 * Gives up root's identity and the process's capabilities, then checks the result. ChooseIdentity
 * decides whom to become, from the requested user, the real user id or sudo's ids, and Become
 * switches to it. GiveUpPrivileges runs these in a fixed order, because each step needs rights
 * that a later one takes away. The first failure stops it with a message in error.
 */
#include "console/privileges.h"

#include <cap-ng.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// Who the program becomes.
struct Identity {
    // While this is false the other fields are unused and the process keeps its user and groups.
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;  // for the groups; empty: the user has no entry, and gets gid alone
};

std::string Failed(std::string_view what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// A decimal id, as sudo writes it.
bool ParseId(std::string_view text, unsigned long& id) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    // The largest uid_t value, 4294967295, is refused because setresuid and setresgid take it as
    // "leave this id unchanged". Signs, blanks and trailing characters fail too, since the digits
    // must reach to the end.
    return !text.empty() && ec == std::errc() && ptr == end &&
           id < static_cast<unsigned long>(static_cast<uid_t>(-1));
}

// Copies what is needed out of the entry, whose static storage a later getpwnam or getpwuid may
// overwrite.
void BecomeEntry(Identity& who, const passwd& entry) {
    who.change = true;
    who.uid = entry.pw_uid;
    who.gid = entry.pw_gid;
    who.name = entry.pw_name;
}

bool ChooseIdentity(const PrivilegeRequest& request, Identity& who, std::string& error) {
    const bool root = geteuid() == 0;
    if (!request.User.empty()) {
        errno = 0;
        const passwd* entry = getpwnam(request.User.c_str());
        if (entry == nullptr) {
            error = "-Z " + request.User + ": no such user";
            return false;
        }
        if (!root) {
            if (entry->pw_uid == geteuid()) return true;  // already that user
            error = "-Z " + request.User + ": only root can become another user";
            return false;
        }
        // -Z root stays root, if without any capability.
        if (entry->pw_uid != 0) BecomeEntry(who, *entry);
        return true;
    }
    // Without root there is no identity to give up; the caller still drops its capabilities.
    if (!root) return true;
    if (getuid() != 0) {
        // Set-user-ID root: back to the user who started it.
        const passwd* entry = getpwuid(getuid());
        who.change = true;
        who.uid = getuid();
        who.gid = getgid();
        if (entry != nullptr) who.name = entry->pw_name;
        return true;
    }
    if (request.SudoUid.empty()) return true;
    unsigned long uid = 0;
    unsigned long gid = 0;
    if (!ParseId(request.SudoUid, uid)) {
        error = "SUDO_UID=" + request.SudoUid + " is not a user id";
        return false;
    }
    const passwd* entry = getpwuid(static_cast<uid_t>(uid));
    // Without SUDO_GID the user's own primary group is taken. If the user has no entry either, the
    // empty text fails in ParseId and the request is refused.
    if (request.SudoGid.empty() && entry != nullptr) {
        gid = entry->pw_gid;
    } else if (!ParseId(request.SudoGid, gid)) {
        error = "SUDO_GID=" + request.SudoGid + " is not a group id";
        return false;
    }
    if (uid == 0) return true;  // root ran sudo: it stays root, without capabilities
    who.change = true;
    who.uid = static_cast<uid_t>(uid);
    who.gid = static_cast<gid_t>(gid);
    if (entry != nullptr) who.name = entry->pw_name;
    return true;
}

// The groups go first and the user id last, because changing groups needs the privilege that
// leaving uid 0 takes away. ChooseIdentity never asks for a change to uid 0.
bool Become(const Identity& who, std::string& error) {
    const std::string whom = who.name.empty() ? "uid " + std::to_string(who.uid) : who.name;
    // Either call replaces root's supplementary groups, which setresgid would leave in place.
    const int groups =
        who.name.empty() ? setgroups(1, &who.gid) : initgroups(who.name.c_str(), who.gid);
    if (groups != 0) {
        error = Failed("cannot take the groups of " + whom, errno);
        return false;
    }
    if (setresgid(who.gid, who.gid, who.gid) != 0) {
        error = Failed("cannot become group " + std::to_string(who.gid), errno);
        return false;
    }
    // Without PR_SET_KEEPCAPS the kernel also empties the capability sets here.
    if (setresuid(who.uid, who.uid, who.uid) != 0) {
        error = Failed("cannot become " + whom, errno);
        return false;
    }
    // Real, effective and saved ids must all have changed, as a saved 0 would allow a return to
    // root. The last test tries just that: setuid(0) has to fail.
    uid_t r, e, s;
    gid_t gr, ge, gs;
    if (getresuid(&r, &e, &s) != 0 || r != who.uid || e != who.uid || s != who.uid ||
        getresgid(&gr, &ge, &gs) != 0 || gr != who.gid || ge != who.gid || gs != who.gid ||
        setuid(0) == 0) {
        error = "cannot become " + whom + " for good";
        return false;
    }
    return true;
}

}  // namespace

// On false, steps already taken are not undone.
bool GiveUpPrivileges(const PrivilegeRequest& request, std::string& error) {
    error.clear();
    Identity who;
    if (!ChooseIdentity(request, who, error)) return false;

    // The bounding set can only be emptied with CAP_SETPCAP, which root has until it becomes
    // somebody else.
    if (geteuid() == 0) {
        // capng_clear changes only the library's own copy of the sets; capng_apply hands it to the
        // kernel.
        capng_clear(CAPNG_SELECT_BOUNDS);
        if (capng_apply(CAPNG_SELECT_BOUNDS) != 0) {
            error = "cannot empty the capability bounding set";
            return false;
        }
    }
    if (who.change && !Become(who, error)) return false;

    capng_clear(CAPNG_SELECT_ALL);
    if (capng_apply(CAPNG_SELECT_CAPS) != 0) {
        error = Failed("cannot give up the capabilities (capset)", errno);
        return false;
    }
    // A kernel that does not know ambient capabilities answers EINVAL, and then there are none to
    // clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        error = Failed("cannot give up the ambient capabilities", errno);
        return false;
    }
    // From here on, execve grants no privileges through set-user-ID bits or file capabilities, and
    // child processes inherit this.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = Failed("cannot set no-new-privileges", errno);
        return false;
    }
    // What the kernel now holds for this thread, not what was asked of it.
    if (capng_get_caps_process() != 0 || capng_have_capabilities(CAPNG_SELECT_CAPS) != CAPNG_NONE) {
        error = "capabilities are left after giving them up";
        return false;
    }
    return true;
}
