#include "util/format.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The digits of `n` (not negative) written backwards so that they end at
// `end`; returns their start.
char *wholeNumber(qint64 n, char *end)
{
    char *p = end;
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    return p;
}

// bytes / unit with one decimal, halves rounded up, written backwards so that
// it ends at `end`; returns its start. It is what the decimal conversion of
// the (exact) double quotient gives, without its cost (a folder page formats
// a size per item).
char *oneDecimal(qint64 bytes, qint64 unit, QLatin1StringView suffix, char *end)
{
    char *p = end - suffix.size();
    std::copy(suffix.begin(), suffix.end(), p);
    if (bytes > (qint64(1) << 53)) { // beyond exact doubles and overflow-free tenths
        const QString number = QString::number(double(bytes) / double(unit), 'f', 1);
        p -= number.size();
        std::transform(number.begin(), number.end(), p, [](QChar c) { return char(c.unicode()); });
        return p;
    }
    const qint64 tenths = (bytes * 10 + unit / 2) / unit;
    *--p = char('0' + tenths % 10);
    *--p = '.';
    return wholeNumber(tenths / 10, p);
}

constexpr char notAvailable[] = "N/A";

} // namespace

TsmartSizeText::TsmartSizeText(qint64 bytes)
{
    char *end = buf + sizeof buf;
    if (bytes < 0)
        start = std::copy_backward(std::begin(notAvailable), std::end(notAvailable) - 1, end);
    else if (bytes < 1024)
        start = wholeNumber(bytes, end);
    else if (bytes < 1048576)
        start = oneDecimal(bytes, 1024, QLatin1StringView(" K"), end);
    else if (bytes >= 1073741824)
        start = oneDecimal(bytes, 1073741824, QLatin1StringView(" G"), end);
    else
        start = oneDecimal(bytes, 1048576, QLatin1StringView(" M"), end);
}

QString smartSize(qint64 bytes)
{
    return QString(TsmartSizeText(bytes).view());
}

QString groupDigits(qint64 n, const QString &separator)
{
    QString sep = separator;
    if (sep.isEmpty()) {
        sep = QLocale().groupSeparator();
        if (sep.isEmpty() || sep == u".")
            sep = QStringLiteral(",");
    }
    // Through the unsigned magnitude, so that the lowest value works too.
    const bool negative = n < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(n) : quint64(n);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 * sep.size() + 1);
    if (negative)
        out += u'-';
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("-");
    const bool negative = seconds < 0;
    const qint64 total = qint64(std::min(std::fabs(seconds), 9.0e15));
    const qint64 h = total / 3600, m = total / 60 % 60, s = total % 60;
    QString out = negative && total > 0 ? QStringLiteral("-") : QString();
    out += QString::number(h) + u':';
    out += QString::number(m).rightJustified(2, u'0') + u':';
    out += QString::number(s).rightJustified(2, u'0');
    return out;
}

QString formatFloat(double value, int maxDecimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf"));
    QString s = QString::number(value, 'f', std::clamp(maxDecimals, 0, 17));
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}
