#include "ui/PagePolicy.h"

#include "fake/TestFiles.h"
#include "ui/DownloadNames.h"
#include "ui/ScriptDialogRun.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(PagePolicyTest, OnlyTheServicesOriginLoadsAndOnlyTheUserSendsElsewhere) {
    using enum NavigationOutcome;
    struct Case {
        const char* url;
        bool user;
        bool newWindow;
        NavigationOutcome outcome;
    };
    const std::string local = "http://127.0.0.1:45721";
    const Case cases[] = {
        {"http://127.0.0.1:45721/watch?code=sh600519#top", false, false, LoadInWindow},
        {"HTTP://127.0.0.1:45721", false, false, LoadInWindow},
        {"http://user@127.0.0.1:45721/", false, false, LoadInWindow},
        {"http://127.0.0.1:45722/", true, false, OpenInDesktop},
        {"http://127.0.0.1:45722/", false, false, Refuse},
        {"https://127.0.0.1:45721/", true, false, OpenInDesktop},
        {"http://localhost:45721/", false, false, Refuse},
        {"http://127.0.0.1:45721@evil.example/", false, false, Refuse},
        {"http://127.0.0.1:45721.evil.example/", false, false, Refuse},
        {"http://evil.example/?u=http://127.0.0.1:45721", true, false, OpenInDesktop},
        {"http://127.0.0.1:45721/", false, true, Refuse},
        {"http://127.0.0.1:45721/", true, true, LoadInWindow},
        {"https://example.org/", true, true, OpenInDesktop},
        {"https://example.org/", false, true, Refuse},
        {"mailto:ir@example.org", true, false, OpenInDesktop},
        {"mailto:ir@example.org", false, false, Refuse},
        {"file:///home/user/.bashrc", true, false, Refuse},
        {"data:text/html,<b>x</b>", true, false, Refuse},
        {"about:blank", true, true, Refuse},
        {"steam://run/1", true, false, Refuse},
        {"http://127.0.0.1:99999/", false, false, Refuse},
        {"", true, false, Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideNavigation(c.url, local, c.user, c.newWindow), c.outcome)
            << c.url << " user=" << c.user << " newWindow=" << c.newWindow;
    }
    // The cloud service's address has no port: the scheme's own is meant.
    EXPECT_TRUE(isSameOrigin("http://127.0.0.10:80/api", "http://127.0.0.10"));
    EXPECT_FALSE(isSameOrigin("http://127.0.0.10:8080/", "http://127.0.0.10"));
    EXPECT_TRUE(isSameOrigin("blob:http://127.0.0.1:45721/4f1c", local));
    EXPECT_FALSE(isSameOrigin("blob:null/4f1c", local));
}

TEST(PagePolicyTest, DownloadNamesArePlainAndNumberedBeforeTheirExtension) {
    const std::pair<const char*, const char*> safe[] = {
        {"notes.txt", "notes.txt"},
        {"../../.bashrc", ".bashrc"},
        {"C:\\temp\\行情.csv", "行情.csv"},
        {"a\nb\tc.txt", "a_b_c.txt"},
        {"..", "download"},
        {"", "download"},
        {"report. ", "report"},
    };
    for (const auto& [suggested, expected] : safe) {
        EXPECT_EQ(safeDownloadName(suggested), expected) << suggested;
    }
    EXPECT_LE(safeDownloadName(std::string(300, 'x') + ".csv").size(), 200u);
    EXPECT_EQ(safeDownloadName(std::string(300, 'x') + ".csv").substr(196), ".csv");

    const std::tuple<const char*, int, const char*> numbered[] = {
        {"notes.txt", 0, "notes.txt"},       {"notes.txt", 1, "notes (1).txt"},
        {"notes.txt", 12, "notes (12).txt"}, {"README", 2, "README (2)"},
        {".bashrc", 1, ".bashrc (1)"},       {"quotes.tar.gz", 1, "quotes (1).tar.gz"},
        {"v1.2.csv", 1, "v1.2 (1).csv"},
    };
    for (const auto& [name, attempt, expected] : numbered) {
        EXPECT_EQ(numberedDownloadName(name, attempt), expected) << name << " " << attempt;
    }
}

TEST(PagePolicyTest, ACompleteDownloadTakesTheFirstFreeNameAndReplacesNothing) {
    const testing::TemporaryFolder temporary("downloads");
    const fs::path folder = temporary.path();
    const auto write = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    write(folder / "notes.txt", "old");
    write(folder / "notes (1).txt", "older");
    write(folder / "notes.txt.1a2b.part", "new");

    const auto saved = moveToFreeName(folder / "notes.txt.1a2b.part", folder, "notes.txt");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, folder / "notes (2).txt");
    EXPECT_EQ(testing::readFile(folder / "notes (2).txt"), "new");
    EXPECT_EQ(testing::readFile(folder / "notes.txt"), "old");
    EXPECT_EQ(testing::readFile(folder / "notes (1).txt"), "older");
    EXPECT_FALSE(fs::exists(folder / "notes.txt.1a2b.part"));
    EXPECT_FALSE(moveToFreeName(folder / "gone.part", folder, "gone.txt"));
}

TEST(PagePolicyTest, ADialogOffersToStopThePageOnlyWhenItFollowsAnAnswerClosely) {
    ScriptDialogRun run;
    EXPECT_FALSE(run.offersStop(0));
    run.answered(5);
    EXPECT_TRUE(run.offersStop(5));
    EXPECT_TRUE(run.offersStop(15));
    EXPECT_FALSE(run.offersStop(15.5));
    run.stop();
    EXPECT_TRUE(run.isStopped());
    run.reset();
    EXPECT_FALSE(run.isStopped());
    EXPECT_FALSE(run.offersStop(6));
}

} // namespace
} // namespace quorvel
