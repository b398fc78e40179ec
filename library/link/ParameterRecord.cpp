#include "library/link/ParameterRecord.h"

bool ParameterRecord::inRange(int axis, int field)
{
    return axis >= 1 && axis <= Axes && field >= 0 && field < Fields;
}

ParameterRecord::Mark ParameterRecord::mark(int axis, int field) const
{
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

bool ParameterRecord::isOperators(int axis, int field, quint64 session) const
{
    const Mark m = mark(axis, field);
    return m.origin == Origin::Operator && m.session == session;
}
