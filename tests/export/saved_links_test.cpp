// Both files the program writes, the names file (F7 on the names screen) and the metrics file,
// saved through symbolic links only where the kernel's fs.protected_symlinks would follow them,
// whatever the system's setting: run as root against links that belong to nobody, and links
// swapped while a save is under way. After every case the target's bytes and every entry of
// the tree are checked: a refused save writes nothing anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "console/files.h"
#include "export/counter_ledger.h"
#include "export/metrics.h"
#include "harness.h"
#include "names/names_file.h"
#include "names_screen_fixtures.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr uid_t Root = 0;

// A tree like the one an attack needs: a sticky directory everybody may write (as /tmp), one
// everybody may write that is not sticky, and root's own with its precious file.
class Tree {
  public:
    Tree() {
        Dir("sticky", 01777);
        Dir("open", 0777);
        Dir("safe", 0700);
        Write("safe/precious", "precious\n");
        Write("safe/mine", "old\n");
    }

    const fs::path& Base() const { return dir_.Path(); }
    std::string At(const std::string& relative) const { return (Base() / relative).string(); }

    void Dir(const std::string& name, mode_t mode) const {
        fs::create_directory(Base() / name);
        ASSERT_EQ(chmod(At(name).c_str(), mode), 0);
    }
    void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
    // A link at `at` reading `text`, owned by `owner` (root may give it away).
    void Link(uid_t owner, const std::string& text, const std::string& at) const {
        std::error_code ignored;
        fs::remove(Base() / at, ignored);
        fs::create_symlink(text, Base() / at);
        ASSERT_EQ(lchown(At(at).c_str(), owner, owner), 0) << at;
    }
    void Own(const std::string& name, uid_t owner) const {
        ASSERT_EQ(chown(At(name).c_str(), owner, owner), 0);
    }

    // Every entry under the base with what it is: mode and owner, a file's bytes, a link's text.
    std::map<std::string, std::string> Entries() const {
        std::map<std::string, std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(Base())) {
            struct stat st;
            if (lstat(e.path().c_str(), &st) != 0) continue;
            const std::string name = e.path().lexically_relative(Base()).string();
            const std::string owner = " uid " + std::to_string(st.st_uid);
            if (S_ISLNK(st.st_mode)) {
                entries[name] = "link" + owner + " -> " + fs::read_symlink(e.path()).string();
            } else if (S_ISDIR(st.st_mode)) {
                entries[name] = "dir" + owner + " mode " + std::to_string(st.st_mode & 07777);
            } else {
                entries[name] = FileEntry(st.st_uid, dir_.Read(name));
            }
        }
        return entries;
    }
    static std::string FileEntry(uid_t owner, const std::string& bytes) {
        return "file uid " + std::to_string(owner) + ": " + bytes;
    }

  private:
    harness::TempDir dir_;
};

struct Case {
    const char* what;
    std::function<void(const Tree&)> plant;
    std::string path;  // relative to the tree's base
    // Where the text lands when the save goes through; empty: the save is refused, naming
    // the link that ends in refusedLink.
    std::string target;
    std::string refusedLink;
    // A swap while the save is under way: just before the (skip + 1)-th call of the step.
    std::function<void(const Tree&)> swap = nullptr;
    FileStep swapStep = FileStep::Count;
    int namesSkip = 0;  // the names screen's existence question walks the name once before
};

std::vector<Case> Cases() {
    return {
        {"the user's own link in the sticky directory",
         [](const Tree& t) { t.Link(Root, "../safe/mine", "sticky/own.prom"); }, "sticky/own.prom",
         "safe/mine", ""},
        {"nobody's link in the sticky directory to root's file",
         [](const Tree& t) { t.Link(Nobody, "../safe/precious", "sticky/planted.prom"); },
         "sticky/planted.prom", "", "sticky/planted.prom"},
        {"nobody's dangling link in the sticky directory",
         [](const Tree& t) { t.Link(Nobody, "../safe/new.prom", "sticky/dangling.prom"); },
         "sticky/dangling.prom", "", "sticky/dangling.prom"},
        {"nobody's link to a directory, in the sticky directory, on the way",
         [](const Tree& t) { t.Link(Nobody, "../safe", "sticky/dir"); }, "sticky/dir/mine", "",
         "sticky/dir"},
        {"nobody's link in a directory that is not sticky",
         [](const Tree& t) { t.Link(Nobody, "../safe/mine", "open/link.prom"); }, "open/link.prom",
         "safe/mine", ""},
        {"nobody's link in a sticky directory that nobody owns",
         [](const Tree& t) {
             t.Own("sticky", Nobody);
             t.Link(Nobody, "../safe/mine", "sticky/theirs.prom");
         },
         "sticky/theirs.prom", "safe/mine", ""},
        {"a chain of links that may all be followed",
         [](const Tree& t) {
             t.Link(Root, "../open/hop", "sticky/chain.prom");
             t.Link(Nobody, "../safe/mine", "open/hop");
         },
         "sticky/chain.prom", "safe/mine", ""},
        {"a chain that comes to nobody's link in the sticky directory",
         [](const Tree& t) {
             t.Link(Root, "../sticky/hop", "open/chain.prom");
             t.Link(Nobody, "../safe/precious", "sticky/hop");
         },
         "open/chain.prom", "", "sticky/hop"},
        {"the user's own absolute link to a file not there yet",
         [](const Tree& t) { t.Link(Root, t.At("safe/new.prom"), "sticky/abs.prom"); },
         "sticky/abs.prom", "safe/new.prom", ""},
        {"the link swapped for nobody's while the save writes",
         [](const Tree& t) { t.Link(Root, "../safe/mine", "sticky/own.prom"); }, "sticky/own.prom",
         "safe/mine", "",
         [](const Tree& t) { t.Link(Nobody, "../safe/precious", "sticky/own.prom"); },
         FileStep::Write},
        {"the link swapped for nobody's between its check and its reading",
         [](const Tree& t) { t.Link(Root, "../safe/mine", "sticky/own.prom"); }, "sticky/own.prom",
         "safe/mine", "",
         [](const Tree& t) { t.Link(Nobody, "../safe/precious", "sticky/own.prom"); },
         FileStep::Link, 1},
        {"the target swapped for nobody's link before the rename",
         [](const Tree& t) {
             t.Write("open/mine", "old\n");
             t.Link(Root, "../open/mine", "sticky/own.prom");
         },
         "sticky/own.prom", "open/mine", "",
         [](const Tree& t) { t.Link(Nobody, "../safe/precious", "open/mine"); }, FileStep::Rename},
    };
}

