#include "net/ddnsUpdater.h"

#include "config/options.h"
#include "ddnsTestPrompt.h"
#include "log/logModel.h"
#include "net/externalAddress.h"
#include "qtPrinters.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString updaterUrl = QStringLiteral("http://me:secret@dns.test/nic/update?hostname=h.example&myip=%IP%");

// An updater whose network is a list: the address service gives `found`,
// the DNS service answers `reply`; the clock is set by the test.
class DdnsUpdater : public ::testing::Test
{
protected:
    void SetUp() override
    {
        opts() = Toptions();
        opts().dynamicDnsUpdater = updaterUrl;
        knownExternalAddress().clear();
        TlogModel::instance().clear();
        u.fetch = [this](const QString &url) -> std::optional<QString> {
            sent << url;
            return reply;
        };
        u.findAddress = [this] {
            ++searches;
            knownExternalAddress() = found;
            return !found.isEmpty();
        };
        u.status = [this](const QString &text, int seconds) { status << QStringLiteral("%1/%2").arg(text).arg(seconds); };
        u.now = [this] { return clock; };
    }
    void TearDown() override { knownExternalAddress().clear(); }

    TddnsUpdater u;
    TddnsTestPrompt prompt;
    QStringList sent, status;
    std::optional<QString> reply = QStringLiteral("good 203.0.113.7");
    QString found = QStringLiteral("203.0.113.7");
    int searches = 0;
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

} // namespace

