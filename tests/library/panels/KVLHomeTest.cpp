#include "library/panels/KVLHome.h"

#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "platform/com/ClassRegistry.h"
#include "sim/SimController.h"
#include "sim/SimDevice.h"
#include "tests/support/PanelTestRig.h"
#include "tests/support/TestHelpers.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Lock = QPair<short, short>;

QRadioButton* option(KVLHome& home, int i)
{
    return home.findChild<QRadioButton*>(QStringLiteral("optSelectAxis_%1").arg(i));
}
QPushButton* startButton(KVLHome& home)
{
    return home.findChild<QPushButton*>(QStringLiteral("btnStart"));
}
QLineEdit* speedBox(KVLHome& home)
{
    return home.findChild<QLineEdit*>(QStringLiteral("txtSpeed"));
}

TEST(HomePanel, WithNoBusSelectsAxisOneAndSendsNothing)
{
    PanelTestRig rig;
    rig.goDemo();
    rig.gui().setCurrentAxis(3);
    KVLHome home;
    home.setCommControl(&rig.comm());
    EXPECT_TRUE(option(home, 0)->isChecked());
    EXPECT_EQ(rig.gui().CurrentAxis(), 1);

    PanelTestRig::click(startButton(home));
    PanelTestRig::pressEnter(speedBox(home));
    rig.tick(4);
    EXPECT_TRUE(rig.lines().isEmpty());
    EXPECT_TRUE(rig.formEvents.isEmpty());
}

TEST(HomePanel, SetUpProbesSelectsTheFirstMotorAndShowsItsParameters)
{
    PanelTestRig rig(BUS_TYPE_USB, 3);
    rig.sim().setReply("1QM?", "0\r\n");
    rig.sim().setValue(2, "OH", "3.5");
    rig.sim().setValue(2, "OM", "4");
    rig.sim().setValue(2, "SN", "2");
    std::unique_ptr<QObject> created(platform::createObject(QStringLiteral("KVL410ActiveX.KVLHome")));
    auto* home = qobject_cast<KVLHome*>(created.get());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->findChild<QComboBox*>(QStringLiteral("cboHomeMode"))->count(), 7);
    EXPECT_EQ(speedBox(*home)->text(), QStringLiteral("2.0"));
    platform::invoke(home, 0x68030001, platform::MemberKind::PropertyPut,
                     {QVariant::fromValue<QObject*>(&rig.comm())});

    EXPECT_EQ(rig.lines(), (QStringList{"1QM?\r", "2QM?\r", "3QM?\r", "2OH?\r", "2OM?\r", "2SN?\r"}));
    const bool enabled[6] = {false, true, true, false, false, false};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(option(*home, i)->isEnabled(), enabled[i]) << "option " << i;
    EXPECT_TRUE(option(*home, 1)->isChecked());
    EXPECT_EQ(rig.gui().CurrentAxis(), 2);
    EXPECT_EQ(speedBox(*home)->text(), QStringLiteral("3.5000"));
    EXPECT_EQ(home->findChild<QComboBox*>(QStringLiteral("cboHomeMode"))->currentIndex(), 4);
    EXPECT_EQ(home->findChild<QLabel*>(QStringLiteral("lblUnits"))->text(), QStringLiteral("mm / sec"));

    // The current axis set elsewhere moves the selection; out-of-range axes are ignored.
    rig.clearLines();
    rig.gui().setCurrentAxis(3);
    EXPECT_TRUE(option(*home, 2)->isChecked());
    EXPECT_EQ(rig.lines(), (QStringList{"3OH?\r", "3OM?\r", "3SN?\r"}));
    rig.gui().setCurrentAxis(7);
    EXPECT_TRUE(option(*home, 2)->isChecked());

    // Only this panel's ShowFrame tells the host it changed.
    QSignalSpy changed(home, &platform::Control::PropertyChanged);
    platform::invoke(home, 0x68030000, platform::MemberKind::PropertyPut, {false});
    EXPECT_FALSE(platform::invoke(home, 0x68030000, platform::MemberKind::PropertyGet).toBool());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("ShowFrame"));
}

