/*
 * Stores value marks in a fixed Axes by Fields array and pending edits in a map keyed by owner,
 * axis and field. Every mark access and setEdit passes through inRange, so out-of-range reads give
 * an empty Mark. A new session number makes old marks unknown without clearing them.
 */
#include "library/link/ParameterRecord.h"

bool ParameterRecord::inRange(int axis, int field)
{
    return axis >= 1 && axis <= Axes && field >= 0 && field < Fields;
}

ParameterRecord::Mark ParameterRecord::mark(int axis, int field) const
{
    // Axes are 1-based, so axis 1 is row 0.
    return inRange(axis, field) ? m_marks[axis - 1][field] : Mark();
}

void ParameterRecord::setMark(int axis, int field, Mark m)
{
    if (inRange(axis, field))
        m_marks[axis - 1][field] = m;
}

bool ParameterRecord::isKnown(int axis, int field, quint64 session) const
{
    const Mark m = mark(axis, field);
    return m.origin != Origin::None && m.session == session;
}

void ParameterRecord::setEdit(Owner owner, int axis, int field, double value, quint64 session)
{
    // Replaces any earlier edit by the same owner for this value.
    if (inRange(axis, field))
        m_edits[{owner, axis, field}] = Edit{value, session};
}

const ParameterRecord::Edit* ParameterRecord::edit(Owner owner, int axis, int field) const
{
    const auto it = m_edits.find({owner, axis, field});
    // The pointer stays valid until this key's edit is dropped.
    return it == m_edits.end() ? nullptr : &it->second;
}

bool ParameterRecord::dropEdit(Owner owner, int axis, int field)
{
    return m_edits.erase({owner, axis, field}) != 0;
}

std::vector<std::pair<int, int>> ParameterRecord::dropEdits(Owner owner)
{
    std::vector<std::pair<int, int>> dropped;
    // The map is ordered by owner first: one owner's edits lie together.
    auto it = m_edits.lower_bound({owner, 0, 0});
    while (it != m_edits.end() && std::get<0>(it->first) == owner) {
        dropped.emplace_back(std::get<1>(it->first), std::get<2>(it->first));
        // erase returns the next entry, so the loop keeps going without a separate increment.
        it = m_edits.erase(it);
    }
    return dropped;
}