// The two savers, each over the objects the shell makes for it.
class SavedLinks : public ::testing::Test, protected names_fixtures::NamesWorld {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
        ClearFileFailures();
        Add(1, "Alpha");
    }
    void TearDown() override { ClearFileFailures(); }

    // The screen's save, typed as a user would, with the working directory at the base: its
    // code, what it wrote, and the message row.
    int16_t SaveNames(const Tree& tree, const std::string& path, std::string& message) {
        harness::Start();
        const harness::InDirectory here(tree.Base());
        harness::PushText(path);
        harness::PushKey(harness::Key::Enter);
        harness::PushCodes({'Y'});  // for the question, when there is one
        const bool kept = file.SaveNames();
        message = harness::TextAt(2, 23, 78);
        while (!message.empty() && message.back() == ' ') message.pop_back();
        return kept ? FileOk : FileAccessDenied;
    }
    std::string NamesText() const {
        return std::string(FormatNamesLine(stations.Table[1].Address, stations.Table[1].Name));
    }

    std::string MetricsText() {
        std::string text(metrics.FormatMetrics(Snapshot(), nullptr, 0), '\0');
        metrics.FormatMetrics(Snapshot(), text.data(), text.size());
        return text;
    }
    static MetricsSnapshot Snapshot() {
        return MetricsSnapshot{"synthetic", NetworkCounts{0, 999, 0, 0, 0, 0}, 0, 0};
    }

    // Arms the case's swap; the entries as they stand once it is made are what the save must
    // leave, but for the target.
    struct Swap {
        const Case* c;
        const Tree* tree;
        std::map<std::string, std::string>* entries;
    };
    static void RunSwap(void* context) {
        const Swap& s = *static_cast<Swap*>(context);
        s.c->swap(*s.tree);
        *s.entries = s.tree->Entries();
        // The save's own temporary file, which must be gone when it ends.
        std::erase_if(*s.entries, [](const auto& entry) {
            return fs::path(entry.first).filename().string().starts_with('.');
        });
    }

    void Check(const Case& c, const Tree& tree, int16_t code,
               const std::map<std::string, std::string>& before) {
        std::map<std::string, std::string> expected = before;
        if (!c.target.empty()) {
            EXPECT_EQ(code, FileOk);
            expected[c.target] = Tree::FileEntry(Root, written_);
        } else {
            EXPECT_EQ(code, FileAccessDenied);
        }
        EXPECT_EQ(tree.Entries(), expected);
    }

    CounterLedger ledger{stations};
    Metrics metrics{stations, ledger};
    std::string written_;
};

TEST_F(SavedLinks, TheNamesScreensSave) {
    written_ = NamesText();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const Tree tree;
        c.plant(tree);
        std::map<std::string, std::string> before = tree.Entries();
        Swap swap{&c, &tree, &before};
        if (c.swap) SetFileHook(c.swapStep, RunSwap, &swap, c.namesSkip);
        std::string message;
        const int16_t code = SaveNames(tree, c.path, message);
        Check(c, tree, code, before);
        if (c.target.empty()) {
            EXPECT_EQ(message, "Unable to open file \"" + c.path + "\" -- File access denied");
        }
        ClearFileFailures();
    }
}

TEST_F(SavedLinks, TheMetricsFileAndItsCheckAtStart) {
    written_ = MetricsText();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const Tree tree;
        c.plant(tree);
        std::map<std::string, std::string> before = tree.Entries();
        if (!c.swap) {
            // The check at start says what the write will find, and leaves everything as it was.
            EXPECT_EQ(metrics.CheckMetricsPath(tree.At(c.path)),
                      c.target.empty() ? FileAccessDenied : FileOk);
            EXPECT_EQ(tree.Entries(), before);
        }
        Swap swap{&c, &tree, &before};
        if (c.swap) SetFileHook(c.swapStep, RunSwap, &swap);
        const int16_t code = metrics.WriteMetricsFile(tree.At(c.path), Snapshot());
        Check(c, tree, code, before);
        const std::string why = metrics.LinkRefusal();
        if (c.target.empty()) {
            // One line naming the link, its owner and the rule.
            EXPECT_NE(why.find(c.refusedLink + " is not followed"), std::string::npos) << why;
            EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
            EXPECT_NE(why.find("world-writable sticky directory"), std::string::npos) << why;
            EXPECT_EQ(why.find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(why, "");
        }
        ClearFileFailures();
    }
}

}  // namespace
