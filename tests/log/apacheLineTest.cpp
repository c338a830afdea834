// The access-log line: escapes of the format, every directive letter,
// status lists, and values that try to break the line.

#include "log/apacheLine.h"
#include "qtPrinters.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

TapacheRequest sampleRequest()
{
    TapacheRequest r;
    r.address = QStringLiteral("10.0.0.2");
    r.bodyBytes = 1234;
    r.fileName = QStringLiteral("report.pdf");
    r.method = QStringLiteral("GET");
    r.port = QStringLiteral("8080");
    r.requestLine = "GET /docs/report.pdf HTTP/1.1";
    r.status = 200;
    r.time = QDateTime(QDate(2020, 1, 7), QTime(14, 3, 7));
    r.user = QStringLiteral("bob");
    r.uploaded = QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    r.header = [](QByteArrayView name) {
        return QLatin1StringView(name).compare(QLatin1String("user-agent"), Qt::CaseInsensitive) == 0
            ? QByteArray("curl/8") : QByteArray();
    };
    return r;
}

QString line(const QString &format, const TapacheRequest &r = sampleRequest())
{
    return apacheLine(format, r);
}

} // namespace

TEST(ApacheLine, EveryLetter)
{
    ::setenv("ZOF_APACHE_TEST", "env-value", 1);
    EXPECT_EQ(line(QStringLiteral("%a|%h|%b|%B|%c|%{ZOF_APACHE_TEST}e|%f|%H|%{User-Agent}i|%l|%m|%p|%r|%s|%u|%z")),
              "10.0.0.2|10.0.0.2|1234|1234|+|env-value|report.pdf|HTTP|curl/8|-|GET|8080|"
              "GET /docs/report.pdf HTTP/1.1|200|bob|a.txt|b.txt");
    const QString t = line(QStringLiteral("%t"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[07/Jan/2020:14:03:07 [+-]\\d{4}\\]$")).match(t).hasMatch())
        << t.toStdString();

    TapacheRequest r = sampleRequest();
    r.bodyBytes = 0;
    r.user.clear();
    r.uploaded.clear();
    r.closesAfterReply = true;
    r.time = QDateTime(QDate(2021, 12, 31), QTime(0, 0, 9));
    EXPECT_EQ(line(QStringLiteral("%b %B %c %u [%z] %{Missing}i %{ZOF_NOT_SET_ANYWHERE}e"), r), "- 0 - - []  ");
    EXPECT_TRUE(line(QStringLiteral("%t"), r).startsWith(QStringLiteral("[31/Dec/2021:00:00:09 ")));
    r.unsentAtDisconnect = true;
    EXPECT_EQ(line(QStringLiteral("%c"), r), "X");
}

TEST(ApacheLine, OtherLettersAndMissingValues)
{
    EXPECT_EQ(line(QStringLiteral("%x %A %{x}q %S")), "UNSUPPORTED UNSUPPORTED UNSUPPORTED UNSUPPORTED");
    TapacheRequest r = sampleRequest();
    r.time = QDateTime();
    r.header = nullptr;
    EXPECT_EQ(line(QStringLiteral("%t %{Host}i %s"), r), "ERROR ERROR 200");
    // Not directives: copied as they are.
    EXPECT_EQ(line(QStringLiteral("100% %% %{x} %5 %")), "100% %% %{x} %5 %");
}

TEST(ApacheLine, ArgumentsAndTheIgnoredGreaterThan)
{
    EXPECT_EQ(line(QStringLiteral("%>s %{User-Agent}i %{USER-AGENT}>i %200{User-Agent}>i")), "200 curl/8 curl/8 curl/8");
}

TEST(ApacheLine, StatusLists)
{
    TapacheRequest r = sampleRequest();
    const QString format = QStringLiteral("%400,404s %!200b %200,304>s");
    EXPECT_EQ(line(format, r), "- - 200");
    r.status = 404;
    EXPECT_EQ(line(format, r), "404 1234 -");
    r.status = 400;
    EXPECT_EQ(line(format, r), "400 1234 -");
    r.status = 40;
    EXPECT_EQ(line(format, r), "- 1234 -"); // a code, not a part of one
    r.status = 304;
    EXPECT_EQ(line(QStringLiteral("%!200,304b|%!200,404b"), r), "-|1234");
}

TEST(ApacheLine, EscapesOfTheFormat)
{
    // Backslash, backslash, t: the backslash-t goes first, leaving a backslash and a tab.
    EXPECT_EQ(line(QStringLiteral("\\\\t")), "\\\t");
    EXPECT_EQ(line(QStringLiteral("a\\tb\\Tc\\r\\N\\\"q\\\"\\\\")), "a\tb\tc\r\n\"q\"\\");
    EXPECT_EQ(line(QStringLiteral("\"%r\"\\t%s")), "\"GET /docs/report.pdf HTTP/1.1\"\t200");
}

TEST(ApacheLine, ValuesCannotBreakTheLine)
{
    TapacheRequest r = sampleRequest();
    r.requestLine = "GET /a\r\nforged\tline\x1b HTTP/1.1";
    r.user = QStringLiteral("b\"o\\b");
    r.header = [](QByteArrayView) { return QByteArray("x\ny"); };
    r.fileName = QString::fromUtf8("caf\xc3\xa9\x7f");
    EXPECT_EQ(line(QStringLiteral("\"%r\" \"%u\" \"%{Referer}i\" %f"), r),
              QString::fromUtf8("\"GET /a\\x0D\\x0Aforged\\x09line\\x1B HTTP/1.1\" \"b\\\"o\\\\b\" \"x\\x0Ay\" caf\xc3\xa9\\x7F"));
    // Bytes that are not UTF-8 are shown, not guessed.
    r.requestLine = "GET /\xe9t\xe9 HTTP/1.0";
    EXPECT_EQ(line(QStringLiteral("%r"), r), "GET /\\xE9t\\xE9 HTTP/1.0");
    r.requestLine = "GET /caf\xc3\xa9 HTTP/1.0";
    EXPECT_EQ(line(QStringLiteral("%r"), r), QString::fromUtf8("GET /caf\xc3\xa9 HTTP/1.0"));
    // The format's own tab and line ends are kept: they are the operator's.
    EXPECT_EQ(line(QStringLiteral("%s\\t%m\\r\\n"), r), "200\tGET\r\n");
}

TEST(ApacheLine, GeneratedValuesAreEscapedOneCharacterAtATime)
{
    // Values mixing plain runs (long enough for the fast copy) with quotes,
    // backslashes, controls and characters beyond ASCII (a surrogate pair
    // among them), each checked against the rule applied to every
    // character alone.
    const QString odd[] = {QStringLiteral("\""), QStringLiteral("\\"), QString(QChar(1)), QString(QChar(0x7F)),
                           QString(QChar(0xE9)), QString::fromUtf8("\xf0\x9f\x98\x80"), QString(QChar(0x20AC)),
                           QStringLiteral("\t")};
    const auto escaped = [](const QString &v) {
        QString r;
        for (const QChar c : v) {
            const char16_t u = c.unicode();
            if (u == u'"' || u == u'\\')
                r += u'\\' + QString(c);
            else if (u < 0x20 || u == 0x7F)
                r += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
            else
                r += c;
        }
        return r;
    };
    TapacheRequest r = sampleRequest();
    for (int len = 1; len <= 20; ++len)
        for (int at = 0; at < len; ++at)
            for (const QString &a : odd)
                for (const QString &b : odd) {
                    QString v;
                    for (int i = 0; i < len; ++i)
                        v += QChar(char16_t(u'A' + i % 26));
                    v.replace(at, 1, a);
                    v += b + QStringLiteral("tail");
                    r.user = v;
                    ASSERT_EQ(line(QStringLiteral("%u"), r), escaped(v)) << v.toStdString();
                }
}

TEST(ApacheLine, EachFormatKeepsItsOwnParse)
{
    const TapacheRequest r = sampleRequest();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(line(QStringLiteral("%h %s"), r), "10.0.0.2 200");
        EXPECT_EQ(line(QStringLiteral("%u %m"), r), "bob GET");
    }
    // More formats than the cache holds: each still reads right.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(line(QStringLiteral("%s-") + QString::number(i), r), QStringLiteral("200-") + QString::number(i));
    EXPECT_EQ(line(QStringLiteral("%h %s"), r), "10.0.0.2 200");
}

TEST(ApacheLine, GeneratedRequestLinesAreEscapedByteByByte)
{
    // Request lines as sent: runs of printable ASCII long enough for the
    // sixteen-byte scan, with quotes, backslashes, controls and bytes above
    // 127 (UTF-8 or not) at every place; each checked against the rule
    // applied to every byte (or, for UTF-8, every character) alone.
    const auto escapedByte = [](uchar b) -> QByteArray {
        if (b == '"')
            return "\\\"";
        if (b == '\\')
            return "\\\\";
        if (b < 0x20 || b >= 0x7F)
            return "\\x" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        return QByteArray(1, char(b));
    };
    const QByteArray odd[] = {"\"", "\\", "\t", "\x01", "\x7f", "\xe9", "\xc3\xa9", "\xff", "%", " "};
    TapacheRequest r = sampleRequest();
    for (int len = 0; len <= 40; ++len)
        for (int at = -1; at <= len; ++at)
            for (const QByteArray &o : odd) {
                QByteArray bytes;
                for (int i = 0; i < len; ++i)
                    bytes += char('!' + (i * 7) % 94);
                if (at >= 0)
                    bytes.insert(at, o);
                r.requestLine = bytes;
                const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
                QByteArray expected;
                if (!ascii && QString::fromUtf8(bytes).toUtf8() == bytes) {
                    for (const QChar c : QString::fromUtf8(bytes))
                        expected += c.unicode() < 0x80 ? escapedByte(uchar(c.unicode())) : QString(c).toUtf8();
                } else {
                    for (const char c : bytes)
                        expected += escapedByte(uchar(c));
                }
                QByteArray out("kept");
                appendApacheLine(out, QStringLiteral("%r"), r);
                ASSERT_EQ(out, "kept" + expected) << bytes.toHex().toStdString();
            }
}

TEST(ApacheLine, HeaderBytesAreReadAsUtf8ThenEscaped)
{
    // A header's bytes as sent: ASCII (copied and escaped as bytes), UTF-8
    // and bytes that are not UTF-8 (read as U+FFFD). Each is checked
    // against the value read as UTF-8, then escaped character by character.
    const auto reference = [](const QByteArray &bytes) {
        const QString text = QString::fromUtf8(bytes);
        QByteArray r;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'"' || c == u'\\')
                r += QByteArray("\\") + char(c);
            else if (c < 0x20 || c == 0x7F)
                r += "\\x" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            else if (c < 0x80)
                r += char(c);
            else if (QChar::isHighSurrogate(c) && i + 1 < text.size())
                r += text.sliced(i++, 2).toUtf8();
            else
                r += QString(QChar(c)).toUtf8();
        }
        return r;
    };
    std::mt19937 rng(2026);
    const char pool[] = {'a', 'Z', ' ', '"', '\\', '\t', '\x01', '\x7f', '\x80', '\xbf', '\xc3', '\xa9',
                         '\xe2', '\x82', '\xac', '\xf0', '\x9f', '\x98', '\xff', ';', '/'};
    TapacheRequest r = sampleRequest();
    for (int round = 0; round < 5000; ++round) {
        QByteArray value;
        const int len = int(rng() % 40);
        const bool ascii = round % 2;
        for (int i = 0; i < len; ++i)
            value += ascii ? char(0x20 + rng() % 95) : pool[rng() % sizeof pool];
        if (ascii && len > 0 && rng() % 2)
            value[int(rng() % len)] = char(rng() % 0x20);
        r.header = [&value](QByteArrayView) { return value; };
        QByteArray out("kept");
        appendApacheLine(out, QStringLiteral("%{Referer}i"), r);
        ASSERT_EQ(out, "kept" + reference(value)) << value.toHex().toStdString();
    }
}

TEST(ApacheLine, ConstantDirectivesJoinTheirNeighbours)
{
    // "%l" and "%H" are the same for every request and are joined with the
    // literals around them; with a status list they stay directives.
    const QString time = line(QStringLiteral("%t"));
    EXPECT_EQ(line(QStringLiteral("%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-agent}i\"")),
              "10.0.0.2 - bob " + time + " \"GET /docs/report.pdf HTTP/1.1\" 200 1234 \"\" \"curl/8\"");
    EXPECT_EQ(line(QStringLiteral("%l%l%H/%l")), "--HTTP/-");
    EXPECT_EQ(line(QStringLiteral("a%404l%!404Hb%l")), "a-HTTPb-");
    TapacheRequest r = sampleRequest();
    r.status = 404;
    EXPECT_EQ(line(QStringLiteral("a%404H%!404lb%H"), r), "aHTTP-bHTTP");
    EXPECT_EQ(line(QStringLiteral("a%!404H|%404l"), r), "a-|-");
}
