// The configuration text: every key written and read back, old texts, line
// ends, the post-pass rules and the report of customized options.
#include "cfgFixture.h"

#include "config/cfgCodec.h"
#include "config/cfgKeys.h"
#include "config/version.h"

#include <QSet>

namespace {

// Gives every plain key a value different from its default.
void changeEveryPlainKey(Toptions &o)
{
    int n = 0;
    for (const TcfgKey &k : cfgKeys()) {
        ++n;
        std::visit([&](auto m) {
            using M = decltype(m);
            if constexpr (std::is_same_v<M, bool Toptions::*>)
                o.*m = !(o.*m);
            else if constexpr (std::is_same_v<M, qint64 Toptions::*>)
                o.*m = 1000000000000LL + n;
            else if constexpr (std::is_same_v<M, double Toptions::*>)
                o.*m = n + 0.125;
            else if constexpr (std::is_same_v<M, QString Toptions::*>)
                o.*m = QStringLiteral("v%1 é = \\x ;|#").arg(n);
            else if constexpr (std::is_same_v<M, QStringList Toptions::*>)
                o.*m = QStringList{QStringLiteral("a%1").arg(n), QStringLiteral("b é")};
        }, k.member);
    }
    // Values with rules of their own.
    o.mimeTypes = Toptions::defaultMimeTypes() + QStringList{QStringLiteral("*.x"), QStringLiteral("x/y")};
    o.ipsEverConnected = {QStringLiteral("10.0.0.1"), QStringLiteral("::1")};
    o.trayMessage = QStringLiteral("line1\r\nback\\slash\\n\r\nlast");
    o.dynamicDnsUpdater = QStringLiteral("http://u:p@dyn.example/update?h=é");
    o.banList = {{QStringLiteral("10.*"), QStringLiteral("a|b#c")}, {QStringLiteral("::1"), {}}};
    o.iconMasks = {{QStringLiteral("*.txt;*.log"), 3}, {QStringLiteral("*.iso"), 10000}};
    o.iconMasksUserImages = {{10000, QByteArray("GIF89a\x80\x00\xff\x01", 10)}};
    o.connectionsColumns[0].width = 333;
}

} // namespace

TEST_F(CfgFixture, EveryKeyIsWrittenOnceInTableOrder)
{
    const QStringList lines = config->getCfg().split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.first(), QStringLiteral("ZOF 1.0 - Build #400"));
    QStringList keys;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            keys.append(lines[i].left(lines[i].indexOf(u'=')));
    QStringList expected;
    for (const TcfgKey &k : cfgKeys())
        expected.append(QString::fromLatin1(k.key));
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(expected.size(), 174);
    EXPECT_EQ(QSet<QString>(expected.begin(), expected.end()).size(), expected.size());
    EXPECT_TRUE(config->getCfg().endsWith(QStringLiteral("\r\n")));
}

