/*
 * Ties a QLineEdit to one number of a fixed kind. The constructor sets the kind's full range and
 * installs the box as the edit's event filter, so losing focus runs commit(). show, showText and
 * clear record the text last shown in m_shown. commit() compares the edit's text with it, parses
 * it in the locale and checks the whole-number and range rules. It then either restores the shown
 * text with a message, or keeps the typed text and hands the value to the commit handler.
 */
#include "utility/setup/NumberBox.h"

#include "library/link/NumberText.h"
#include "platform/ui/MsgBox.h"

#include <QEvent>
#include <QLineEdit>

#include <cmath>
#include <limits>

namespace {

// Gives the widest range the kind's width can hold, which setRange can only narrow. For Single it
// is float's largest finite magnitude, so a typed double beyond it is refused instead of turning
// infinite when commit narrows it to float.
void kindRange(NumberBox::Kind kind, double& minimum, double& maximum)
{
    switch (kind) {
    case NumberBox::Kind::Single:
        maximum = double(std::numeric_limits<float>::max());
        minimum = -maximum;
        return;
    case NumberBox::Kind::Double:
        maximum = std::numeric_limits<double>::max();
        minimum = -maximum;
        return;
    case NumberBox::Kind::Int16:
        minimum = -32768;
        maximum = 32767;
        return;
    case NumberBox::Kind::Int32:
        minimum = -2147483648.0;
        maximum = 2147483647.0;
        return;
    }
}

bool isInteger(NumberBox::Kind kind)
{
    return kind == NumberBox::Kind::Int16 || kind == NumberBox::Kind::Int32;
}

} // namespace

// Parented to the edit, so the box is destroyed with it; FocusOut of the edit then reaches
// eventFilter.
NumberBox::NumberBox(QLineEdit* edit, Kind kind)
    : QObject(edit)
    , m_edit(edit)
    , m_kind(kind)
{
    kindRange(kind, m_minimum, m_maximum);
    edit->installEventFilter(this);
}

// Clamps the asked bounds to the kind's range: setRange(-100000, 100000) on Int16 keeps
// -32768..32767. A minimum above the maximum is kept as given, and then every number is refused.
void NumberBox::setRange(double minimum, double maximum)
{
    double lowest = 0;
    double highest = 0;
    kindRange(m_kind, lowest, highest);
    m_minimum = std::max(minimum, lowest);
    m_maximum = std::min(maximum, highest);
}

QString NumberBox::text(Kind kind, double value)
{
    switch (kind) {
    case Kind::Single: return NumberText::localeSingle(float(value));
    case Kind::Double: return NumberText::localeDouble(value);
    case Kind::Int16:
    // Whole kinds show the value rounded to the nearest integer: 2.5 shows as 2 and 3.5 as 4 under
    // the default rounding mode.
    case Kind::Int32: return NumberText::integerText(qint64(std::nearbyint(value)));
    }
    return QString();
}

void NumberBox::show(double value)
{
    showText(text(m_kind, value));
}

void NumberBox::showText(const QString& text)
{
    // With keep-typed set, a box whose text differs from what it last showed holds uncommitted
    // typing: the new text is dropped and m_shown stays, so the typing still counts as a change at
    // the next commit.
    if (m_keepTyped && m_edit && m_edit->text() != m_shown)
        return;
    m_shown = text;
    if (m_edit)
        m_edit->setText(text);
}

void NumberBox::clear()
{
    showText(QString());
}

NumberBox::Commit NumberBox::commit()
{
    // The refusal's message box takes the focus, and the FocusOut it causes must not run a second
    // commit while the first is still under way.
    if (!m_edit || m_committing)
        return Commit::Unchanged;
    const QString typed = m_edit->text();
    // Text equal to what was last shown is never parsed again: tabbing through a box showing "0.1"
    // leaves the value exactly as held.
    if (typed == m_shown)
        return Commit::Unchanged;
    m_committing = true;
    bool ok = false;
    double value = NumberText::parseLocale(typed.trimmed(), &ok);
    if (ok && isInteger(m_kind)) {
        // A whole number is asked for: a fraction is refused rather than rounded.
        ok = std::isfinite(value) && value == std::floor(value);
    }
    QString refusal;
    // Also refuses a parse that gave an infinity or NaN, which no range check could catch.
    if (!ok || !std::isfinite(value)) {
        refusal = QStringLiteral("\"%1\" is not a number.").arg(typed);
    } else if (value < m_minimum || value > m_maximum) {
        refusal = QStringLiteral("%1 is out of range: enter a number from %2 to %3.")
                      .arg(typed, text(m_kind, m_minimum), text(m_kind, m_maximum));
    }
    if (!refusal.isEmpty()) {
        // The shown text is restored before the message, so the focus loss the message causes
        // finds the text unchanged.
        m_edit->setText(m_shown);
        platform::MsgBox(refusal, platform::vbOKOnly | platform::vbExclamation, QStringLiteral("Moxtrel"));
        m_committing = false;
        return Commit::Refused;
    }
    // A single is narrowed to float precision, so the handler gets the value a single holds, not
    // the typed double.
    if (m_kind == Kind::Single)
        value = double(float(value));
    // The text as typed stays: it reads back as the value now held.
    m_shown = typed;
    m_committing = false;
    if (m_onCommit)
        m_onCommit(value);
    return Commit::Changed;
}

bool NumberBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only a focus loss of the watched edit commits; the event always goes on to the base
    // handling.
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        commit();
    return QObject::eventFilter(watched, event);
}