TEST(HomePanel, SearchLocksTheOtherPanelsAndPollsTheAxisItStartedOn)
{
    PanelTestRig rig;
    rig.sim().setMoveSteps(3);
    KVLHome home;
    home.setCommControl(&rig.comm());
    option(home, 1)->setChecked(true);
    home.findChild<QComboBox*>(QStringLiteral("cboHomeMode"))->setCurrentIndex(6);
    rig.sim().setPosition(2, 50);
    rig.clearLines();

    PanelTestRig::click(startButton(home));
    EXPECT_EQ(rig.lines(), (QStringList{"2OM6\r", "2MO\r", "2OR6\r"}));
    EXPECT_EQ(rig.formEvents, (QList<Lock>{{1, 0}, {4, 0}}));

    // A second start while the search runs is refused; the selection may move, the poll does not.
    rig.clearLines();
    PanelTestRig::click(startButton(home));
    EXPECT_TRUE(rig.lines().isEmpty());
    rig.gui().setCurrentAxis(3);
    EXPECT_TRUE(option(home, 2)->isChecked());
    rig.clearLines();
    rig.tick();
    EXPECT_TRUE(rig.lines().isEmpty()) << "odd ticks do not act";
    rig.tick();
    EXPECT_EQ(rig.lines(), QStringList{"2MD?\r"});
    EXPECT_FALSE(startButton(home)->isEnabled());
    EXPECT_FALSE(home.findChild<QGroupBox*>(QStringLiteral("framSelect"))->isEnabled());

    rig.sim().step(3);
    rig.tick(2);
    EXPECT_TRUE(startButton(home)->isEnabled());
    EXPECT_TRUE(home.findChild<QGroupBox*>(QStringLiteral("framSelect"))->isEnabled());
    EXPECT_EQ(rig.formEvents, (QList<Lock>{{1, 0}, {4, 0}, {1, 1}, {4, 1}}));
    rig.clearLines();
    rig.tick(4);
    EXPECT_TRUE(rig.lines().isEmpty()) << "the poll ends with the search";

    // The panel follows only its own form identifier.
    rig.gui().DisableForms(4);
    EXPECT_TRUE(home.isEnabled());
    rig.gui().DisableForms(2);
    EXPECT_FALSE(home.isEnabled());
    rig.gui().EnableForms(2);
    EXPECT_TRUE(home.isEnabled());
}

TEST(HomePanel, NothingGoesToAxisZeroWhenNoAxisHasAMotor)
{
    PanelTestRig rig;
    rig.sim().setAxisCount(0);
    KVLHome home;
    home.setCommControl(&rig.comm());
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(option(home, i)->isChecked());
    rig.clearLines();
    PanelTestRig::click(startButton(home));
    speedBox(home)->setText(QStringLiteral("4"));
    PanelTestRig::pressEnter(speedBox(home));
    rig.tick(4);
    EXPECT_TRUE(rig.lines().isEmpty());
    EXPECT_TRUE(rig.formEvents.isEmpty());
}

