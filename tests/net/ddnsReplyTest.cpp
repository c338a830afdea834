#include "net/ddnsReply.h"

#include "qtPrinters.h"

#include <gtest/gtest.h>

namespace {
TddnsOutcome read(const char *reply)
{
    return interpretDdnsReply(QString::fromLatin1(reply));
}
}

TEST(DdnsReply, SuccessWordsInAnyCaseAndPadding)
{
    for (const char *reply : {"good", "good 203.0.113.7", "nochg 203.0.113.7", "GOOD", "  NoChg\r\n"}) {
        const TddnsOutcome o = read(reply);
        EXPECT_EQ(o.result, QStringLiteral("successful")) << reply;
        EXPECT_FALSE(o.needsUser) << reply;
    }
    // Only the first word counts: "goodbye" is another word.
    EXPECT_EQ(read("goodbye").result, QStringLiteral("unknown reply: goodbye"));
}

TEST(DdnsReply, RefusalCodesNeedTheOperator)
{
    const struct
    {
        const char *reply, *message;
    } rows[] = {
        {"badauth", "invalid user/password"},
        {"notfqdn", "incomplete hostname, required form aaa.bbb.com"},
        {"nohost", "specified hostname does not exist"},
        {"!yours", "specified hostname belongs to another username"},
        {"numhost", "too many or too few hosts found"},
        {"abuse", "specified hostname is blocked for update abuse"},
        {"dnserr", "server error"},
        {"911", "server error"},
        {"!donator", "an option specified requires payment"},
        {"BadAgent now", "banned client"},
    };
    for (const auto &row : rows) {
        const TddnsOutcome o = read(row.reply);
        EXPECT_EQ(o.result, QStringLiteral("error: ") + QString::fromLatin1(row.message)) << row.reply;
        EXPECT_TRUE(o.needsUser) << row.reply;
    }
}

TEST(DdnsReply, EmptyUnknownAndLongReplies)
{
    EXPECT_EQ(read("").result, QStringLiteral("no reply"));
    EXPECT_EQ(read(" \r\n\t").result, QStringLiteral("no reply"));
    const TddnsOutcome unknown = read("  Hello there  ");
    EXPECT_EQ(unknown.result, QStringLiteral("unknown reply: Hello there"));
    EXPECT_FALSE(unknown.needsUser);
    // The length is taken before trimming: 30 characters are still read,
    // 31 only counted, even when a refusal code starts them.
    const QString thirty = QStringLiteral("badauth") + QString(23, u' ');
    EXPECT_EQ(interpretDdnsReply(thirty).result, QStringLiteral("error: invalid user/password"));
    const TddnsOutcome longer = interpretDdnsReply(thirty + u' ');
    EXPECT_EQ(longer.result, QStringLiteral("31 bytes reply"));
    EXPECT_FALSE(longer.needsUser);
}

TEST(DdnsReply, AddressPutInEveryPlaceholder)
{
    const QString address = QStringLiteral("198.51.100.4");
    EXPECT_EQ(ddnsRequestUrl(QStringLiteral("http://h/u?myip=%ip%&again=%IP%&mixed=%iP%"), address),
              QStringLiteral("http://h/u?myip=198.51.100.4&again=198.51.100.4&mixed=198.51.100.4"));
    EXPECT_EQ(ddnsRequestUrl(QStringLiteral("http://h/nic/update?hostname=a.b"), address),
              QStringLiteral("http://h/nic/update?hostname=a.b"));
    // Only the whole placeholder: a lone "%ip" stays.
    EXPECT_EQ(ddnsRequestUrl(QStringLiteral("http://h/?a=%ip&b=%ip%"), address),
              QStringLiteral("http://h/?a=%ip&b=198.51.100.4"));
}

TEST(DdnsReply, CredentialsLeftOutOfLoggedUrls)
{
    EXPECT_EQ(urlWithoutCredentials(QStringLiteral("http://user:secret@127.0.0.1:8080/nic/update?hostname=h")),
              QStringLiteral("http://127.0.0.1:8080/nic/update?hostname=h"));
    EXPECT_EQ(urlWithoutCredentials(QStringLiteral("HTTPS://only-user@host/x")), QStringLiteral("HTTPS://host/x"));
    // A password holding "@" or "/" goes entirely.
    EXPECT_EQ(urlWithoutCredentials(QStringLiteral("http://u:p@ss/w@host/nic/update?x=1")),
              QStringLiteral("http://host/nic/update?x=1"));
    // The query form: the value goes, the other parameters stay.
    EXPECT_EQ(urlWithoutCredentials(
                  QStringLiteral("http://www.cjb.net/cgi-bin/dynip.cgi?username=me&password=secret&ip=%ip%")),
              QStringLiteral("http://www.cjb.net/cgi-bin/dynip.cgi?username=me&password=&ip=%ip%"));
    EXPECT_EQ(urlWithoutCredentials(QStringLiteral("http://h/?Password=secret")), QStringLiteral("http://h/?Password="));
    // An "@" in the query is no user information; "mypassword=" is another name.
    EXPECT_EQ(urlWithoutCredentials(QStringLiteral("http://h/p?mail=a@b&mypassword=x")),
              QStringLiteral("http://h/p?mail=a@b&mypassword=x"));
}
