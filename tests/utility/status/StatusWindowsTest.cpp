/*
 * Drives the hardware status, analog input, About and test windows of the shell against the
 * controller simulator and checks what each window sent and what it shows. The StatusOnPci fixture
 * runs on the simulated PCI board with the link's own tick off, so `ticks` stands in for the
 * periodic timer and every poll happens at a known point. `sent` reads the simulator's log minus
 * the error panel's polls. `leds` and `lit` read LED state off each LED widget's inner label,
 * found by its LEDHL1_/LEDHL2_ name. The last test builds its own rig on the serial link instead
 * of the fixture.
 */
#include "tests/support/PciShellTest.h"
#include "tests/support/ShellRig.h"
#include "tests/support/StatusWindowsInstalled.h"

#include "library/link/BusType.h"
#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "platform/drivers/PciDriver.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"
#include "sim/SimController.h"
#include "sim/SimDevice.h"
#include "utility/shell/CommandDispatcher.h"
#include "utility/shell/Form.h"
#include "utility/shell/ProgramState.h"
#include "utility/shell/frmErrors.h"
#include "utility/shell/frmMain.h"
#include "utility/status/frmADC.h"
#include "utility/status/frmAbout.h"
#include "utility/status/frmHardwareStatus.h"
#include "utility/status/frmTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using platform::Clock;

namespace {

// The main window on the simulated PCI board, the link's tick off, the logs empty.
class StatusOnPci : public PciShellTest {
protected:
    // What reached the controller, without the error panel's own polls.
    QList<QByteArray> sent(bool raw = false)
    {
        // `raw` picks the bytes as they crossed the link, with their padding and CR, over the
        // parsed lines. Any line beginning "TB" is dropped, whoever sent it.
        QList<QByteArray> result;
        for (const QByteArray& line : raw ? sim().rawLines() : sim().lines()) {
            if (!line.startsWith("TB"))
                result << line;
        }
        return result;
    }
    // Counts exact matches in the parsed, filtered log; after one refresh, count("PH") is 1.
    int count(const QByteArray& line) { return int(sent().count(line)); }
    // Each emit runs the connected slots before returning, so a window that reads on every tenth
    // tick has sent its query by the end of ticks(10).
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            emit rig.comm()->Timer();
    }

    frmHardwareStatus* openStatus()
    {
        rig.main()->MenuDispatch(QStringLiteral("mnuStatusHardware"));
        // dynamic_cast yields null when no such form is loaded, which is why callers assert on the
        // result before using it.
        return dynamic_cast<frmHardwareStatus*>(Form::loadedForm(QStringLiteral("frmHardwareStatus")));
    }

};

// "H" or "L" for every LED of the window, by object name.
QMap<QString, QString> leds(const Form* form)
{
    QMap<QString, QString> states;
    // The pattern is anchored, so only names of the form LEDHL1_n or LEDHL2_n match. A matching
    // child without a "Label1" label is left out of the map.
    for (QObject* child : form->findChildren<QObject*>(QRegularExpression(QStringLiteral("^LEDHL[12]_\\d+$")))) {
        if (auto* label = child->findChild<QLabel*>(QStringLiteral("Label1")))
            states.insert(child->objectName(), label->text());
    }
    return states;
}

// The LEDs that are on.
QStringList lit(const Form* form)
{
    QStringList on;
    const auto states = leds(form);
    // QMap iterates in string order, so "LEDHL1_10" comes before "LEDHL1_2". Expected lists in the
    // tests are written in that order.
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (it.value() == QLatin1String("H"))
            on << it.key();
    }
    return on;
}