TEST(HomePanel, SpeedBoxSendsTheCleanedNumberAndConsumesEnter)
{
    PanelTestRig rig;
    KVLHome home;
    home.setCommControl(&rig.comm());
    QLineEdit* speed = speedBox(home);
    QSignalSpy returned(speed, &QLineEdit::returnPressed);
    rig.clearLines();

    speed->setText(QStringLiteral("2.5 mm/s"));
    PanelTestRig::pressEnter(speed);
    EXPECT_EQ(speed->text(), QStringLiteral("2.5"));
    EXPECT_EQ(returned.count(), 0);
    PanelTestRig::leave(speed);
    speed->setText(QStringLiteral("-.25"));
    PanelTestRig::leave(speed);
    EXPECT_EQ(rig.lines(), (QStringList{"1OH 2.5\r", "1OH 2.5\r", "1OH-.25\r"}));

    // A box left with no number in it sends nothing and says so once: it holds no speed until
    // one is typed.
    rig.clearLines();
    speed->setText(QStringLiteral("-"));
    PanelTestRig::pressEnter(speed);
    speed->setText(QStringLiteral("."));
    PanelTestRig::leave(speed);
    EXPECT_TRUE(rig.lines().isEmpty());
    ASSERT_EQ(rig.boxes().count(), 1);
    EXPECT_EQ(rig.boxes().last().prompt, QStringLiteral("\"-\" is not a number."));
    rig.boxes().clear();

    // A closed link still gets the send (it answers -1), and the refresh shows nothing it did not
    // read: no speed, no unit, no mode.
    rig.comm().KVLClose();
    speed->setText(QStringLiteral("7"));
    PanelTestRig::pressEnter(speed);
    option(home, 2)->setChecked(true);
    EXPECT_EQ(speed->text(), QString());
    EXPECT_EQ(home.findChild<QLabel*>(QStringLiteral("lblUnits"))->text(), QStringLiteral("units / sec"));
    EXPECT_EQ(home.findChild<QComboBox*>(QStringLiteral("cboHomeMode"))->currentIndex(), -1);
    EXPECT_EQ(rig.boxes().count(), 0);
}

TEST(HomePanel, ASpeedReadFromAnotherControllerIsNeverSent)
{
    PanelTestRig rig;
    SimDevice other;
    other.installOnUsb(1);
    rig.sim().setValue(1, "OH", "2.5");
    rig.sim().setValue(1, "OM", "3");
    other.controller().setValue(1, "OH", "9");
    other.controller().setValue(1, "OM", "5");
    {
        KVLHome home;
        home.setCommControl(&rig.comm());
        QLineEdit* speed = speedBox(home);
        ASSERT_EQ(speed->text(), QStringLiteral("2.5000"));

        // The link opened on another controller: tabbing through the box sends nothing.
        rig.comm().setDeviceID(1);
        ASSERT_EQ(rig.comm().KVLInit(), 0);
        other.controller().clearLog();
        PanelTestRig::leave(speed);
        PanelTestRig::pressEnter(speed);
        EXPECT_TRUE(other.controller().lines().isEmpty());
        EXPECT_EQ(other.controller().value(1, "OH"), QByteArray("9"));

        // Typing into the box does not keep the other controller's digits: a key added to them,
        // or one taken off and put back, sends nothing of that speed.
        speed->setFocus();
        speed->end(false);
        QTest::keyClicks(speed, QStringLiteral("x"));
        PanelTestRig::leave(speed);
        speed->setFocus();
        speed->end(false);
        QTest::keyClick(speed, Qt::Key_Backspace);
        QTest::keyClicks(speed, QStringLiteral("0"));
        PanelTestRig::leave(speed);
        EXPECT_FALSE(other.controller().lines().contains("1OH 2.5")) << other.controller().lines().join(' ').toStdString();
        EXPECT_EQ(other.controller().value(1, "OH"), QByteArray("0"));
        other.controller().clearLog();

        // A speed typed now is the operator's, and sent.
        speed->setFocus();
        speed->selectAll();
        QTest::keyClicks(speed, QStringLiteral("4"));
        PanelTestRig::leave(speed);
        EXPECT_EQ(other.controller().lines(), QList<QByteArray>{"1OH 4"});
        EXPECT_EQ(rig.comm().knownValue(1, MotionParameterCache::Field::HomeHighSpeed), 4.0);

        // Start asks this controller for its search mode rather than send the one shown before.
        other.controller().clearLog();
        startButton(home)->click();
        const QList<QByteArray> lines = other.controller().lines();
        EXPECT_TRUE(lines.contains("1OM5")) << lines.join(' ').toStdString();
        EXPECT_FALSE(lines.contains("1OM3"));
    }
    rig.comm().KVLClose();
}

