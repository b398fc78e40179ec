#include "library/link/LinkTransport.h"

#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"

#include <algorithm>

namespace {

// A bus that keeps handing lines nobody asked for is given up on after this many in one read.
constexpr int kMaxLinesOn = 64;
// A read that brought nothing is tried again after this long, within the read's limit.
constexpr int kReadAgainMs = 10;
// The opening asks this often at most: a question lost, and an answer not of the common form
// confirmed by the same answer again.
constexpr int kOpeningQuestions = 3;

// Sets a flag for the life of a read, cleared on every way out.
class ReadOnUntilDeadline {
public:
    explicit ReadOnUntilDeadline(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ReadOnUntilDeadline() { m_flag = false; }
    ReadOnUntilDeadline(const ReadOnUntilDeadline&) = delete;
    ReadOnUntilDeadline& operator=(const ReadOnUntilDeadline&) = delete;

private:
    bool& m_flag;
};

} // namespace

bool LinkTransport::acceptsIdentification(const QString&, int status) const
{
    return status == 0;
}

QString LinkTransport::trimBlanks(const QString& text)
{
    int begin = 0;
    int end = int(text.size());
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString LinkTransport::trimToLineFeed(const QString& text)
{
    const int lineFeed = int(text.indexOf(QLatin1Char('\n')));
    if (lineFeed >= 0)
        return text.left(lineFeed + 1);
    return trimBlanks(text);
}

void LinkTransport::reopened(bool forgetIdentification)
{
    m_ledger.reopened(forgetIdentification);
}

qint64 LinkTransport::replyDeadline(int limitMs) const
{
    return platform::Clock::tickMs() + limitMs;
}

int LinkTransport::lineMs(int) const
{
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writes

int LinkTransport::send(const QByteArray& command)
{
    const int status = writeCommand(command);
    if (status == 0)
        m_ledger.written(command, true);
    return status;
}

QVariant LinkTransport::sendNoTerm(const QByteArray& command)
{
    const QVariant status = writeNoTerm(command);
    if (status.toInt() == 0)
        m_ledger.written(command, true);
    return status;
}

// ---------------------------------------------------------------------------------------------
// Reading lines

void LinkTransport::holdLinesOf(const Message& got)
{
    QString text = got.text;
    while (!text.isEmpty()) {
        const int lineFeed = int(text.indexOf(QLatin1Char('\n')));
        const int end = lineFeed < 0 ? int(text.size()) : lineFeed + 1;
        const QString part = text.left(end);
        text.remove(0, end);
        if (trimBlanks(part).isEmpty())
            continue;
        // A read that ended before its message: the rest of that line comes with a later read.
        const bool cutOff = lineFeed < 0 && got.unfinished;
        m_heldLines.append(Line{cutOff ? Line::Broken : Line::Whole, part});
    }
}

LinkTransport::Gathered LinkTransport::gatherLine(qint64 until, bool readOn)
{
    while (m_heldLines.isEmpty()) {
        Message got;
        // -1 is the driver's word for nothing yet; any other code but 0 is a failed read, and
        // whatever it brought is part of a line at most, whose rest may still come.
        const int code = readMessage(got);
        if (code != 0 && code != -1) {
            m_heldLines.append(Line{Line::Broken, trimBlanks(got.text)});
            return Gathered::Held;
        }
        if (!trimBlanks(got.text).isEmpty()) {
            holdLinesOf(got);
            continue;
        }
        if (!readOn || platform::Clock::tickMs() >= until)
            return Gathered::Nothing;
        platform::Clock::sleepMs(kReadAgainMs);
    }
    return Gathered::Held;
}

LinkTransport::Line LinkTransport::takeLine(qint64 deadline)
{
    // A query's read that brought nothing has waited the driver's own time: the reply, if it
    // comes, comes to a later read.
    switch (gatherLine(deadline, m_readOnUntilDeadline)) {
    case Gathered::Nothing:
        return Line{};
    case Gathered::Held:
        break;
    }
    return m_heldLines.takeFirst();
}

bool LinkTransport::awaitWholeLine(qint64 until)
{
    // A failed read is for the take to report.
    return gatherLine(until, true) == Gathered::Held;
}

bool LinkTransport::takeWaitingLine(Line& line)
{
    while (!m_heldLines.isEmpty()) {
        line = m_heldLines.takeFirst();
        if (line.kind != Line::None)
            return true;
    }
    return false;
}

int LinkTransport::readMessage(Message& got)
{
    got = Message{};
    return -1;
}

void LinkTransport::placeUnread(LineLedger& ledger, const Line& line)
{
    const Heard heard = ledger.hear(line);
    if (heard == Heard::Nothing || heard == Heard::GarbledIdentification)
        return;
    // A part of a line, or a line nothing asked for, leaves no reader sure of what follows.
    if (heard == Heard::Broken || (ledger.place(heard).against == LineLedger::Placed::Unasked && heard == Heard::Reply))
        ledger.putOutOfStep();
}

void LinkTransport::settleWaitingLines()
{
    Line line;
    while (takeWaitingLine(line))
        placeUnread(m_ledger, line);
}

void LinkTransport::settleHeldLines()
{
    while (!m_heldLines.isEmpty())
        placeUnread(m_ledger, m_heldLines.takeFirst());
}

QByteArray LinkTransport::lineOwed() const
{
    LineLedger ledger = m_ledger;
    for (const Line& line : m_heldLines)
        placeUnread(ledger, line);
    return ledger.owedText();
}

void LinkTransport::placeHandedOn(const Line& line)
{
    const Heard heard = m_ledger.hear(line);
    if (heard == Heard::Identification || heard == Heard::Reply)
        m_ledger.place(heard);
    else if (heard == Heard::Broken)
        m_ledger.putOutOfStep();
}

// ---------------------------------------------------------------------------------------------
// The readers

int LinkTransport::sendRead(const QByteArray& command, QString& reply, int limitMs)
{
    reply.clear();
    const int status = writeQuery(command);
    if (status == QueryNotSent)
        return QueryNotSent;
    if (status != 0) {
        // Whatever the driver did with it, its answer may still come.
        m_ledger.putOutOfStep();
        return -1;
    }
    m_ledger.written(command, false);
    const bool asked = LineLedger::asksIdentification(command);
    const qint64 deadline = replyDeadline(limitMs);
    for (int lines = 0; lines < kMaxLinesOn; ++lines) {
        const Line got = takeLine(deadline);
        const Heard heard = m_ledger.hear(got);
        // Nothing in time: the answer stays owed. An identification may come garbled, and a
        // garbled one looks like any reply: only the resynchronisation sorts that out.
        if (heard == Heard::Nothing) {
            if (asked)
                m_ledger.putOutOfStep();
            return -1;
        }
        if (heard == Heard::Broken) {
            m_ledger.putOutOfStep();
            return -1;
        }
        // An identification asked before, garbled: it answers nothing more.
        if (heard == Heard::GarbledIdentification)
            continue;
        const LineLedger::Placed placed = m_ledger.place(heard);
        if (heard == Heard::Identification) {
            // Whichever identification request it answers, it is the controller's identification;
            // it answers no other query.
            if (!asked || placed.against == LineLedger::Placed::Unasked)
                continue;
            settleHeldLines();
            reply = replyText(got.text);
            return 0;
        }
        // An identification query's answer is the identification or nothing: another line is
        // never placed against it.
        if (placed.against == LineLedger::Placed::Newest) {
            settleHeldLines();
            reply = replyText(got.text);
            return 0;
        }
        // A line nothing asked for (a garbled identification, perhaps): what follows may be
        // shifted.
        if (placed.against == LineLedger::Placed::Unasked)
            m_ledger.putOutOfStep();
    }
    m_ledger.putOutOfStep();
    return -1;
}

int LinkTransport::separateRead(QString& reply, qint64 deadline)
{
    reply.clear();
    // A controller that never named itself at the opening: nothing tells its identification from
    // a reply, so no line can be placed.
    if (!m_ledger.identificationLearned()) {
        m_ledger.putOutOfStep();
        return -1;
    }
    for (int lines = 0; lines < kMaxLinesOn; ++lines) {
        const Line got = takeLine(deadline);
        const Heard heard = m_ledger.hear(got);
        // What the reader waited for may still come, to whoever reads next; and never part of a
        // line: the rest of it would come as a line of its own.
        if (heard == Heard::Nothing || heard == Heard::Broken) {
            m_ledger.putOutOfStep();
            return -1;
        }
        if (heard == Heard::GarbledIdentification)
            continue;
        const LineLedger::Placed placed = m_ledger.place(heard);
        // The plain sends' answers are this reader's, in order (a terminal reads the replies of the
        // lines it sent); an identification only when its own send asked for one. A line nothing
        // asked for is handed on as the controller said it (a terminal shows it); a query's given
        // up on, or the link's own identification, is nobody's.
        const bool own = placed.plainSend && (heard == Heard::Reply || placed.newestAskedIdentification);
        if (own || (placed.against == LineLedger::Placed::Unasked && heard == Heard::Reply)) {
            reply = trimBlanks(got.text);
            return 0;
        }
    }
    m_ledger.putOutOfStep();
    return -1;
}

LinkTransport::Resync LinkTransport::resynchronise(qint64 deadline, int askAgainMs,
                                                   const std::function<bool(qint64)>& unanswered)
{
    const ReadOnUntilDeadline patience(m_readOnUntilDeadline);
    // After sends whose answers nothing counts, only its own identification shows the line clear.
    const bool ownOnly = m_ledger.takeUntrackedSends();
    // Owing only the reply of a query given up on, it waits a little for that first: a reply just
    // late puts the line in step with nothing more asked, so a line whose every other answer is
    // late does not keep losing the queries that follow the identifications it is asked for.
    if (!ownOnly && !m_ledger.linesDropped() && owedReplyWaitMs() > 0
        && awaitOwedReplies(std::min(deadline, platform::Clock::tickMs() + owedReplyWaitMs())))
        return Resync::InStep;
    settleWaitingLines();
    // Only the identification ends it.
    m_ledger.putOutOfStep();
    qint64 askedAt = 0;
    const auto ask = [&] {
        if (writeCommand(QByteArray(IdentificationQuery)) != 0)
            return false;
        m_ledger.written(QByteArray(IdentificationQuery), false);
        askedAt = platform::Clock::tickMs();
        return true;
    };
    if (!ask())
        return Resync::Unwritten;
    // Whole lines only, up to the identification that settles the line, show a controller that
    // answers; a broken one shows a line that garbles or dribbles, whatever comes after it.
    bool clean = true;
    bool identified = false;
    bool wholeLineCame = false;
    for (int lines = 0; lines < kMaxLinesOn; ++lines) {
        // A line that brings no whole line may be asked again: each question left unanswered is
        // one more sign of a controller gone. Nothing is cut off meanwhile.
        const qint64 askAgainAt = askedAt + askAgainMs;
        if (askAgainMs > 0 && !wholeLineCame && askAgainAt < deadline && !awaitWholeLine(askAgainAt)) {
            if (unanswered(askedAt))
                return Resync::Failed;
            if (!ask())
                return Resync::Unwritten;
            continue;
        }
        const Line got = takeLine(deadline);
        const Heard heard = m_ledger.hear(got);
        if (heard == Heard::Nothing)
            break;
        if (heard == Heard::Broken || heard == Heard::GarbledIdentification) {
            clean = false;
            continue;
        }
        wholeLineCame = true;
        m_ledger.place(heard);
        if (heard == Heard::Reply)
            continue;
        identified = true;
        // Once no reply is owed, all that can still come are identifications, which answer no
        // query but an identification's. After uncounted sends only its own shows the line clear.
        // Whether it answered this request or an earlier one, lost, nothing here tells.
        if (!m_ledger.repliesOwed() && (!ownOnly || m_ledger.nothingOwed()))
            return settleResynchronised(clean);
        // Replies are still owed behind identification requests another holder of the lock left
        // (lost perhaps, in a silent spell, and never to come): the answer to one more question
        // comes behind all of them, so each one asked settles one of those requests, until the
        // replies owed come or are shown lost.
        if (!ownOnly && clean && m_othersOwed && m_ledger.repliesOwed() && !ask())
            return Resync::Unwritten;
    }
    // An identification that came may have answered one asked earlier and lost, with the reply
    // of a query given up on still to come before this one's: not in step, but not silent.
    return identified && clean ? Resync::Unsettled : Resync::Failed;
}

LinkTransport::Resync LinkTransport::settleResynchronised(bool clean)
{
    m_ledger.settle();
    settleHeldLines();
    return clean ? Resync::Answered : Resync::InStep;
}

bool LinkTransport::awaitOwedReplies(qint64 deadline)
{
    for (int lines = 0; lines < kMaxLinesOn && m_ledger.repliesOwed(); ++lines) {
        const Heard heard = m_ledger.hear(takeLine(deadline));
        if (heard == Heard::Nothing)
            return false;
        if (heard == Heard::GarbledIdentification)
            continue;
        if (heard == Heard::Broken || m_ledger.place(heard).against == LineLedger::Placed::Unasked) {
            m_ledger.putOutOfStep();
            return false;
        }
    }
    return inStep();
}

bool LinkTransport::askOpeningIdentification(QString& identification, QString& own)
{
    identification.clear();
    own.clear();
    if (writeQuery(QByteArray(IdentificationQuery)) != 0)
        return false;
    m_ledger.written(QByteArray(IdentificationQuery), false);
    const qint64 deadline = replyDeadline(LinkWaitPolicy::ReplyLimitMs);
    for (int lines = 0; lines < kMaxLinesOn; ++lines) {
        const Line got = takeLine(deadline);
        // With none learned, a line of the common form is the identification.
        const Heard heard = m_ledger.hear(got);
        if (heard == Heard::Nothing)
            break;
        if (heard == Heard::Broken)
            continue;
        if (heard == Heard::Identification) {
            m_ledger.place(heard);
            identification = got.text;
            if (!m_ledger.repliesOwed())
                break;
        } else {
            // The last line may be this controller's identification (the one learned before,
            // perhaps); until it is learned nothing tells it from a reply still owed, so it is
            // placed against nothing.
            own = got.text;
        }
    }
    return true;
}

int LinkTransport::identify(QString& reply)
{
    reply.clear();
    // A reply still on its way from before the opening answers nothing, and the controller may
    // be another one.
    m_ledger.reopened(true);
    const ReadOnUntilDeadline patience(m_readOnUntilDeadline);
    QString candidate;
    int silent = 0;
    for (int question = 0; question < kOpeningQuestions; ++question) {
        QString identification;
        QString own;
        if (!askOpeningIdentification(identification, own))
            return -1;
        if (!identification.isEmpty()) {
            m_ledger.learnIdentification(identification);
            if (!m_ledger.repliesOwed()) {
                m_ledger.settle();
                settleHeldLines();
            }
            reply = replyText(identification);
            return 0;
        }
        if (own.isEmpty()) {
            candidate.clear();
            if (++silent > 1)
                break;
            continue;
        }
        // A line of another form counts once a second question brings it again: a reply this
        // control never counted (asked by another program, or before the control was made) may
        // stand in the first one's place.
        if (!candidate.isEmpty() && LineLedger::bareLine(own) == candidate) {
            m_ledger.learnIdentification(own);
            m_ledger.answeredByOpening(2);
            if (!m_ledger.repliesOwed()) {
                m_ledger.settle();
                settleHeldLines();
            }
            reply = replyText(own);
            return 0;
        }
        candidate = LineLedger::bareLine(own);
    }
    return -1;
}

void LinkTransport::showBox(const QString& prompt, int style, const QString& title) const
{
    if (m_boxHandler)
        m_boxHandler(prompt, style, title);
    else
        platform::MsgBox(prompt, style, title);
}