TEST_F(StatusOnPci, StatusWordsLightTheirLedsByBit)
{
    KvlXGlobal::gModel = QStringLiteral("KVL7100");
    // 0x80000001 sets bits 0 and 31 of word 1, and 0x0101 sets bits 0 and 8 of word 2: the four
    // LEDs expected below.
    sim().setHardwareStatus(0x80000001u, 0x0101u);
    frmHardwareStatus* status = openStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->windowTitle(), QStringLiteral("KVL7100 Hardware Status"));
    EXPECT_EQ(sent(), QList<QByteArray>{"PH"});
    // Word 1 has LEDs for bits 0-5, 8-13, 16-21, 27, 28 and 31; word 2 for 0-5 and 8-13.
    EXPECT_EQ(leds(status).size(), 3 * 6 + 3 + 2 * 6);
    EXPECT_EQ(lit(status), (QStringList{"LEDHL1_0", "LEDHL1_31", "LEDHL2_0", "LEDHL2_8"}));
    EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("Label14"))->text(), QStringLiteral("100-pin E-Stop"));
    EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("Label16"))->text(), QStringLiteral("Aux I/O E-Stop"));
    EXPECT_FALSE(status->findChild<QLabel*>(QStringLiteral("Label17"))->isHidden());
    EXPECT_FALSE(status->findChild<QWidget*>(QStringLiteral("LEDHL1_31"))->isHidden());

    // Every tenth tick reads again. Bits without an LED change nothing; a four-digit word is
    // unsigned, so 8000H is bit 15 alone and no amplifier fault.
    sim().clearLog();
    // Word 1 is 0x18008C0: bits 6, 7 and 15 have no LED, and bits 27 and 28 do. Word 2 is 0xA0C0:
    // of bits 6, 7, 13 and 15 only bit 13 has one, giving LEDHL1_27, LEDHL1_28 and LEDHL2_13.
    sim().setHardwareStatus(0x8000u | 0xC0u | 0x3u << 27, 0x80C0u | 0x2000u);
    // The read made on opening counts as the start, so nine ticks send nothing and the tenth sends
    // "PH".
    ticks(9);
    EXPECT_TRUE(sent().isEmpty());
    ticks(1);
    EXPECT_EQ(sent(), QList<QByteArray>{"PH"});
    EXPECT_EQ(lit(status), (QStringList{"LEDHL1_27", "LEDHL1_28", "LEDHL2_13"}));
    sim().setReply("PH", "8000H, 0H\r\n");
    ticks(10);
    EXPECT_TRUE(lit(status).isEmpty());
    // The whole word is kept even when none of its set bits has an LED.
    EXPECT_EQ(status->statusWord1(), 0x8000u);
}

TEST_F(StatusOnPci, RepliesOfAnotherFormLeaveTheLedsAsTheyWere)
{
    sim().setHardwareStatus(0x3u, 0x100u);
    frmHardwareStatus* status = openStatus();
    const QStringList before{"LEDHL1_0", "LEDHL1_1", "LEDHL2_8"};
    ASSERT_EQ(lit(status), before);
    // Each of these replies must leave the LEDs from the last good read. The streamed reply names
    // the failing case in the test output.
    for (const QByteArray& reply : QList<QByteArray>{
             "",                        // no answer at all
             "Error 7, bad command\r\n", // an error text
             "FFH 3H\r\n",               // no comma
             "FFH, 3H",                  // cut before its line end
             "FFH, \r\n",                // no second word
             "123456789H, 0H\r\n",       // more than 32 bits
             "No data\r\n"}) {
        sim().setReply("PH", reply);
        ticks(10);
        EXPECT_EQ(lit(status), before) << reply.constData();
    }
    // Line end CR alone is a line end.
    sim().setReply("PH", "1h, 0H\r");
    ticks(10);
    EXPECT_EQ(lit(status), before) << "a lower-case h is no word";
    // A well-formed reply after the bad ones is taken again: 0004H is bit 2 alone.
    sim().setReply("PH", "0004H, 0H\r");
    ticks(10);
    EXPECT_EQ(lit(status), QStringList{"LEDHL1_2"});
}

