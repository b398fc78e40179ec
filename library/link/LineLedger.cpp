#include "library/link/LineLedger.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const QLatin1String kVersionWord("Version ");

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// Whether a and b differ by at most limit characters changed, lost or added.
bool withinEdits(QStringView a, QStringView b, int limit)
{
    if (std::abs(a.size() - b.size()) > limit)
        return false;
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        int best = row[0];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
            best = std::min(best, row[std::size_t(j)]);
        }
        if (best > limit)
            return false;
    }
    return row.back() <= limit;
}

} // namespace

bool LineLedger::asksIdentification(const QByteArray& command)
{
    QByteArray text;
    for (const char c : command) {
        if (c != ' ' && c != '\r' && c != '\n')
            text.append(c);
    }
    text = text.toUpper();
    // The controller answers the identification query of any axis (axis 0 is the controller).
    while (!text.isEmpty() && text.at(0) >= '0' && text.at(0) <= '9')
        text.remove(0, 1);
    return text == QByteArrayLiteral("VE?") || text == QByteArrayLiteral("VE");
}

bool LineLedger::readsAsIdentification(const QString& line)
{
    const QString text = bareLine(line);
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank <= 0 || isGarbage(text))
        return false;
    const QStringView rest = QStringView(text).mid(blank + 1);
    return rest.startsWith(kVersionWord) && rest.size() > kVersionWord.size();
}

QString LineLedger::bareLine(const QString& line)
{
    QString text = line;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return trimmedBlanks(text);
}

bool LineLedger::isGarbage(const QString& line)
{
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) {
        return c.unicode() < 0x20 && c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QLatin1Char('\t');
    });
}

void LineLedger::written(const QByteArray& command, bool plainSend)
{
    const bool identification = asksIdentification(command);
    // A plain command brings no answer, or one nothing here counts (a terminal reads it).
    if (plainSend && !identification && !command.contains('?'))
        return;
    // Every answer asked for stays counted until a line places it or a later one shows it lost:
    // one forgotten would have its answer, should it come, placed against the line after it.
    m_owed.push_back(Owed{identification, plainSend});
}

LineLedger::Placed LineLedger::place(Heard heard)
{
    Placed placed;
    // With no identification learned, a line of another form may be the identification: it is
    // placed nowhere, so that what is owed is counted over rather than under (another holder of
    // the lock takes the count over).
    if (heard == Heard::Reply && m_identification.isEmpty()) {
        m_outOfStep = true;
        return placed;
    }
    // A line answers the oldest line owed of its kind; the answers owed before it were lost.
    const bool identification = heard == Heard::Identification;
    const auto it = std::find_if(m_owed.begin(), m_owed.end(),
                                 [identification](const Owed& o) { return o.identificationRequest == identification; });
    if (it == m_owed.end())
        return placed;
    placed.against = it + 1 == m_owed.end() ? Placed::Newest : Placed::Earlier;
    placed.newestAskedIdentification = m_owed.back().identificationRequest;
    placed.plainSend = it->plainSend;
    placed.identificationRequest = it->identificationRequest;
    m_owed.erase(m_owed.begin(), it + 1);
    return placed;
}

void LineLedger::answeredByOpening(int requests)
{
    for (; requests > 0 && !m_owed.empty() && m_owed.back().identificationRequest; --requests)
        m_owed.pop_back();
}

LineLedger::Heard LineLedger::classify(const Line& line) const
{
    if (line.kind == Line::None)
        return Heard::Nothing;
    if (line.kind == Line::Broken || isGarbage(line.text))
        return Heard::Broken;
    if (isIdentification(line.text))
        return Heard::Identification;
    // With no identification asked for, a line can only be the answer owed, however close to the
    // identification it reads ("2.00" beside "2.05").
    return identificationOwed() && looksLikeGarbledIdentification(line.text) ? Heard::GarbledIdentification
                                                                                : Heard::Reply;
}

bool LineLedger::identificationOwed() const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& o) { return o.identificationRequest; });
}

bool LineLedger::looksLikeGarbledIdentification(const QString& line) const
{
    // Line noise changes, loses or adds a character or a few, a third of the line at most and one
    // at least (and may have garbled the line the opening learned too). Until an opening learns it
    // again, the one learned before is still the best guess: a line close to it is no reply, even
    // when it is that identification whole.
    const QString& known = m_identification.isEmpty() ? m_formerIdentification : m_identification;
    const int limit = std::max(1, int(known.size() / 3));
    return !known.isEmpty() && withinEdits(bareLine(line), known, limit);
}