TEST_F(CfgFixture, DefaultsAsTheTableSaysThem)
{
    const QString text = config->getCfg();
    const struct { const char *key; const char *value; } cases[] = {
        {"active", "yes"}, {"only-1-instance", "yes"}, {"port", ""}, {"log-max-lines", "2000"},
        {"default-sorting", "name"}, {"speed-limit", "-1"}, {"forwarded-mask", "::1;127.0.0.1"},
        {"tray-message", "%ip%\\nUptime: %uptime%\\nDownloads: %downloads%"},
        {"connections-timeout", "60"}, {"graph-rate", "10"}, {"last-update-check", "0"},
        {"request-timeout", "30"}, {"request-min-rate", "500"},
        {"open-in-browser", "*.htm;*.html;*.jpg;*.jpeg;*.gif;*.png;*.txt;*.swf;*.svg"},
        {"accounts", ""}, {"ban-list", ""}, {"ips-ever-connected", ""},
        // No service is asked anything unless its location is set.
        {"update-info-url", ""}, {"self-test-url", ""}, {"internet-probe-url", ""},
        {"self-test-ports", "80,8123"},
        // No HTTPS listener unless a port is given.
        {"https-port", ""}, {"https-cert", ""}, {"https-hsts", "no"}, {"https-redirect", "no"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valueOf(text, QString::fromLatin1(c.key)), QString::fromUtf8(c.value)) << c.key;
    EXPECT_TRUE(valueOf(text, QStringLiteral("mime-types")).startsWith(QStringLiteral("*.htm;*.html|text/html|*.jpg")));
    EXPECT_TRUE(valueOf(text, QStringLiteral("mime-types")).endsWith(QStringLiteral("*.m3u8|application/x-mpegURL")));
}

TEST_F(CfgFixture, EveryKeyRoundTrips)
{
    changeEveryPlainKey(options);
    accounts.list = {Taccount{QStringLiteral("Jürgen"), QStringLiteral("pw:with:colons é"), {}, QStringLiteral("notes\r\nline 2 ☃"),
                              {}, true, true, false, {QStringLiteral("staff")}},
                     Taccount{QStringLiteral("staff"), {}, QStringLiteral("/welcome/"), {}, {}, false, false, true, {}}};
    const QString text = config->getCfg();

    auto other = fresh();
    ASSERT_TRUE(other->config->setCfg(text, true));
    EXPECT_EQ(other->config->getCfg(), text);

    const Toptions &o = other->options;
    EXPECT_EQ(o.trayMessage, options.trayMessage);
    EXPECT_EQ(o.dynamicDnsUpdater, options.dynamicDnsUpdater);
    EXPECT_EQ(o.banList, options.banList);
    EXPECT_EQ(encodeIconMasks(o.iconMasks), encodeIconMasks(options.iconMasks));
    EXPECT_EQ(o.iconMasksUserImages, options.iconMasksUserImages);
    EXPECT_EQ(o.connectionsColumns, options.connectionsColumns);
    EXPECT_EQ(o.customIp, options.customIp);
    EXPECT_EQ(o.logFileName, options.logFileName);
    EXPECT_EQ(o.speedLimit, options.speedLimit);
    EXPECT_EQ(o.outTotalOffset, options.outTotalOffset);
    ASSERT_EQ(other->accounts.list.size(), 2);
    const Taccount &a = other->accounts.list[0];
    EXPECT_EQ(a.user, QStringLiteral("Jürgen"));
    EXPECT_EQ(a.pwd, QStringLiteral("pw:with:colons é"));
    EXPECT_EQ(a.notes, QStringLiteral("notes\r\nline 2 ☃"));
    EXPECT_TRUE(a.noLimits);
    EXPECT_EQ(a.link, QStringList{QStringLiteral("staff")});
    EXPECT_TRUE(other->accounts.list[1].group);
    EXPECT_FALSE(other->accounts.list[1].enabled);
    EXPECT_EQ(other->accounts.list[1].redir, QStringLiteral("/welcome/"));
}

TEST_F(CfgFixture, TextValuesCannotStartLinesOfTheirOwn)
{
    options.logFileName = QStringLiteral("x\r\nport=1");
    options.banList = {{QStringLiteral("1.2.3.4"), QStringLiteral("evil\nactive=no")}};
    auto other = fresh();
    other->config->setCfg(config->getCfg(), true);
    EXPECT_EQ(other->options.port, QString());
    EXPECT_TRUE(other->options.active);
    EXPECT_EQ(other->options.logFileName, QStringLiteral("x  port=1"));
}

TEST_F(CfgFixture, LfOnlyAndCrLfTextsGiveTheSameOptions)
{
    const QStringList lines = {QStringLiteral("ZOF 1.0 - Build #400"), QStringLiteral("port=8123"),
                               QStringLiteral("log-max-lines=5"), QStringLiteral("custom-ip=a;b"),
                               QStringLiteral("easy=no"), QString()};
    auto crlf = fresh();
    auto lf = fresh();
    ASSERT_TRUE(crlf->config->setCfg(lines.join(QStringLiteral("\r\n")), false));
    ASSERT_TRUE(lf->config->setCfg(lines.join(u'\n'), false));
    EXPECT_EQ(lf->options.port, QStringLiteral("8123"));
    EXPECT_EQ(lf->options.logMaxLines, 5);
    EXPECT_FALSE(lf->options.easy);
    EXPECT_EQ(lf->config->getCfg(), crlf->config->getCfg());
}

TEST_F(CfgFixture, TextWithoutHeaderAndOddLines)
{
    EXPECT_FALSE(config->setCfg(QString(), true));
    ASSERT_TRUE(config->setCfg(QStringLiteral("log-max-lines=12\r\nno equals sign\r\nPORT=9\r\n=x\r\nunknown=1\r\n"
                                              "speed-limit=fast\r\nmax-ips=3x\r\nlog-date=YES"),
                               true));
    EXPECT_EQ(options.logMaxLines, 12);
    EXPECT_EQ(options.port, QString()); // keys are case-sensitive
    EXPECT_EQ(options.speedLimit, 0);   // malformed numbers read as 0
    EXPECT_EQ(options.maxIps, 0);
    EXPECT_FALSE(options.logDate);      // only "yes" is true
}

TEST_F(CfgFixture, SpecialValueRules)
{
    const struct { const char *line; std::function<bool(const Toptions &)> check; } cases[] = {
        {"forwarded-mask=127.0.0.1", [](const Toptions &o) { return o.forwardedMask == u"::1;127.0.0.1"; }},
        {"forwarded-mask=10.0.0.1", [](const Toptions &o) { return o.forwardedMask == u"10.0.0.1"; }},
        {"window=0,0,0,0", [](const Toptions &o) { return o.window == u"1,2,3,4"; }},
        {"window=5,6,7,8", [](const Toptions &o) { return o.window == u"5,6,7,8"; }},
        {"speed-limit=0", [](const Toptions &o) { return o.speedLimit == 0; }},
        {"speed-limit=2.5", [](const Toptions &o) { return o.speedLimit == 2.5; }},
        {"ips-ever-connected=b;a;b", [](const Toptions &o) { return o.ipsEverConnected == QStringList{"a", "b"}; }},
        {"recents=x.vfs;y.vfs", [](const Toptions &o) { return o.recentFiles == QStringList{"x.vfs", "y.vfs"}; }},
        {"banned-ips=1.1.1.1#old|", [](const Toptions &o) { return o.banList.size() == 1 && o.banList[0].comment == u"old"; }},
        {"save-in-out-totals=no", [](const Toptions &o) { return !o.saveTotals; }},
        {"connections-columns=File;99|Nope;5|Speed;x|", [](const Toptions &o) {
             return o.connectionsColumns[1].width == 99 && o.connectionsColumns[3].width == 70; }},
    };
    for (const auto &c : cases) {
        Toptions o;
        o.window = QStringLiteral("1,2,3,4");
        Taccounts acc;
        Tconfig cf(o, acc, places);
        cf.setCfg(QString::fromUtf8(c.line), true);
        EXPECT_TRUE(c.check(o)) << c.line;
    }
}

TEST_F(CfgFixture, MimeTypesAreTrimmedAndBuiltinsPutBack)
{
    config->setCfg(QStringLiteral("user-mime-types= *.x | x/y |*.HTM;*.HTML|text/x-mine|*.mp3|audio/mpeg"), true);
    const QStringList &mt = options.mimeTypes;
    // The missing built-in pairs of the first eleven come first, in table order.
    ASSERT_GE(mt.size(), 2 * 10 + 6);
    EXPECT_EQ(mt[0], QStringLiteral("*.jpg;*.jpeg;*.jpe"));
    EXPECT_EQ(mt[16], QStringLiteral("*.css"));
    EXPECT_EQ(mt[17], QStringLiteral("text/css"));
    EXPECT_EQ(mt.mid(20), (QStringList{"*.x", "x/y", "*.HTM;*.HTML", "text/x-mine", "*.mp3", "audio/mpeg"}));
    EXPECT_FALSE(mt.contains(QStringLiteral("text/html")));

    // A member of blanks trims to an empty member that keeps its place; the
    // blank member left over without a partner is dropped.
    config->setCfg(QStringLiteral("mime-types=*.a| |*.b|x/y|\t"), true);
    const QStringList read = mt;
    EXPECT_EQ(read.mid(read.size() - 4), (QStringList{"*.a", "", "*.b", "x/y"}));
    const auto other = fresh();
    other->config->setCfg(config->getCfg(), true);
    EXPECT_EQ(other->options.mimeTypes, read);
}

TEST_F(CfgFixture, PairListsKeepEmptyMembers)
{
    // The unnamed first pair must not make "home" the mask of "10.*".
    config->setCfg(QStringLiteral("address2name=|10.*|home|192.168.*"), true);
    EXPECT_EQ(options.address2name, (QStringList{"", "10.*", "home", "192.168.*"}));
    config->setCfg(QStringLiteral("mime-types=*.a||*.b|x/b"), true);
    EXPECT_EQ(options.mimeTypes.mid(options.mimeTypes.size() - 4), (QStringList{"*.a", "", "*.b", "x/b"}));
    config->setCfg(QStringLiteral("address2name="), true);
    EXPECT_EQ(options.address2name, QStringList());

    // A pair that the text cannot carry goes whole; the pairs after it keep
    // their partners. An empty member survives a save and a load.
    options.address2name = {"", "1.*", "a|b", "2.*", "c", "3.*"};
    const auto other = fresh();
    other->config->setCfg(config->getCfg(), true);
    EXPECT_EQ(other->options.address2name, (QStringList{"", "1.*", "c", "3.*"}));
}

TEST_F(CfgFixture, ListEntriesHoldingTheSeparatorAreNotWritten)
{
    // Written, "/tmp/a|b.vfs" would come back as "/tmp/a" and "b.vfs": a
    // trusted file the user never chose.
    options.trustedFiles = {QStringLiteral("/tmp/a|b.vfs"), QStringLiteral("/tmp/c.vfs")};
    config->setCfg(QStringLiteral("recents=/x|y.vfs;/z.vfs"), true);
    EXPECT_EQ(options.recentFiles, (QStringList{"/x|y.vfs", "/z.vfs"}));
    const auto other = fresh();
    other->config->setCfg(config->getCfg(), true);
    EXPECT_EQ(other->options.trustedFiles, QStringList{QStringLiteral("/tmp/c.vfs")});
    EXPECT_EQ(other->options.recentFiles, QStringList{QStringLiteral("/z.vfs")});
}

TEST_F(CfgFixture, OldBuildsAreConverted)
{
    config->setCfg(QStringLiteral("ZOF 1.0 - Build #017\r\nban-list=1.2.3.4#a;5.6.7.8#b\r\n"), true);
    ASSERT_EQ(options.banList.size(), 2);
    EXPECT_EQ(options.banList[1].ip, QStringLiteral("5.6.7.8"));
    EXPECT_EQ(messages.count(QStringLiteral("Your ban configuration may have been screwed up.\rPlease verify it.")), 1);

    messages.clear();
    config->setCfg(QStringLiteral("ZOF 1.0 - Build #018\r\nban-list=1.2.3.4#a;b|\r\n"), true);
    ASSERT_EQ(options.banList.size(), 1);
    EXPECT_EQ(options.banList[0].comment, QStringLiteral("a;b"));
    EXPECT_TRUE(messages.isEmpty());

    // Very old builds ran in expert mode; only the start-up load switches it.
    config->setCfg(QStringLiteral("ZOF 1.0 - Build #005\r\neasy=yes\r\n"), true);
    EXPECT_TRUE(options.easy);
    config->setCfg(QStringLiteral("ZOF 1.0 - Build #005\r\neasy=yes\r\n"), false);
    EXPECT_FALSE(options.easy);
}

TEST_F(CfgFixture, TotalsAreKeptOnlyWithSaveTotals)
{
    const QString text = QStringLiteral("out-total=5\r\nhits-total=7\r\nsave-totals=%1\r\n");
    config->setCfg(text.arg(QStringLiteral("yes")), false);
    EXPECT_EQ(options.outTotalOffset, 5);
    config->setCfg(text.arg(QStringLiteral("no")), false);
    EXPECT_EQ(options.outTotalOffset, 0);
    EXPECT_EQ(options.hitsTotal, 0);
    config->setCfg(text.arg(QStringLiteral("no")), true); // later applications keep them
    EXPECT_EQ(options.hitsTotal, 7);
}

// The byte totals are the server's running counts plus the options'
// offsets: what is stored is their sum, what is read back reads the same
// total whatever the server counted by then.
TEST_F(CfgFixture, ByteTotalsAddTheServersCounts)
{
    qint64 sent = 0, received = 0;
    config->hooks.bytesSentCount = [&] { return sent; };
    config->hooks.bytesReceivedCount = [&] { return received; };
    const auto stored = [&](const char *key) { return valueOf(config->getCfg(), QString::fromLatin1(key)); };
    config->setCfg(QStringLiteral("out-total=1000\r\nin-total=200\r\n"), false);
    EXPECT_EQ(options.outTotalOffset, 1000); // nothing counted yet: the offset is the total
    sent = 50;
    received = 7;
    EXPECT_EQ(stored("out-total"), QStringLiteral("1050"));
    EXPECT_EQ(stored("in-total"), QStringLiteral("207"));

    // Applied again later, the text gives back the same totals.
    config->setCfg(config->getCfg(), true);
    EXPECT_EQ(stored("out-total"), QStringLiteral("1050"));
    EXPECT_EQ(stored("in-total"), QStringLiteral("207"));

    // Without save-totals a start reads 0 whatever the server already counted.
    config->setCfg(QStringLiteral("out-total=1000\r\nsave-totals=no\r\n"), false);
    EXPECT_EQ(stored("out-total"), QStringLiteral("0"));
    EXPECT_EQ(stored("in-total"), QStringLiteral("0"));
    sent += 30;
    EXPECT_EQ(stored("out-total"), QStringLiteral("30"));
}

TEST_F(CfgFixture, ExcludedKeysLeaveEmptyLines)
{
    options.outTotalOffset = 99;
    const QString text = config->getCfg(QStringLiteral(".*-total"));
    EXPECT_FALSE(text.contains(QStringLiteral("-total=")));
    EXPECT_TRUE(text.contains(QStringLiteral("min-disk-space=0\r\n\r\n\r\n\r\n\r\n\r\nmany-items-warning=")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), config->getCfg().count(QStringLiteral("\r\n")));
    // The pattern matches whole keys only.
    const QString noPort = config->getCfg(QStringLiteral("port"));
    EXPECT_TRUE(noPort.contains(QStringLiteral("easy=yes\r\n\r\nfiles-box-ratio=")));
    EXPECT_TRUE(noPort.contains(QStringLiteral("dont-include-port-in-url=no")));
    // "." stands for any character but "=", so it cannot reach into values.
    options.logFileName = QStringLiteral("x=y");
    EXPECT_FALSE(config->getCfg(QStringLiteral("log-file-name.*")).contains(QStringLiteral("log-file-name=x=y")));
    EXPECT_TRUE(config->getCfg(QStringLiteral("log-file-name=x.*")).contains(QStringLiteral("log-file-name=x=y")));
}

TEST_F(CfgFixture, ServerStateFollowsTheText)
{
    bool listening = false;
    int starts = 0, stops = 0, restarts = 0;
    config->hooks.serverActive = [&] { return listening; };
    config->hooks.startServer = [&] { ++starts; listening = true; };
    config->hooks.stopServer = [&] { ++stops; listening = false; };
    config->hooks.restartServer = [&] { ++restarts; };

    config->setCfg(QStringLiteral("log-max-lines=1"), false); // start-up: active unless said otherwise
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(valueOf(config->getCfg(), QStringLiteral("active")), QStringLiteral("yes"));
    config->setCfg(QStringLiteral("port=8080"), true);
    EXPECT_EQ(restarts, 1);
    config->setCfg(QStringLiteral("port=8080"), true);
    EXPECT_EQ(restarts, 1);
    config->setCfg(QStringLiteral("active=no"), true);
    EXPECT_EQ(stops, 1);
    config->setCfg(QStringLiteral("log-max-lines=2"), true); // later: the current state stays
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(valueOf(config->getCfg(), QStringLiteral("active")), QStringLiteral("no"));
}

TEST_F(CfgFixture, UserImagesAreRenumbered)
{
    int next = 20000;
    config->hooks.addUserImage = [&](const QByteArray &) { return next++; };
    auto src = fresh();
    src->options.iconMasks = {{QStringLiteral("*.a"), 10000}, {QStringLiteral("*.b"), 10001}, {QStringLiteral("*.c"), 4}};
    src->options.iconMasksUserImages = {{10000, "one"}, {10001, "two"}, {10002, "unused"}};
    config->setCfg(src->config->getCfg(), true);
    ASSERT_EQ(options.iconMasks.size(), 3);
    EXPECT_EQ(options.iconMasks[0].index, 20000);
    EXPECT_EQ(options.iconMasks[1].index, 20001);
    EXPECT_EQ(options.iconMasks[2].index, 4);
    EXPECT_EQ(options.iconMasksUserImages.value(20001), QByteArray("two"));
    EXPECT_FALSE(options.iconMasksUserImages.contains(10002)); // not written: no mask used it
}

TEST_F(CfgFixture, CustomizedOptionsReport)
{
    config->captureDefaults();
    const QString head = QStringLiteral("# 1.0 (build 400)\r\n");
    EXPECT_EQ(config->customizedOptionsReport(), head);

    options.logMaxLines = 10;
    options.active = false;       // never reported
    options.connectionsHeight = 1; // "-height" keys are layout
    options.dynamicDnsUpdater = QStringLiteral("https://user:secret@dyn.example.org/nic/update?x=1");
    const QString report = config->customizedOptionsReport();
    EXPECT_EQ(report, head + QStringLiteral("log-max-lines=10\r\n# default: 2000\r\n\r\n"
                                            "dynamic-dns-updater=...dyn.example.org...\r\n# default: \r\n\r\n"));
    EXPECT_FALSE(report.contains(QStringLiteral("secret")));
}

TEST_F(CfgFixture, DefaultTextWantsTheServerActive)
{
    options.active = false;
    config->captureDefaults();
    EXPECT_EQ(valueOf(config->defaultCfgText(), QStringLiteral("active")), QStringLiteral("yes"));
}