// A speed is read in the user's locale only: the other decimal mark is not dropped to make another
// number of it, and a box that holds no number is refused with a message.
TEST(HomePanel, ASpeedIsReadInTheUsersLocaleOrRefused)
{
    PanelTestRig rig;
    KVLHome home;
    home.setCommControl(&rig.comm());
    QLineEdit* speed = speedBox(home);
    for (const char* name : {"de_DE", "en_US"}) {
        LocaleScope scope{QLocale(QString::fromLatin1(name))};
        const QString mark = QLocale().decimalPoint();
        const QString other = mark == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
        for (const QString& typed : {QStringLiteral("952") + mark + "75", QStringLiteral("952") + other + "75", QString()}) {
            rig.clearLines();
            rig.boxes().clear();
            speed->setFocus();
            speed->selectAll();
            QTest::keyClick(speed, Qt::Key_Backspace);
            QTest::keyClicks(speed, typed);
            PanelTestRig::pressEnter(speed);
            PanelTestRig::leave(speed);
            if (typed.contains(mark)) {
                EXPECT_EQ(rig.lines(), (QStringList{"1OH 952.75\r", "1OH 952.75\r"})) << name;
                continue;
            }
            EXPECT_TRUE(rig.lines().isEmpty()) << name << ": " << rig.lines().join(' ').toStdString();
            ASSERT_EQ(rig.boxes().count(), 1) << name << " " << typed.toStdString();
            EXPECT_EQ(rig.boxes().last().prompt, QStringLiteral("\"%1\" is not a number.").arg(typed));
            EXPECT_EQ(speed->text(), typed);
        }
    }
}

TEST(HomePanel, StartReleasesTheLockWhenItBeginsNoSearch)
{
    PanelTestRig rig(BUS_TYPE_PCI);
    KVLHome home;
    home.setCommControl(&rig.comm());

    // Closed link: the reset is offered, answered No, and the lock is released.
    rig.comm().KVLClose();
    rig.boxes().setAnswer(7);
    rig.clearLines();
    PanelTestRig::click(startButton(home));
    ASSERT_EQ(rig.boxes().count(), 1);
    EXPECT_EQ(rig.boxes().last().prompt, QStringLiteral("Do you want to reset the system?"));
    EXPECT_EQ(rig.formEvents, (QList<Lock>{{1, 0}, {4, 0}, {1, 1}, {4, 1}}));
    EXPECT_TRUE(rig.lines().isEmpty());

    // A failed command: reported once, lock released, no search to poll.
    rig.comm().setBusType(BUS_TYPE_PCI);
    rig.comm().KVLInit();
    rig.comm().KVLOpen();
    rig.boxes().clear();
    rig.formEvents.clear();
    // The operator chooses the mode on this link, so Start asks nothing first.
    QComboBox* mode = home.findChild<QComboBox*>(QStringLiteral("cboHomeMode"));
    mode->setCurrentIndex(2);
    emit mode->activated(2);
    rig.sim().failNext(-2);
    PanelTestRig::click(startButton(home));
    ASSERT_EQ(rig.boxes().count(), 1);
    EXPECT_TRUE(rig.boxes().last().prompt.startsWith(QStringLiteral("Error 1001 ")));
    EXPECT_EQ(rig.formEvents, (QList<Lock>{{1, 0}, {4, 0}, {1, 1}, {4, 1}}));
    rig.comm().setBusType(BUS_TYPE_PCI);
    rig.comm().KVLInit();
    rig.comm().KVLOpen();
    rig.clearLines();
    rig.tick(4);
    EXPECT_TRUE(rig.lines().isEmpty());
}

} // namespace

