#pragma once

#include "library/link/LineLedger.h"
#include "library/link/LinkWaitPolicy.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QVariant>

#include <functional>

// One bus of the communication control: the control picks one when its bus changes and runs every
// exchange through it, inside its own lock frame and failure path. Commands arrive as the 8-bit
// bytes that go on the wire; replies leave trimmed the way the bus's readers trim them.
//
// Keeping replies in step is the ledger's rule (LineLedger), the same on every bus: a bus only
// writes bytes and delivers its lines, and every reader here (a query, a separate read, the
// resynchronisation, the opening, the waits for lines) places what comes through the ledger.
// After a query that brought no whole reply in time, or a line a reader could not place, the next
// query is preceded by a resynchronisation: it asks for the identification and drops every line
// until the identification comes back. Owing only the replies of queries given up on, on a line
// that streams, it first waits a little for them: a reply just late, placed against its own query,
// puts the line in step with nothing asked. No time window decides which query a line answers.
//
// Members raise platform::RuntimeError on a run-time failure; the control hands it on.
class LinkTransport {
public:
    // Shows a box the way the control wants it shown (after its lock is released).
    using BoxHandler = std::function<void(const QString& prompt, int style, const QString& title)>;

    static constexpr int ReplyBufferLength = 255;
    // sendRead's status for a query refused unsent: it says nothing of the controller's silence.
    static constexpr int QueryNotSent = -3;
    // The controller's identification query: the one query every controller answers, and the
    // one a resynchronisation asks.
    static constexpr const char* IdentificationQuery = "VE?\r\n";

    // What a resynchronisation came to.
    enum class Resync {
        Answered,  // an identification came in time, on a clean line: in step, and the
                   // controller answers (this request's, or an earlier one's come late)
        InStep,    // in step without a clean answer (a late reply settled it, or a line came
                   // broken)
        Unsettled, // not in step, though the identification came in time on a clean line
        Failed,    // not in step: the identification did not come in time
        Unwritten, // the identification query could not be written
    };

    // One read of a bus that hands whole messages: what came, and whether the read ended before
    // its message did (the reply buffer full, the driver's time limit or an error): the rest of
    // its last line is then still to come, and that line is broken.
    struct Message {
        QString text;
        bool unfinished = false;
    };

    // A bus starts out of step: nothing has shown what its line holds.
    LinkTransport() = default;
    virtual ~LinkTransport() = default;

    // The bus steps of initialising and opening the link: 0 when the bus is ready for use.
    // openStep sets toDemo when the link is to open in demo mode instead (its result is then 0).
    virtual int initStep(int deviceId) = 0;
    virtual int openStep(int deviceId, bool& toDemo) = 0;
    // Ends the link on this bus: 0, or -1 where the bus has nothing to close.
    virtual int close() = 0;
    // Ends the link after a failure: what was written last (the stop of held motion) still goes
    // out.
    virtual int closeAfterFailure() { return close(); }
    // Whether the identification reply (and its status) shows a controller on this bus.
    virtual bool acceptsIdentification(const QString& reply, int status) const;

    // A command as given plus the bus's terminator rule; status 0 when sent.
    int send(const QByteArray& command);
    // A command exactly as given; the status in a variant.
    QVariant sendNoTerm(const QByteArray& command);
    // A separate read: one whole line that a plain send asked for or nothing asked for, or
    // nothing (-1); the answers of queries given up on and identifications nobody read for are
    // left out. reply arrives holding the 255 blanks of the reply buffer. read waits a read limit
    // once the line has carried what was written; readUntil no later than deadline (program
    // clock), for a caller that may hold the program no longer.
    virtual int read(QString& reply) { return readUntil(reply, replyDeadline(LinkWaitPolicy::ReplyLimitMs)); }
    virtual int readUntil(QString& reply, qint64 deadline) { return separateRead(reply, deadline); }
    // A query and its reply line, read within limitMs of the line having carried the query:
    // 0 with the line (trimmed as the bus trims) in reply, -1 with reply empty when no reply came
    // (or the driver failed), QueryNotSent when the command did not go out.
    virtual int sendRead(const QByteArray& command, QString& reply, int limitMs = LinkWaitPolicy::ReplyLimitMs);

    // The opening's identification: asks for it and learns it from the controller's own answer.
    // A line of the common form is taken at once; any other line once a second question has
    // brought the same line again; a question that brought nothing is asked once more. 0 with the
    // line in reply, -1 when no identification was learned.
    int identify(QString& reply);

    void setBoxHandler(BoxHandler handler) { m_boxHandler = std::move(handler); }

    // Takes the lines that came while nothing was read (before a query is written), and places
    // them. A plain send needs none first: lines are placed in the order they were asked for.
    // Buses that hand whole messages hold nothing between reads.
    void settleWaitingLines();
    // Whether the next query can go out without a resynchronisation first.
    bool inStep() const { return m_ledger.inStep(); }
    // What the line owes and whether it is in step, for the next holder of the machine-wide lock
    // (see LineLedger::owedText), and what the last holder left, taken in place of this bus's own.
    // Lines a read took from the device and this bus holds unread are gone from it: what is left
    // owed counts them placed, and they go once another holder took the line over.
    QByteArray lineOwed() const;
    void adoptLineOwed(const QByteArray& owed)
    {
        m_heldLines.clear();
        m_ledger.adoptOwed(owed);
        m_othersOwed = m_othersOwed || !m_ledger.nothingOwed();
    }
    // Nothing written still owes an answer, and nothing went out uncounted.
    bool owesNothing() const { return m_ledger.nothingOwed() && !m_ledger.untrackedSends(); }
    // Whether the opening learned an identification since the link was last opened or closed.
    bool identified() const { return m_ledger.identificationLearned(); }
    // How many whole lines have come (see LineLedger::wholeLinesHeard).
    quint64 wholeLinesHeard() const { return m_ledger.wholeLinesHeard(); }
    // The line is the controller's identification.
    bool isIdentification(const QString& line) const { return m_ledger.isIdentification(line); }
    // Asks for the identification and reads until deadline (program clock), dropping every line,
    // until the identification comes back and the line is in step. While the line brings no whole
    // line the identification is asked again every askAgainMs (never with 0); unanswered is told
    // when each question so left was asked, and ends the wait, failed, when it returns true.
    Resync resynchronise(qint64 deadline, int askAgainMs, const std::function<bool(qint64)>& unanswered);
    // Lines were sent whose answers nothing here counts (a terminal's typed lines).
    void noteUntrackedSends() { m_ledger.noteUntrackedSends(); }
    // The link was opened or closed: the line is out of step until the identification shows it
    // in step (see LineLedger::reopened). A bus with no line has no step to lose.
    virtual void reopened(bool forgetIdentification);

