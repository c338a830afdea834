#include "log/log.h"

#include "log/logEntry.h"
#include "log/logFile.h"
#include "log/logModel.h"
#include "log/stderrLog.h"
#include "util/dateTime.h"

#include <algorithm>
#include <type_traits>

namespace {

bool logQuiet = false;
bool logToStderr = true;
bool logKeptForView = true;

// The current second and its time stamp: entries come in bursts, and the
// coarse clock and one formatting per second keep them cheap.
struct TlogClock
{
    qint64 second = -1;
    QDateTime time;
    QString stamp;
    bool stampDate = false, stampTime = false, stampIso = false;

    void update(const TlogSettings &s)
    {
        const TdateTime t = nowCoarse();
        const qint64 sec = stepOf(t, 1000).value_or(-1);
        const bool moved = sec != second || sec < 0;
        if (moved) {
            second = sec;
            time = fromDateTime(t);
        }
        if (moved || s.date != stampDate || s.time != stampTime || s.isoDate != stampIso) {
            stampDate = s.date;
            stampTime = s.time;
            stampIso = s.isoDate;
            stamp = logTimeStamp(time, s);
        }
    }
};

TlogClock &logClock()
{
    static TlogClock clock;
    return clock;
}

bool holdsLineBreak(QAnyStringView piece)
{
    return piece.visit([](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            return view.contains(u'\n') || view.contains(u'\r');
        else
            return QByteArrayView(view.data(), view.size()).contains('\n')
                || QByteArrayView(view.data(), view.size()).contains('\r');
    });
}

// The usual entry, one line for standard error alone, goes there without
// being made an entry first. False when the entry has to be made.
bool writtenToStderrAlone(std::initializer_list<QAnyStringView> text, const TlogPeer &peer)
{
    const TlogSettings &s = logSettings();
    // The access log, when its format is set, takes the file's place.
    const bool toFile = !s.fileName.isEmpty() && s.apacheFormat.isEmpty();
    if (!s.toScreen || toFile || !logToStderr || (logKeptForView && TlogModel::find()))
        return false;
    TlogClock &clock = logClock();
    clock.update(s);
    TstderrWriter out;
    // Printable text holds no line break: only other text is searched.
    if (appendPlainLogScreenLine(out.text(), clock.stamp, peer, text))
        return true;
    if (std::any_of(text.begin(), text.end(), holdsLineBreak))
        return false;
    appendLogScreenLine(out.text(), clock.stamp, peer, text);
    return true;
}

void writeEntry(const QString &lines, const TlogPeer &peer, TlogColour colour)
{
    const TlogSettings &s = logSettings();
    const bool toFile = !s.fileName.isEmpty() && s.apacheFormat.isEmpty();
    if (!s.toScreen && !toFile)
        return;
    TlogClock &clock = logClock();
    clock.update(s);
    const TlogEntry entry = makeLogEntry(lines, peer, colour, clock.stamp);
    if (toFile)
        appendLogLine(expandLogFileName(s.fileName, clock.time, peer.user), logFileLine(entry, s.fileTabbed));
    if (!s.toScreen)
        return;
    // Without a window nobody reads the model: "no limit" would only grow
    // a headless server's memory with every entry, which standard error
    // already has.
    const qint64 kept = s.maxLines > 0 || !logToStderr ? s.maxLines : headlessLogLines;
    if (TlogModel *model = logKeptForView ? TlogModel::find() : nullptr)
        model->append(entry, kept);
    if (logToStderr) {
        TstderrWriter out;
        appendLogScreenText(out.text(), entry);
    }
}

} // namespace

void add2log(const QString &lines, const TlogPeer &peer, TlogColour colour)
{
    if (logQuiet || writtenToStderrAlone({lines}, peer))
        return;
    writeEntry(lines, peer, colour);
}

void add2logPieces(std::initializer_list<QAnyStringView> text, const TlogPeer &peer, TlogColour colour)
{
    if (logQuiet || writtenToStderrAlone(text, peer))
        return;
    QString lines;
    for (const QAnyStringView piece : text)
        lines += piece.toString();
    writeEntry(lines, peer, colour);
}

void setLogQuiet(bool on)
{
    logQuiet = on;
}

void setLogToStderr(bool on)
{
    logToStderr = on;
}

void setLogKeptForView(bool on)
{
    logKeptForView = on;
}
