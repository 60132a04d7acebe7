/*
 * Checks the text that the service and its clients exchange, and the totals kept per user and
 * application. Requests and answers are tested as plain bytes: an answer is formatted, parsed back
 * and then cut or altered. The totals are fed made-up counter snapshots, with a small function in
 * place of the cgroup lookup. One TAppTotals object lives through its whole test, so the snapshots
 * must stay in order.
 */
#include "appd/AppTotals.h"
#include "appd/AppdProtocol.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kelvora::appd;

TEST(AppdProtocol, TheOnlyRequestIsARead)
{
    // Incomplete means that the bytes so far begin the request, the empty input included; bytes
    // that can't become it are Invalid. The row with a zero byte gives its length, as a view of
    // the bare literal would end there.
    const struct {
        std::string_view Bytes;
        TRequestState State;
    } cases[] = {
        {"", TRequestState::Incomplete},
        {"re", TRequestState::Incomplete},
        {"read", TRequestState::Incomplete},
        {"read\n", TRequestState::Read},
        {"read\nread\n", TRequestState::Invalid},
        {"READ\n", TRequestState::Invalid},
        {"read \n", TRequestState::Invalid},
        {"write\n", TRequestState::Invalid},
        {std::string_view("re\0d\n", 5), TRequestState::Invalid},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseRequest(c.Bytes), c.State) << c.Bytes;
}

TEST(AppdProtocol, AnAnswerReadsBackWholeAndACutOneNot)
{
    const TAnswer answer{0x0123456789abcdefULL,
                         {{1000, 8400000, 123, "firefox", "/app.slice/app-gnome-firefox-1.scope"},
                          {0, 0, 18446744073709551615ULL, "?", "/"},
                          {1001, 1, 2, "other", ""}}};
    const std::string text = FormatAnswer(answer);
    const std::optional<TAnswer> back = ParseAnswer(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Instance, answer.Instance);
    EXPECT_EQ(back->Rows, answer.Rows);
    // Even the text that lacks just its last byte is refused, so a broken connection can't pass
    // for a shorter answer.
    for (size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(ParseAnswer(std::string_view(text).substr(0, cut))) << cut;
    EXPECT_FALSE(ParseAnswer(text + "x"));
    EXPECT_FALSE(ParseAnswer("kelvora-appd 2 1\nend\n"));
    EXPECT_FALSE(ParseAnswer("kelvora-appd 1 1\n1000\t1\t2\t\t/\nend\n")) << "a row without a name";
    EXPECT_FALSE(ParseAnswer("kelvora-appd 1 1\n1000\t-1\t2\tx\t/\nend\n"));
    // The last tab opens a sixth, empty field; a row has five.
    EXPECT_FALSE(ParseAnswer("kelvora-appd 1 1\n1000\t1\t2\tx\t/\t\nend\n"));
}

namespace {

TKeyCounts Key(uint32_t uid, uint64_t cgroup, const char *comm, uint64_t received, uint64_t sent)
{
    TKeyCounts counts;
    counts.Key.uid = uid;
    counts.Key.tagged = 1;
    counts.Key.cgroup_id = cgroup;
    // strncpy fills the rest of the array with zeros, so equal names give equal bytes.
    std::strncpy(counts.Key.comm, comm, sizeof counts.Key.comm);
    counts.Bytes.received = received;
    counts.Bytes.sent = sent;
    return counts;
}

// Ids 3 and 4 land on "/", which is no application's cgroup, so their rows are named by command.
std::string PathOf(uint64_t id)
{
    switch (id) {
    case 1:
        return "/app-gnome-firefox-1.scope";
    case 2:
        return "/app-org.kde.konsole@1.service";
    default:
        return "/";
    }
}

} // namespace

TEST(AppTotals, FoldsWhatGrewSinceTheLastReadThroughEvictionsAndReturns)
{
    TAppTotals totals(3);
    // Two commands in firefox's cgroup are one application.
    totals.Fold({Key(1000, 1, "firefox", 100, 10), Key(1000, 1, "Socket Thread", 50, 5), Key(1001, 2, "konsole", 7, 7)},
                PathOf);
    totals.Fold({Key(1000, 1, "firefox", 300, 30), Key(1000, 1, "Socket Thread", 50, 5), Key(1001, 2, "konsole", 7, 7)},
                PathOf);
    // The map dropped Socket Thread, which then came back from 0.
    totals.Fold({Key(1000, 1, "firefox", 300, 30), Key(1001, 2, "konsole", 7, 7)}, PathOf);
    // Firefox's received bytes grow by 150, 200, 0 and now 20 for the key that restarted: 370 in
    // all. The sent ones grow by 15, 20, 0 and 2: 37.
    totals.Fold({Key(1000, 1, "firefox", 300, 30), Key(1000, 1, "Socket Thread", 20, 2), Key(1001, 2, "konsole", 7, 7)},
                PathOf);
    // More names than the bound: the rest is "other", for that user alone.
    totals.Fold(
        {Key(1000, 3, "curl", 1, 1), Key(1000, 3, "wget", 2, 2), Key(1000, 3, "git", 4, 4), Key(1001, 4, "ssh", 9, 9)},
        PathOf);

    const std::vector<TAppRow> mine = totals.Rows(1000);
    const std::vector<TAppRow> expected{{1000, 300 + 70, 30 + 7, "firefox", "/app-gnome-firefox-1.scope"},
                                        {1000, 1, 1, "curl", "/"},
                                        {1000, 2, 2, "wget", "/"},
                                        {1000, 4, 4, "other", ""}};
    EXPECT_EQ(mine.size(), expected.size());
    for (const TAppRow &row : expected)
        EXPECT_NE(std::find(mine.begin(), mine.end(), row), mine.end()) << row.App;
    EXPECT_EQ(totals.Rows(1001),
              (std::vector<TAppRow>{{1001, 7, 7, "org.kde.konsole", "/app-org.kde.konsole@1.service"},
                                    {1001, 9, 9, "ssh", "/"}}));
    EXPECT_EQ(totals.Rows().size(), 6u);
    // Keys absent from the last snapshot are forgotten, while their totals stay.
    EXPECT_EQ(totals.KeysKept(), 4u);
}
