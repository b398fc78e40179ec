/*
 * Parses the lock's note into tab-separated entries through entriesOf. markOf looks up one line's
 * mark; marked rebuilds the note without it and appends the new mark, so any rewrite drops
 * malformed entries.
 */
#include "library/link/LineMark.h"

#include <QList>

namespace {

struct Entry {
    QByteArray line;
    LineMark::Mark mark;
};

// The note's entries; a note is never trusted: what does not read as an entry is left out.
QList<Entry> entriesOf(const QByteArray& note)
{
    QList<Entry> entries;
    for (const QByteArray& text : note.split('\n')) {
        const QList<QByteArray> fields = text.split('\t');
        // Exactly three fields, with line and holder non-empty; owed may be empty. The empty piece
        // after the final newline fails this check and is dropped.
        if (fields.size() == 3 && !fields.at(0).isEmpty() && !fields.at(1).isEmpty())
            entries.append(Entry{fields.at(0), LineMark::Mark{fields.at(1), fields.at(2)}});
    }
    return entries;
}

} // namespace

std::optional<LineMark::Mark> LineMark::markOf(const QByteArray& note, const QByteArray& line)
{
    // When a line has duplicate entries, the first one wins.
    for (const Entry& entry : entriesOf(note)) {
        if (entry.line == line)
            return entry.mark;
    }
    return std::nullopt;
}

QByteArray LineMark::marked(const QByteArray& note, const QByteArray& line, const std::optional<Mark>& mark)
{
    QByteArray result;
    for (const Entry& entry : entriesOf(note)) {
        // Every entry for this line is removed, duplicates included.
        if (entry.line != line)
            result += entry.line + '\t' + entry.mark.holder + '\t' + entry.mark.owed + '\n';
    }
    // The replacement goes last: marking a in "a\tx\t1R\nb\ty\tO/\n" gives b's entry, then a's new
    // one.
    if (mark)
        result += line + '\t' + mark->holder + '\t' + mark->owed + '\n';
    return result;
}
