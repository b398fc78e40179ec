#pragma once

#include <QtGlobal>

#include <array>

// Where each value of the parameter cache came from, and on which link session: read from the
// controller, or set by the operator (a host's property set, a window's edit). A value counts as
// known only on the session it came on, so a new session (an opening, a close, a change of bus,
// demo mode) makes every value unknown at once, with nothing to clear.
//
// Axes run 1 to Axes, fields 0 to Fields - 1 (MotionParameterCache::Field); marks outside those
// ranges are ignored and never known.
class ParameterRecord {
public:
    static constexpr int Axes = 12;
    static constexpr int Fields = 64;

    enum class Origin : quint8 { None, Read, Operator };
    struct Mark {
        Origin origin = Origin::None;
        quint64 session = 0;
        bool operator==(const Mark& o) const { return origin == o.origin && session == o.session; }
    };

    Mark mark(int axis, int field) const;
    // Puts a mark back as it was (an undo): nothing is made the operator's that was not.
    void setMark(int axis, int field, Mark m);
    void markRead(int axis, int field, quint64 session) { setMark(axis, field, {Origin::Read, session}); }
    void markOperator(int axis, int field, quint64 session) { setMark(axis, field, {Origin::Operator, session}); }
    void forget(int axis, int field) { setMark(axis, field, Mark()); }

    bool isKnown(int axis, int field, quint64 session) const;
    bool isOperators(int axis, int field, quint64 session) const;

private:
    static bool inRange(int axis, int field);

    std::array<std::array<Mark, Fields>, Axes> m_marks{};
};
