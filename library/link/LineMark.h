#pragma once

#include <QByteArray>

#include <optional>

// What the holders of the machine-wide lock tell each other of the lines they use. The
// controller's answers queue in the device that every program and every control shares, so what a
// line owes is the line's: a control that lets the lock go while answers are owed (or the line is
// out of step) leaves that in the lock's note, and the next control on the same line, in this
// program or another, takes it over and puts the line back in step before its first query. A
// line in step with nothing owed has no mark. The note holds one entry a line:
// "<line>\t<holder>\t<owed>\n", the line being the bus and device, the holder the control that
// left it, and what is owed as the line's ledger writes it.
class LineMark {
public:
    struct Mark {
        QByteArray holder;
        QByteArray owed;
    };
    // The line's mark in the note; none when the note holds none that reads as one.
    static std::optional<Mark> markOf(const QByteArray& note, const QByteArray& line);
    // The note with the line's mark replaced, or taken off (none). Entries of other lines stay as
    // they were; what does not read as an entry goes.
    static QByteArray marked(const QByteArray& note, const QByteArray& line, const std::optional<Mark>& mark);
};
