// Giving up privileges, in a child process each time (what is given up does not come back):
// what the kernel holds afterwards is read from /proc, for the thread that gave them up and for
// one it starts after, as root and as an ordinary user holding CAP_NET_RAW (as a setcap'd copy
// does).
#include "console/privileges.h"

#include <cap-ng.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr uid_t Nobody = 65534;

// The lines of a /proc status file that tell of privileges, by name.
std::map<std::string, std::string> PrivilegeLines(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        for (char& c : value)
            if (c == '\t') c = ' ';
        if (key.starts_with("Cap") || key == "NoNewPrivs" || key == "Uid" || key == "Gid" ||
            key == "Groups")
            lines[key] = value;
    }
    return lines;
}

struct Outcome {
    bool given = false;
    std::string error;
    std::map<std::string, std::string> main;   // the thread that gave them up
    std::map<std::string, std::string> later;  // a thread it started afterwards
};

// In a child: `before` (to take another identity first), then GiveUpPrivileges.
template <typename Before>
Outcome InChild(const PrivilegeRequest& request, Before before) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::ostringstream out;
        if (!before()) {
            out << "before failed\n";
        } else {
            std::string error;
            const bool given = GiveUpPrivileges(request, error);
            out << (given ? "given" : "refused") << "\n" << error << "\n";
            for (const auto& [key, value] : PrivilegeLines("/proc/thread-self/status"))
                out << "main " << key << "=" << value << "\n";
            std::thread later([&out] {
                for (const auto& [key, value] : PrivilegeLines("/proc/thread-self/status"))
                    out << "later " << key << "=" << value << "\n";
            });
            later.join();
        }
        const std::string text = out.str();
        [[maybe_unused]] const ssize_t n = write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Outcome o;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    o.given = line == "given";
    EXPECT_NE(line, "before failed");
    std::getline(lines, o.error);
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        const std::size_t equals = line.find('=');
        auto& into = line.starts_with("main") ? o.main : o.later;
        into[line.substr(space + 1, equals - space - 1)] = line.substr(equals + 1);
    }
    return o;
}

Outcome InChild(const PrivilegeRequest& request) {
    return InChild(request, [] { return true; });
}

PrivilegeRequest Request(std::string user, std::string sudoUid = "", std::string sudoGid = "") {
    return PrivilegeRequest{std::move(user), std::move(sudoUid), std::move(sudoGid)};
}

const std::string NoCaps = "0000000000000000";
const std::string Ids(uid_t id) {
    const std::string n = std::to_string(id);
    return n + " " + n + " " + n + " " + n;
}

// Nothing left in any set, no way to gain any, in both threads.
void ExpectNothingLeft(const Outcome& o, bool bounding) {
    for (const auto* thread : {&o.main, &o.later}) {
        EXPECT_EQ(thread->at("CapInh"), NoCaps);
        EXPECT_EQ(thread->at("CapPrm"), NoCaps);
        EXPECT_EQ(thread->at("CapEff"), NoCaps);
        EXPECT_EQ(thread->at("CapAmb"), NoCaps);
        if (bounding) {
            EXPECT_EQ(thread->at("CapBnd"), NoCaps);
        }
        EXPECT_EQ(thread->at("NoNewPrivs"), "1");
    }
}

TEST(Privileges, RootGivesUpEverythingAndBecomesWhoItIsTold) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const struct {
        const char* what;
        PrivilegeRequest request;
        uid_t uid;
        gid_t gid;
    } cases[] = {
        {"root alone stays root", Request(""), 0, 0},
        {"-Z nobody", Request("nobody"), Nobody, 65534},
        {"through sudo", Request("", "65534", "65534"), Nobody, 65534},
        {"through sudo, SUDO_GID left out", Request("", "65534"), Nobody, 65534},
        {"-Z before sudo's user", Request("root", "65534", "65534"), 0, 0},
        {"root ran sudo", Request("", "0", "0"), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = InChild(c.request);
        EXPECT_TRUE(o.given) << o.error;
        ExpectNothingLeft(o, true);
        EXPECT_EQ(o.main.at("Uid"), Ids(c.uid));
        EXPECT_EQ(o.main.at("Gid"), Ids(c.gid));
        EXPECT_EQ(o.later.at("Uid"), Ids(c.uid));
        // Root's own groups are not carried over to the user.
        if (c.uid == Nobody) {
            std::istringstream groups(o.main.at("Groups"));
            std::string group;
            while (groups >> group) EXPECT_NE(group, "0");
        }
    }
}

TEST(Privileges, ABadRequestIsRefusedWithItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const struct {
        PrivilegeRequest request;
        const char* error;
    } cases[] = {
        {Request("no-such-user-here"), "-Z no-such-user-here: no such user"},
        {Request("", "alice"), "SUDO_UID=alice is not a user id"},
        {Request("", "-1", "0"), "SUDO_UID=-1 is not a user id"},
        {Request("", "1000", "x"), "SUDO_GID=x is not a group id"},
    };
    for (const auto& c : cases) {
        const Outcome o = InChild(c.request);
        EXPECT_FALSE(o.given);
        EXPECT_EQ(o.error, c.error);
    }
}

// As a setcap'd copy run by an ordinary user: CAP_NET_RAW in the permitted and effective sets,
// which must go; the bounding set is not this user's to change.
TEST(Privileges, AnOrdinaryUsersCapabilityGoesToo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the user";
    const auto becomeNobodyWithNetRaw = [] {
        capng_clear(CAPNG_SELECT_BOTH);
        capng_update(CAPNG_ADD, static_cast<capng_type_t>(CAPNG_EFFECTIVE | CAPNG_PERMITTED),
                     CAP_NET_RAW);
        return capng_change_id(Nobody, 65534, CAPNG_DROP_SUPP_GRP) == 0 &&
               capng_get_caps_process() == 0 &&
               capng_have_capability(CAPNG_EFFECTIVE, CAP_NET_RAW) == 1;
    };
    Outcome o = InChild(Request(""), becomeNobodyWithNetRaw);
    EXPECT_TRUE(o.given) << o.error;
    ExpectNothingLeft(o, false);
    EXPECT_EQ(o.main.at("Uid"), Ids(Nobody));

    o = InChild(Request("nobody"), becomeNobodyWithNetRaw);  // oneself: nothing to switch
    EXPECT_TRUE(o.given) << o.error;
    ExpectNothingLeft(o, false);

    o = InChild(Request("root"), becomeNobodyWithNetRaw);
    EXPECT_FALSE(o.given);
    EXPECT_EQ(o.error, "-Z root: only root can become another user");

    // sudo's variables mean nothing to a user who is not root.
    o = InChild(Request("", "0", "0"), becomeNobodyWithNetRaw);
    EXPECT_TRUE(o.given) << o.error;
    EXPECT_EQ(o.main.at("Uid"), Ids(Nobody));
}

}  // namespace