TEST_F(StatusOnPci, OtherModelsHaveNoInterlockAndTicksDoNotReenterARefresh)
{
    KvlXGlobal::gModel = QStringLiteral("KVL410");
    frmHardwareStatus* status = openStatus();
    EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("Label14"))->text(), QStringLiteral("E-Stop 1"));
    EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("Label16"))->text(), QStringLiteral("E-Stop 2"));
    EXPECT_TRUE(status->findChild<QLabel*>(QStringLiteral("Label17"))->isHidden());
    EXPECT_TRUE(status->findChild<QWidget*>(QStringLiteral("LEDHL1_31"))->isHidden());

    // Ticks that arrive while the status query is on its way start no second one.
    sim().clearLog();
    // `inside` keeps the nested ticks from re-entering this handler. The twenty ticks are emitted
    // while the "PH" query is still in flight, and two of them are tenth ticks, yet the count
    // stays 1.
    bool inside = false;
    QObject::connect(&sim(), &SimController::lineReceived, &sim(), [&](const QByteArray& line) {
        if (line != "PH" || inside)
            return;
        inside = true;
        ticks(20);
        inside = false;
    });
    ticks(10);
    EXPECT_EQ(count("PH"), 1);
}

TEST_F(StatusOnPci, DisplayWindowsReadNothingWhileHiddenOrMinimisedAndReadAtOnceWhenBack)
{
    frmHardwareStatus* status = openStatus();
    // With analog channels reported, frmADC is enabled and polls on each tick.
    rig.main()->mobjGuiState()->setMaxAnalogChannels(8);
    auto* adc = dynamic_cast<frmADC*>(CommandDispatcher::window(QStringLiteral("frmADC")));
    adc->Show();
    sim().clearLog();

    status->Hide();
    adc->frame()->showMinimized();
    // The hide and minimise are processed before the ticks, so the windows already know they are
    // out of sight.
    Clock::pumpOnce();
    ticks(30);
    EXPECT_TRUE(sent().isEmpty());

    status->Show();
    Clock::pumpOnce();
    // Showing the window again reads at once, without waiting for a tenth tick.
    EXPECT_EQ(sent(), QList<QByteArray>{"PH"});
    sim().clearLog();
    adc->frame()->showNormal();
    Clock::pumpOnce();
    // Restoring the ADC window sends one query per channel at once.
    EXPECT_EQ(sent().size(), frmADC::Channels);

    // The main window minimised hides them both.
    sim().clearLog();
    rig.main()->showMinimized();
    Clock::pumpOnce();
    ticks(10);
    EXPECT_TRUE(sent().isEmpty());
    rig.main()->showNormal();
}

TEST_F(StatusOnPci, AnalogInputsReadEightChannelsEveryTickWhenTheControllerHasThem)
{
    // No analog channels: the window is disabled and sends nothing.
    auto* adc = dynamic_cast<frmADC*>(CommandDispatcher::window(QStringLiteral("frmADC")));
    adc->Show();
    EXPECT_EQ(adc->windowTitle(), QStringLiteral("ADC Readings"));
    EXPECT_FALSE(adc->isEnabled());
    ticks(3);
    EXPECT_TRUE(sent().isEmpty());
    Form::Unload(adc);

    rig.main()->mobjGuiState()->setMaxAnalogChannels(2);
    // Channel 3 is set although only two channels are reported, because the window reads all eight
    // regardless.
    sim().setValue(3, "RA", "1.250");
    adc = dynamic_cast<frmADC*>(CommandDispatcher::window(QStringLiteral("frmADC")));
    adc->Show();
    EXPECT_TRUE(adc->isEnabled());
    ticks(1);
    // Raw queries are padded with a leading space and end in CR, e.g. " 3RA\r".
    EXPECT_EQ(sent(true),
              (QList<QByteArray>{" 0RA\r", " 1RA\r", " 2RA\r", " 3RA\r", " 4RA\r", " 5RA\r", " 6RA\r", " 7RA\r"}));
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_3"))->text(), QStringLiteral("1.250"));
    // A channel the simulator was given no value for answers 0.000.
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_0"))->text(), QStringLiteral("0.000"));
    // Channel labels count from one, so row 7 shows 8.
    EXPECT_EQ(adc->findChild<QLabel*>(QStringLiteral("lblNum_7"))->text(), QStringLiteral("8"));

    sim().clearLog();
    Form::Unload(adc);
    ticks(2);
    // Once unloaded, the window takes no part in the tick.
    EXPECT_TRUE(sent().isEmpty());
}

