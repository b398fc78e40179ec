#pragma once

#include <QtGlobal>

#include <array>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

// What is known of each value of the parameter cache, kept in two parts.
//
// What the controller holds, as far as a link session knows: a mark per value saying it was read
// from the controller, or written to it (a line that went out is what the controller now holds),
// and on which session. A value counts as the controller's only on the session it came on, so a
// new session (an opening, a close, a change of bus, demo mode) makes every value unknown at once.
//
// The edits not yet written, each with its owner: a window or panel (any address that names it),
// or the host program's property sets (Host). An edit is its owner's until the owner writes or
// gives it up; a read never touches it. The session it was made on travels with it, for owners
// whose edits last one session (the host's).
//
// Axes run 1 to Axes, fields 0 to Fields - 1 (MotionParameterCache::Field); marks and edits outside
// those ranges are ignored and never known.
class ParameterRecord {
public:
    static constexpr int Axes = 12;
    static constexpr int Fields = 64;

    using Owner = const void*;
    static constexpr Owner Host = nullptr;

    enum class Origin : quint8 { None, Controller };
    struct Mark {
        Origin origin = Origin::None;
        quint64 session = 0;
        bool operator==(const Mark& o) const { return origin == o.origin && session == o.session; }
    };

    Mark mark(int axis, int field) const;
    void setMark(int axis, int field, Mark m);
    void markController(int axis, int field, quint64 session) { setMark(axis, field, {Origin::Controller, session}); }
    void forget(int axis, int field) { setMark(axis, field, Mark()); }
    // The controller holds the value on session.
    bool isKnown(int axis, int field, quint64 session) const;

    struct Edit {
        double value = 0;
        quint64 session = 0;
    };
    void setEdit(Owner owner, int axis, int field, double value, quint64 session);
    const Edit* edit(Owner owner, int axis, int field) const;
    // Gives up one edit; true when there was one.
    bool dropEdit(Owner owner, int axis, int field);
    // Gives up every edit of owner; returns the (axis, field) pairs it had.
    std::vector<std::pair<int, int>> dropEdits(Owner owner);

private:
    static bool inRange(int axis, int field);

    std::array<std::array<Mark, Fields>, Axes> m_marks{};
    std::map<std::tuple<Owner, int, int>, Edit> m_edits;
};