TEST_F(DdnsUpdater, SearchesThenSendsOnlyWhatChanged)
{
    u.second(prompt);
    EXPECT_EQ(searches, 1);
    ASSERT_EQ(sent, QStringList{QStringLiteral("http://me:secret@dns.test/nic/update?hostname=h.example&myip=203.0.113.7")});
    EXPECT_EQ(opts().lastExternalAddress, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(u.lastTime, clock);
    EXPECT_EQ(u.lastReply, QStringLiteral("good 203.0.113.7"));
    EXPECT_EQ(status, (QStringList{QStringLiteral("Updating dynamic DNS.../5"), QStringLiteral("/0")}));
    // The previous address (none yet) is what the log line names.
    EXPECT_TRUE(TlogModel::instance().text().contains(QStringLiteral("DNS update requested for : successful")))
        << TlogModel::instance().text().toStdString();

    // Known and already sent: no search, no request.
    clock = clock.addSecs(1);
    u.second(prompt);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(sent.size(), 1);

    // A new address is sent; the log names the one it replaces.
    knownExternalAddress() = QStringLiteral("198.51.100.9");
    u.second(prompt);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent.last().endsWith(QStringLiteral("myip=198.51.100.9")));
    EXPECT_TRUE(TlogModel::instance().text().contains(
        QStringLiteral("DNS update requested for 203.0.113.7: successful")));
    EXPECT_EQ(opts().lastExternalAddress, QStringLiteral("198.51.100.9"));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(DdnsUpdater, SameAddressSentAgainAfter24Days)
{
    u.second(prompt);
    ASSERT_EQ(sent.size(), 1);
    clock = clock.addDays(24);
    u.second(prompt);
    EXPECT_EQ(sent.size(), 1) << "24 days are not more than 24 days";
    clock = clock.addSecs(1);
    u.second(prompt);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(u.lastTime, clock);
}

TEST_F(DdnsUpdater, NothingWithoutUrlOrAddress)
{
    opts().dynamicDnsUpdater.clear();
    u.second(prompt);
    EXPECT_EQ(searches, 0);
    EXPECT_TRUE(sent.isEmpty());

    // The search failing: asked again the next second, nothing sent.
    opts().dynamicDnsUpdater = updaterUrl;
    found.clear();
    u.second(prompt);
    u.second(prompt);
    EXPECT_EQ(searches, 2);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(u.update(prompt), QString());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(DdnsUpdater, RefusalStopsUntilTheUrlIsSetAgain)
{
    reply = QStringLiteral("badauth");
    u.second(prompt);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(u.enabled);
    EXPECT_EQ(prompt.messages,
              QStringList{QStringLiteral("DNS update failed: error: invalid user/password\rUser intervention is required.")});
    // Not counted as sent.
    EXPECT_EQ(opts().lastExternalAddress, QString());
    EXPECT_TRUE(TlogModel::instance().text().contains(
        QStringLiteral("DNS update requested for : error: invalid user/password")));

    knownExternalAddress() = QStringLiteral("198.51.100.9");
    clock = clock.addDays(30);
    u.second(prompt);
    EXPECT_EQ(sent.size(), 1);

    // Setting the URL starts over: both addresses forgotten, searched again.
    reply = QStringLiteral("nochg 203.0.113.7");
    opts().lastExternalAddress = QStringLiteral("203.0.113.7");
    u.setUrl(updaterUrl, prompt);
    EXPECT_TRUE(u.enabled);
    EXPECT_TRUE(knownExternalAddress().isEmpty());
    EXPECT_TRUE(opts().lastExternalAddress.isEmpty());
    u.second(prompt);
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(opts().lastExternalAddress, QStringLiteral("203.0.113.7"));
}

TEST_F(DdnsUpdater, NetworkErrorAndOddRepliesKeepGoing)
{
    knownExternalAddress() = found;
    reply = std::nullopt;
    EXPECT_EQ(u.update(prompt), QStringLiteral("no reply"));
    EXPECT_TRUE(u.enabled);
    EXPECT_TRUE(u.lastReply.isEmpty());
    reply = QStringLiteral("Whatever");
    EXPECT_EQ(u.update(prompt), QStringLiteral("unknown reply: Whatever"));
    // An empty reply keeps the last one there was.
    reply = QString();
    EXPECT_EQ(u.update(prompt), QStringLiteral("no reply"));
    EXPECT_EQ(u.lastReply, QStringLiteral("Whatever"));
    EXPECT_TRUE(u.enabled);
    EXPECT_TRUE(prompt.messages.isEmpty());
    // With log-others off nothing is logged.
    TlogModel::instance().clear();
    opts().logOthers = false;
    reply = QStringLiteral("good");
    EXPECT_EQ(u.update(prompt), QStringLiteral("successful"));
    EXPECT_FALSE(TlogModel::instance().text().contains(QStringLiteral("DNS update")));
}

TEST_F(DdnsUpdater, OperatorCommands)
{
    // A URL set while the start-up search is on turns that off instead.
    opts().findExternalOnStartup = true;
    u.enabled = false;
    opts().lastExternalAddress = QStringLiteral("203.0.113.7");
    u.setUrl(QStringLiteral("http://x/?ip=%ip%"), prompt);
    EXPECT_EQ(opts().dynamicDnsUpdater, QStringLiteral("http://x/?ip=%ip%"));
    EXPECT_FALSE(opts().findExternalOnStartup);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("This option makes pointless the option")));
    EXPECT_FALSE(u.enabled);
    EXPECT_EQ(opts().lastExternalAddress, QStringLiteral("203.0.113.7"));

    // Custom: the typed URL is set; cancelling changes nothing.
    prompt.answers.push(QStringLiteral("http://y/?ip=%ip%"));
    u.customUrl(prompt);
    EXPECT_EQ(opts().dynamicDnsUpdater, QStringLiteral("http://y/?ip=%ip%"));
    EXPECT_TRUE(u.enabled);
    EXPECT_EQ(prompt.asked.last(),
              QStringLiteral("Enter URL|Enter URL for updating.\r%ip% will be translated to your external IP."));
    u.customUrl(prompt);
    EXPECT_EQ(opts().dynamicDnsUpdater, QStringLiteral("http://y/?ip=%ip%"));

    // Turning the start-up search on asks while an enabled updater is set.
    EXPECT_FALSE(u.allowFindOnStartup(prompt));
    prompt.questionAnswer = PB_YES;
    EXPECT_TRUE(u.allowFindOnStartup(prompt));
    EXPECT_EQ(prompt.questions.size(), 2);
    u.disable(prompt);
    EXPECT_TRUE(opts().dynamicDnsUpdater.isEmpty());
    EXPECT_EQ(prompt.messages.last(), QStringLiteral("Dynamic DNS updater disabled"));
    EXPECT_TRUE(u.allowFindOnStartup(prompt));
    EXPECT_EQ(prompt.questions.size(), 2);
}

TEST_F(DdnsUpdater, LastReplyShownOrOpenedAsPage)
{
    QString opened;
    const auto open = [&](const QString &path) { opened = path; };
    u.lastReply = QStringLiteral("nochg 203.0.113.7");
    u.showLastReply(prompt, open);
    EXPECT_EQ(prompt.messages, QStringList{u.lastReply});
    EXPECT_TRUE(opened.isEmpty());

    u.lastReply = QStringLiteral("<HTML><body>Nope \u00e9</body></HTML>");
    u.showLastReply(prompt, open);
    EXPECT_EQ(prompt.messages.size(), 1);
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(QFileInfo(opened).suffix(), QStringLiteral("html"));
    QFile page(opened);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), u.lastReply);
    page.remove();
}