LineLedger::Heard LineLedger::hear(const Line& line)
{
    Heard heard = classify(line);
    if (heard == Heard::Nothing)
        return heard;
    const bool rest = std::exchange(m_restToCome, false);
    if (line.kind == Line::Broken && !line.text.isEmpty() && !line.text.endsWith(QLatin1Char('\n')))
        m_restToCome = true;
    // The identification learned, whole, after a part of a line: that part was a line without its
    // end (a program listing's END), as no answer of the controller ends with its identification.
    // Not a line of the common form with none learned: the rest of a cut identification may read
    // as one ("0 Version 2.0").
    if (rest && !(heard == Heard::Identification && !m_identification.isEmpty()))
        return Heard::Broken;
    if (heard != Heard::Broken)
        ++m_wholeLinesHeard;
    if (heard == Heard::Identification || heard == Heard::GarbledIdentification) {
        m_formsHeard.push_back(bareLine(line.text));
        if (m_formsHeard.size() > kFormsKept)
            m_formsHeard.pop_front();
    }
    if (heard == Heard::GarbledIdentification) {
        // The same garbled form twice in a row is no line noise: the opening learned the
        // identification garbled, or the controller now names itself so. But a short
        // identification has so few garbled forms that noise repeats one now and then: it gives
        // way only to a form heard more often of late, or learning the noise would take the real
        // identification for replies.
        const QString bare = bareLine(line.text);
        m_garbledRepeats = bare == std::exchange(m_lastGarbled, bare) ? m_garbledRepeats + 1 : 1;
        const QString& known = m_identification.isEmpty() ? m_formerIdentification : m_identification;
        const bool replaces = bare == known || known.size() >= kShortIdentification
                              || timesHeardLately(bare) > timesHeardLately(known);
        if (m_garbledRepeats >= 2 && replaces) {
            learnIdentification(line.text);
            heard = Heard::Identification;
        } else if (m_owed.empty() || !m_owed.front().identificationRequest) {
            return Heard::Broken;
        } else {
            m_owed.pop_front();
            return heard;
        }
    }
    if (heard == Heard::Identification)
        m_lastGarbled.clear();
    // An opening that learned nothing (the controller was silent then) learns the first
    // identification of the common form heard since, so that its garbled forms are known too.
    if (heard == Heard::Identification && m_identification.isEmpty())
        learnIdentification(line.text);
    return heard;
}

int LineLedger::timesHeardLately(const QString& form) const
{
    return int(std::count(m_formsHeard.begin(), m_formsHeard.end(), form));
}

bool LineLedger::isIdentification(const QString& line) const
{
    if (m_identification.isEmpty())
        return readsAsIdentification(line);
    return bareLine(line) == m_identification;
}

void LineLedger::learnIdentification(const QString& line)
{
    m_identification = bareLine(line);
    m_lastGarbled.clear();
}

bool LineLedger::repliesOwed() const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [](const Owed& o) { return !o.identificationRequest; });
}

bool LineLedger::takeUntrackedSends()
{
    const bool untracked = m_untrackedSends;
    m_untrackedSends = false;
    return untracked;
}

QByteArray LineLedger::owedText() const
{
    QByteArray text;
    if (m_outOfStep)
        text += 'O';
    if (m_untrackedSends)
        text += 'U';
    if (m_restToCome)
        text += 'P';
    text += '/';
    // Runs of one kind as count and letter ("40R1I"), so that a file's worth of answers owed still
    // fits the lock's note whole: a count cut short would let a late answer answer a new query.
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        const bool identification = it->identificationRequest;
        const auto end = std::find_if(it, m_owed.end(),
                                      [identification](const Owed& o) { return o.identificationRequest != identification; });
        text += QByteArray::number(qint64(end - it));
        text += identification ? 'I' : 'R';
        it = end;
    }
    return text;
}

void LineLedger::adoptOwed(const QByteArray& text)
{
    const qsizetype slash = text.indexOf('/');
    const QByteArray flags = text.left(slash);
    const QByteArray owed = text.mid(slash + 1);
    m_owed.clear();
    m_restToCome = false;
    const bool flagsReadable
        = slash >= 0 && std::all_of(flags.begin(), flags.end(), [](char c) { return c == 'O' || c == 'U' || c == 'P'; });
    // The runs, read whole before any is taken: a note that does not read leaves the line out of step.
    std::vector<std::pair<qint64, bool>> runs;
    bool readable = flagsReadable;
    qint64 total = 0;
    for (qsizetype i = 0; readable && i < owed.size();) {
        qsizetype digits = i;
        while (digits < owed.size() && owed[digits] >= '0' && owed[digits] <= '9' && digits - i < 9)
            ++digits;
        if (digits == i || digits >= owed.size() || (owed[digits] != 'I' && owed[digits] != 'R')) {
            readable = false;
            break;
        }
        const qint64 count = owed.mid(i, digits - i).toLongLong();
        total += count;
        readable = count > 0 && total <= kMaxAdopted;
        runs.emplace_back(count, owed[digits] == 'I');
        i = digits + 1;
    }
    if (!readable) {
        m_outOfStep = true;
        return;
    }
    // Only this ledger knows whether it learned the identification: without it nothing here can
    // tell the line in step.
    m_outOfStep = flags.contains('O') || m_identification.isEmpty();
    m_untrackedSends = flags.contains('U');
    m_restToCome = flags.contains('P');
    for (const auto& [count, identification] : runs)
        for (qint64 n = 0; n < count; ++n)
            m_owed.push_back(Owed{identification, false});
}

void LineLedger::settle()
{
    m_outOfStep = false;
    m_untrackedSends = false;
}

void LineLedger::reopened(bool forgetIdentification)
{
    m_outOfStep = true;
    m_lastGarbled.clear();
    if (forgetIdentification && !m_identification.isEmpty())
        m_formerIdentification = std::exchange(m_identification, QString());
}