// Each axis answers with values of its own, so a value shown or sent for the wrong axis shows up.
TEST(HomePanel, AValueNotReadIsNeitherShownNorSent)
{
    PanelTestRig rig(BUS_TYPE_USB, 3);
    SimController& sim = rig.sim();
    sim.setValue(1, "OH", "1.5");
    sim.setValue(1, "OM", "4");
    sim.setValue(1, "SN", "2");
    sim.setValue(2, "OH", "2.5");
    sim.setValue(2, "OM", "5");
    sim.setValue(2, "SN", "3");
    sim.setReply("3QM?", "0\r\n");
    KVLHome home;
    home.setCommControl(&rig.comm());
    auto* mode = home.findChild<QComboBox*>(QStringLiteral("cboHomeMode"));
    auto* units = home.findChild<QLabel*>(QStringLiteral("lblUnits"));
    EXPECT_EQ(mode->currentIndex(), 4);
    option(home, 1)->setChecked(true);
    EXPECT_EQ(mode->currentIndex(), 5);
    EXPECT_EQ(speedBox(home)->text(), QStringLiteral("2.5000"));

    // Axis 1 chosen again while its speed and unit are lost: nothing of axis 2's stays, nothing
    // reads as 0, and the box sends nothing until a speed is typed.
    sim.setReply("1OH?", "");
    sim.setReply("1SN?", "");
    option(home, 0)->setChecked(true);
    EXPECT_EQ(speedBox(home)->text(), QString());
    EXPECT_EQ(units->text(), QStringLiteral("units / sec"));
    EXPECT_EQ(mode->currentIndex(), 4);
    rig.clearLines();
    PanelTestRig::pressEnter(speedBox(home));
    PanelTestRig::leave(speedBox(home));
    EXPECT_TRUE(rig.lines().isEmpty());
    EXPECT_EQ(speedBox(home)->text(), QString());
    QTest::keyClicks(speedBox(home), QStringLiteral("3"));
    PanelTestRig::leave(speedBox(home));
    EXPECT_EQ(rig.lines(), QStringList{"1OH 3\r"});

    // Axis 2, then axis 1 again with its mode lost: the box shows no mode, not axis 2's.
    sim.clearReplies();
    sim.setReply("3QM?", "0\r\n");
    option(home, 1)->setChecked(true);
    sim.setReply("1OM?", "");
    option(home, 0)->setChecked(true);
    EXPECT_EQ(mode->currentIndex(), -1);
    EXPECT_EQ(speedBox(home)->text(), QStringLiteral("3.0000"));
    EXPECT_EQ(units->text(), QStringLiteral("mm / sec"));

    // Start reads the mode again; still lost, it sends nothing and says so.
    rig.clearLines();
    PanelTestRig::click(startButton(home));
    EXPECT_EQ(rig.lines().filter(QStringLiteral("1O")), QStringList{"1OM?\r"});
    EXPECT_EQ(rig.count(QStringLiteral("1MO\r")), 0);
    ASSERT_EQ(rig.boxes().count(), 1);
    EXPECT_TRUE(rig.boxes().last().prompt.startsWith(QStringLiteral("The search mode of Axis 1 could not be read")));
    rig.tick(2);
    EXPECT_EQ(rig.count(QStringLiteral("1MD?\r")), 0) << "no search to poll";

    // Answered this time: the search runs in axis 1's own mode.
    sim.clearReplies();
    sim.setReply("3QM?", "0\r\n");
    rig.clearLines();
    PanelTestRig::click(startButton(home));
    // (The link puts the line back in step after the lost reply.)
    EXPECT_EQ(rig.lines(), (QStringList{"VE?\r\n", "1OM?\r", "1OM4\r", "1MO\r", "1OR4\r"}));
    EXPECT_EQ(mode->currentIndex(), 4);
    // A lost motion-done poll ends no search: a second Start is still refused.
    sim.setReply("1MD?", "");
    rig.tick(2);
    rig.clearLines();
    PanelTestRig::click(startButton(home));
    EXPECT_TRUE(rig.lines().filter(QStringLiteral("1O")).isEmpty());
    sim.clearReplies();
    rig.tick(2);

    // A probe that went unanswered disables nothing: axis 2 keeps its option, axis 3 (no motor)
    // stays disabled.
    sim.setReply("2QM?", "");
    sim.setReply("3QM?", "");
    home.setCommControl(&rig.comm());
    EXPECT_TRUE(option(home, 0)->isEnabled());
    EXPECT_TRUE(option(home, 1)->isEnabled());
    EXPECT_FALSE(option(home, 2)->isEnabled());
}
