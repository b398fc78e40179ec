/*
 * Drives set-up windows as a user would, with clicks after pending events, typing that ends in a
 * focus-out, and reading a window's value through the link.
 */
#include "tests/utility/setup/SetupInput.h"

#include "library/link/KVLComm.h"

#include "tests/support/Clicks.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

void click(QWidget* widget, Unseen unseen)
{
    ASSERT_NE(widget, nullptr);
    // Pending events run first so a page just shown is laid out and its visibility is current.
    QCoreApplication::processEvents();
    if (unseen == Unseen::Fails) {
        ASSERT_TRUE(widget->isVisible()) << qPrintable(widget->objectName());
    }
    Clicks::click(widget);
}

void typeAndLeave(QLineEdit* edit, const QString& text)
{
    ASSERT_NE(edit, nullptr);
    // Selecting all makes the typed text replace the old contents.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
}

double shownBy(KVLComm* comm, const QObject* window, short axis, const char* property)
{
    const std::optional<MotionParameterCache::Field> field = MotionParameterCache::fieldOf(QLatin1String(property));
    EXPECT_TRUE(field.has_value()) << property;
    // An unknown property or null link returns 0 after recording the failure.
    return comm && field ? comm->valueFor(window, axis, *field) : 0;
}