// Readings lost (every other query answered at once) keep what the windows showed.
TEST_F(StatusOnPci, ReadingsThatDoNotComeLeaveWhatWasShown)
{
    rig.main()->mobjGuiState()->setMaxAnalogChannels(8);
    sim().setValue(2, "RA", "2.500");
    sim().setValue(3, "RA", "1.250");
    // A reply that holds no number is no reading either.
    sim().setReply(" 4RA", "E?#\r\n");
    sim().setReply(" 5RA", "1.5V\r\n");
    auto* adc = dynamic_cast<frmADC*>(CommandDispatcher::window(QStringLiteral("frmADC")));
    adc->Show();
    ticks(1);
    ASSERT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_3"))->text(), QStringLiteral("1.250"));
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_4"))->text(), QString());
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_5"))->text(), QString());
    sim().clearReplies();
    // The "No data" reply and the empty reply must keep 2.500 and 1.250 from the first tick.
    // Channel 1 shows that the same tick still updates the others.
    sim().setReply(" 2RA", "No data\r\n");
    sim().setReply(" 3RA", "");
    sim().setValue(1, "RA", "0.750");
    ticks(1);
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_1"))->text(), QStringLiteral("0.750"));
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_2"))->text(), QStringLiteral("2.500"));
    EXPECT_EQ(adc->findChild<QLineEdit*>(QStringLiteral("txtVolts_3"))->text(), QStringLiteral("1.250"));
    Form::Unload(adc);
    sim().clearReplies();

    // The status window opened while its word is lost lights nothing from it, then shows the next.
    sim().setHardwareStatus(0x3u, 0x100u);
    // An empty "PH" on opening leaves the LEDs disabled, neither lit nor dark.
    sim().setReply("PH", "");
    frmHardwareStatus* status = openStatus();
    ASSERT_NE(status, nullptr);
    for (const char* name : {"LEDHL1_0", "LEDHL1_5", "LEDHL2_8"})
        EXPECT_FALSE(status->findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name << " shows a level never read";
    sim().clearReplies();
    ticks(10);
    EXPECT_EQ(lit(status), (QStringList{"LEDHL1_0", "LEDHL1_1", "LEDHL2_8"}));
    EXPECT_TRUE(status->findChild<QWidget*>(QStringLiteral("LEDHL1_5"))->isEnabled());
    // A lost word after a good one keeps the last LED pattern rather than clearing it.
    sim().setReply("PH", "");
    ticks(10);
    EXPECT_EQ(lit(status), (QStringList{"LEDHL1_0", "LEDHL1_1", "LEDHL2_8"})) << "not every LED off";
    Form::Unload(status);
    sim().clearReplies();

    // A version that is no version is not shown.
    sim().setReply("VE?", "No data\r\n");
    rig.main()->MenuDispatch(QStringLiteral("mnuHelpAboutKVL7100"));
    auto* about = dynamic_cast<frmAbout*>(Form::loadedForm(QStringLiteral("frmAbout")));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->lblFirmVersion()->text(), QString());
    Form::Unload(about);
}