    // The deadline of a read of limitMs begun now: buses that pace their output start it once
    // the line has carried what was written.
    virtual qint64 replyDeadline(int limitMs) const;
    // How long the line takes to carry this many characters: 0 on a bus with no pace of its own.
    virtual int lineMs(int characters) const;

    // Blanks are the space character only: CR and LF are never trimmed.
    static QString trimBlanks(const QString& text);
    // The text up to and including its first line feed, nothing removed before it; without a line
    // feed, the text with its blanks removed.
    static QString trimToLineFeed(const QString& text);
    static QString fromAnsi(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

protected:
    using Line = LineLedger::Line;
    using Heard = LineLedger::Heard;

    // The bus's writes: 0 when sent. writeQuery writes a query whose reply is read next; a bus
    // that sends and reads in one driver call keeps what that read brought for takeLine, and may
    // refuse the command unsent (QueryNotSent).
    virtual int writeCommand(const QByteArray& command) = 0;
    virtual QVariant writeNoTerm(const QByteArray& command) = 0;
    virtual int writeQuery(const QByteArray& command) { return writeCommand(command); }
    // The next line by the deadline. The default reads the bus's messages, a message's last part
    // without a line end counting as a line; a query's take ends at a read that brought nothing
    // (the driver waited its own time), a resynchronisation's reads again a little later until the
    // deadline.
    virtual Line takeLine(qint64 deadline);
    // Waits until a whole line, or what cannot end as one, has come, or until `until`: true when
    // one has. A part of a line is not cut off: the next take still reads it whole.
    virtual bool awaitWholeLine(qint64 until);
    // How long a resynchronisation first waits for the reply a query given up on still owes; 0
    // where a read that brought nothing has already waited the driver's own time.
    virtual int owedReplyWaitMs() const { return 0; }
    // A line that has already come, without waiting; false when none has. Broken when what waits
    // cannot be a line of its own; the default hands the lines a message brought beyond the one
    // read.
    virtual bool takeWaitingLine(Line& line);
    // One read of a bus that hands whole messages: the driver's status (0, -1 for nothing yet,
    // anything else a failure), and what came, also when the read failed. Buses that read
    // otherwise hand nothing.
    virtual int readMessage(Message& got);
    // Lines that a read brought beyond the one handed on are held for the next take.
    void holdLinesOf(const Message& got);
    // A read made with the write brought nothing: the next take ends there.
    void holdNoReply() { m_heldLines.append(Line{}); }

    // The separate read of every bus: reads lines until deadline and hands on the first one that
    // is the reader's, whole and trimmed of blanks; -1 with reply empty when none came whole.
    int separateRead(QString& reply, qint64 deadline);
    // The reply handed to the caller from its line.
    virtual QString replyText(const QString& line) const { return trimBlanks(line); }
    void showBox(const QString& prompt, int style, const QString& title) const;
    // A bus with no line is never out of step.
    void markInStep() { m_ledger.settle(); }
    // A line handed to a reader of the bus's own (the serial receive event): placed as a separate
    // read's would be; one too long leaves the line out of step, as a reader's part of a line does.
    void placeHandedOn(const Line& line);

private:
    // Reads the bus's messages until a line is held (a failed read holds a broken one), or
    // nothing came: by until with readOn, at the first read that brought nothing without.
    enum class Gathered { Held, Nothing };
    Gathered gatherLine(qint64 until, bool readOn);
    // Places a line that came while no reader waited for it; a part of a line, or a line nothing
    // asked for, puts the line out of step.
    static void placeUnread(LineLedger& ledger, const Line& line);
    // Reads until deadline while only replies of queries given up on are owed: true when they
    // came, placed against their own queries, and the line is in step with nothing asked.
    bool awaitOwedReplies(qint64 deadline);
    // One identification query of the opening, read until the identification of the common form
    // leaves no reply owed, or the read limit has passed: that identification, or the last other
    // line that came. False when the query could not be written.
    bool askOpeningIdentification(QString& identification, QString& own);
    // The identification put the line in step: clean, no broken line came before it.
    Resync settleResynchronised(bool clean);
    // After a reply: the lines the same read brought beyond it are placed at once.
    void settleHeldLines();

    BoxHandler m_boxHandler;
    LineLedger m_ledger;
    // Lines a read brought beyond the one handed on.
    QList<Line> m_heldLines;
    // What is owed was once taken over from another holder of the lock: it may hold requests lost
    // long ago, which only questions asked after them settle.
    bool m_othersOwed = false;
    // A resynchronisation or the opening is under way: buses that hand whole messages read again
    // until the deadline rather than stop at a read that brought nothing.
    bool m_readOnUntilDeadline = false;
};
