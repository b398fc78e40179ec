#pragma once

#include <QByteArray>
#include <QString>

#include <deque>

// The state of the line, the same for every bus and every reader: what was written that may still
// bring an answer, whether the line is in step, and the identification the opening learned.
//
// The controller answers in order, one line to each line that asks, and may lose any answer. Every
// line written that may bring an answer enters the ledger (a query, a plain send that holds "?",
// an identification request in any spelling the controller reads as one); every line that comes
// is placed once against it: the identification (the line the opening learned, compared whole)
// answers the oldest identification request owed, any other whole line the oldest other line
// owed, and the answers owed before it were lost. A reader hands on only a line placed against
// its own entry, the newest. While an identification request is owed, a line a few characters away
// from the identification is the identification garbled by line noise: it answers the oldest line
// owed when that asked for the identification, and is otherwise placed nowhere, as a broken line
// is, since it would otherwise answer the query behind an identification request. With none owed,
// it can only be a reply, and is one.
//
// A line that is not the identification never ends a resynchronisation: after a query that got no
// answer, an identification query that got none, a line nothing asked for, or a part of a line,
// the next query resynchronises first, and only the identification, leaving no reply owed, ends
// that. Identification requests may still be owed then: their answers are recognised wherever
// they come.
class LineLedger {
public:
    // One line as a bus delivers it.
    struct Line {
        enum Kind {
            None,   // nothing by the deadline
            Whole,  // a line with its line end (a message's last part counts as one)
            Broken, // a line cut off by the buffer, the deadline or the driver, or one too long
        };
        Kind kind = None;
        QString text;
    };

    // What a line that came is to the link.
    enum class Heard {
        Nothing,        // nothing by the deadline
        Broken,         // cut off, too long or garbage: no answer, and more of it may follow
        Identification, // the controller's identification
        Reply,          // any other whole line
        // The identification garbled by line noise while the oldest line owed asked for it: that
        // answer came, unusable, and the line stays in step.
        GarbledIdentification,
    };

    // What a line was placed against.
    struct Placed {
        enum Against {
            Unasked,  // nothing of its kind was owed: no line asked for it
            Earlier,  // a line written before the newest one still owed
            Newest,   // the newest line still owed
        };
        Against against = Unasked;
        // The line it answers was a plain send (a separate read's), or an identification request.
        bool plainSend = false;
        bool identificationRequest = false;
        // The newest line owed when it came asked for the identification.
        bool newestAskedIdentification = false;
    };

    // The command asks for the identification, as the controller reads it: case and blanks do not
    // matter, nor the axis it names ("1VE?"), and the plain command names it as the query does.
    static bool asksIdentification(const QByteArray& command);
    // A line that reads as the common form of an identification: a model word, then "Version" and
    // the firmware version ("KVL410 Version 2.0").
    static bool readsAsIdentification(const QString& line);
    // A line without its line end and blanks.
    static QString bareLine(const QString& line);
    // A reply line holding a NUL or a control character other than CR, LF and tab is no reply.
    static bool isGarbage(const QString& line);

    // A command was written. A query always enters; a plain send when it may bring an answer.
    void written(const QByteArray& command, bool plainSend);
    // Places a line that came (an identification or a reply; nothing else is placed).
    Placed place(Heard heard);

    // The opening's newest identification requests were answered by lines it could not place
    // before it learned them as the identification.
    void answeredByOpening(int requests);

    // What a line that a reader took is: nothing, broken (cut off, too long or garbage), the
    // identification, or another reply; the first line to end after a line cut off is the rest of
    // that line, and as broken as its start, unless it is the identification whole. With no
    // identification learned, the first of the common form is learned. A garbled identification
    // is broken, unless the oldest line owed asked for the identification: it is then that
    // answer, placed here; the same garbled form twice in a row is learned in its place (a short
    // identification's only when heard more often of late).
    Heard hear(const Line& line);
    // The controller's identification: equal to the line the opening learned; with none learned,
    // a line of the common form.
    bool isIdentification(const QString& line) const;
    void learnIdentification(const QString& line);
    bool identificationLearned() const { return !m_identification.isEmpty(); }
    // How many whole lines readers have heard: replies and identifications, garbled ones too.
    quint64 wholeLinesHeard() const { return m_wholeLinesHeard; }

    bool inStep() const { return !m_outOfStep && !m_untrackedSends && !repliesOwed(); }
    // A line written still owes an answer that is not the identification.
    bool repliesOwed() const;
    // Nothing written is owed any more.
    bool nothingOwed() const { return m_owed.empty(); }
    // A line was dropped that could not be placed, or the link was opened or closed, since the
    // identification last settled the line.
    bool linesDropped() const { return m_outOfStep; }
    // A reader dropped a line it could not place, took less than a whole line, or waited in vain.
    void putOutOfStep() { m_outOfStep = true; }
    // Lines were sent whose answers nothing counts (a terminal's typed lines).
    void noteUntrackedSends() { m_untrackedSends = true; }
    bool untrackedSends() const { return m_untrackedSends; }
    // What the line owes, as the holders of the machine-wide lock pass it on: 'O' when the line is
    // out of step, 'U' after uncounted sends, 'P' when the rest of a line cut off is still to come,
    // then '/' and the answers owed, oldest first, in runs of a count and a letter ('I' for
    // identification requests, 'R' for any other): "O/3R1I".
    QByteArray owedText() const;
    // Takes what another holder left owed on the line in place of what this ledger counted; none
    // of it is this reader's own. Text that does not read as owed, or owes more than kMaxAdopted,
    // puts the line out of step.
    void adoptOwed(const QByteArray& text);
    static constexpr qint64 kMaxAdopted = 1000000;
    // Takes and clears the mark of uncounted sends.
    bool takeUntrackedSends();
    // The identification ended a resynchronisation or an opening: the line is in step.
    void settle();
    // The link was opened or closed: what the line holds is unknown. What is owed stays counted,
    // since the controller may still send it; with forgetIdentification the identification learned
    // goes too (a link closed may open on another controller).
    void reopened(bool forgetIdentification);

private:
    Heard classify(const Line& line) const;
    // A line a few characters away from the identification learned: the identification garbled
    // by line noise, which answers no query.
    bool looksLikeGarbledIdentification(const QString& line) const;
    // How many of the identification's forms heard lately were this one.
    int timesHeardLately(const QString& form) const;
    // An identification request is among the answers owed.
    bool identificationOwed() const;

    struct Owed {
        bool identificationRequest;
        bool plainSend;
    };
    // The answers asked for and not come yet, oldest first (some may be lost).
    std::deque<Owed> m_owed;
    // The identification the opening learned, without line end and blanks; empty when none.
    QString m_identification;
    // The identification learned before the last opening that forgot it.
    QString m_formerIdentification;
    bool m_outOfStep = true;
    bool m_untrackedSends = false;
    // A reader took the start of a line cut off: its rest is still to come.
    bool m_restToCome = false;
    // The last garbled identification heard since the identification itself.
    QString m_lastGarbled;
    int m_garbledRepeats = 0; // how many times in a row m_lastGarbled was heard
    // The identification's forms heard lately, whole or garbled, newest last; kept over openings,
    // as the controller after one is most likely the same.
    std::deque<QString> m_formsHeard;
    static constexpr std::size_t kFormsKept = 8;
    static constexpr int kShortIdentification = 8;
    quint64 m_wholeLinesHeard = 0;
};