TEST_F(StatusOnPci, AboutShowsTheProgramDriverAndFirmwareVersions)
{
    // The driver version is stored padded with blanks and is shown trimmed.
    platform::drivers::setPciVersion("kvl7100 driver", "  4.2.1 (2008)  ");
    rig.main()->MenuDispatch(QStringLiteral("mnuHelpAboutKVL7100"));
    auto* about = dynamic_cast<frmAbout*>(Form::loadedForm(QStringLiteral("frmAbout")));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Moxtrel"));
    EXPECT_EQ(about->lblKvlVersion()->text(), QStringLiteral("Moxtrel Version           Version 5.1  10/09/08"));
    EXPECT_EQ(about->lblDllVersion()->text(), QStringLiteral("4.2.1 (2008)"));
    EXPECT_FALSE(about->lblDllVersion()->isHidden());
    EXPECT_FALSE(about->lblDllTitle()->isHidden());
    // The simulator identifies as "KVL410 Version 2.0", and the label shows what follows
    // "Version".
    EXPECT_EQ(about->lblFirmVersion()->text(), QStringLiteral("2.0"));
    EXPECT_EQ(sent(), QList<QByteArray>{"VE?"});
    QTest::mouseClick(about->btnOK(), Qt::LeftButton);
    EXPECT_FALSE(about->isLoaded());

    // A controller whose reply has no "Version" (known to the link from its opening) is shown whole.
    sim().setModel("  KVL-X 7  ");
    // Reopening the link is what makes it learn the new identification. The padded text is then
    // shown whole but trimmed.
    ASSERT_EQ(rig.comm()->KVLInit(), 0);
    rig.main()->MenuDispatch(QStringLiteral("mnuHelpAboutKVL7100"));
    about = dynamic_cast<frmAbout*>(Form::loadedForm(QStringLiteral("frmAbout")));
    EXPECT_EQ(about->lblFirmVersion()->text(), QStringLiteral("KVL-X 7"));
    Form::Unload(about);

    // Demo mode from the File menu: nothing asked, both versions "N/A".
    sim().clearLog();
    // In demo mode the controller is not queried at all.
    KvlXGlobal::gDemoMode = true;
    rig.main()->MenuDispatch(QStringLiteral("mnuHelpAboutKVL7100"));
    about = dynamic_cast<frmAbout*>(Form::loadedForm(QStringLiteral("frmAbout")));
    EXPECT_EQ(about->lblFirmVersion()->text(), QStringLiteral("N/A"));
    EXPECT_EQ(about->lblDllVersion()->text(), QStringLiteral("N/A"));
    EXPECT_TRUE(sent().isEmpty());
    Form::Unload(about);
    KvlXGlobal::gDemoMode = false;

    // No bus, but not that mode: no driver version, and the firmware version is empty.
    rig.comm()->setBusType(BUS_TYPE_NONE);
    rig.main()->MenuDispatch(QStringLiteral("mnuHelpAboutKVL7100"));
    about = dynamic_cast<frmAbout*>(Form::loadedForm(QStringLiteral("frmAbout")));
    EXPECT_TRUE(about->lblDllVersion()->isHidden());
    EXPECT_TRUE(about->lblFirmVersion()->text().isEmpty());
}

TEST_F(StatusOnPci, TestWindowPutsItsMessageOnTheErrorPanel)
{
    auto* test = dynamic_cast<frmTest*>(CommandDispatcher::window(QStringLiteral("frmTest")));
    test->Show();
    EXPECT_EQ(test->windowTitle(), QStringLiteral("Test Form"));
    EXPECT_EQ(test->cmdError()->text(), QStringLiteral("Send an error"));
    QTest::mouseClick(test->cmdError(), Qt::LeftButton);
    // Clicking the button sets the label to "0" and opens the error panel with the message.
    EXPECT_EQ(test->lblError()->text(), QStringLiteral("0"));
    Form* errors = Form::loadedForm(QStringLiteral("frmErrors"));
    ASSERT_NE(errors, nullptr);
    EXPECT_TRUE(errors->Visible());
}

TEST(StatusOnSerial, AboutOnTheSerialLinkHasNoDriverVersion)
{
    // Kept alive for the whole test so the status windows can be opened from the serial rig.
    StatusWindowsInstalled windows;
    ShellRig rig;
    rig.useSerialLink();
    // Every message box during start-up is answered No.
    rig.answer = [](const ShellRig::Box&) { return int(platform::vbNo); };
    rig.start();
    // The timer is stopped so no poll mixes into the About window's exchange.
    rig.comm()->setTimerEnabled(false);
    rig.main()->MenuDispatch(QStringLiteral("mnuHelpAboutKVL7100"));
    auto* about = dynamic_cast<frmAbout*>(Form::loadedForm(QStringLiteral("frmAbout")));
    ASSERT_NE(about, nullptr);
    // There is no driver on the serial link, so both driver labels are hidden while the firmware
    // version is still read.
    EXPECT_TRUE(about->lblDllTitle()->isHidden());
    EXPECT_TRUE(about->lblDllVersion()->isHidden());
    EXPECT_EQ(about->lblFirmVersion()->text(), QStringLiteral("2.0"));
}

} // namespace
