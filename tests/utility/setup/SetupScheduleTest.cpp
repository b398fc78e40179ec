// A seeded schedule of what an operator does with the set-up windows and the tuning, jog and home
// panels (open, type, pass through a box, choose an option, Apply, OK, Cancel, close, change axis)
// with several windows open on the same fields, while the link is opened again on another
// controller, falls to demo mode and loses answers. Two rules hold whatever happens:
//  - no setting of the controller ever takes a value that this controller did not hold during the
//    link's session or that the operator did not type or choose;
//  - what a window shows is what it writes: every line an Apply or OK sends carries the value the
//    window showed for it at the click (a box's number, an option's bit, the lamps of a port), and
//    that value is the operator's own edit in that window or what the controller held at that
//    moment; a Cancel sends nothing and changes nothing another window shows.
// The findings met so far go in as scripted scenarios run under the same rules.

#include "tests/utility/setup/SetupDesk.h"

#include "library/link/BusType.h"
#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "library/link/NumberText.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"
#include "tests/utility/setup/SetupInput.h"
#include "library/panels/BitOnOff.h"
#include "utility/setup/frmSetupUnits.h"
#include "utility/shell/Form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int Axes = 2;

struct Window {
    const char* name;
    const char* menuKey;
    const char* apply;
    const char* ok;
    const char* cancel;
    std::vector<const char*> boxes;
};
const Window kWindows[] = {
    {"frmSetupTabs", "mnuSetupFaults", "btnApplyConfig", "btnTabsOK", "cmdCancel", {}},
    {"frmSetupUnits", "mnuSetupMotionResolution", "btnResApply", "btnResOk", "btnResCancel",
     {"txtDefineResolution", "txtStepRes", "txtMicroStep"}},
    {"frmErrComp", "mnuSetupMotionErrorCompensation", "cmdApply", "cmdOK", "cmdCancel", {"txtBacklash", "txtLinear"}},
    {"frmSetupAxorn", "mnuSetupAxorn", "btnAxornApply", "btnAxornOK", "btnAxornCancel",
     {"txtMotCur", "txtVolts", "txtTachGain", "txtGearFactor"}},
    {"frmSetupHardware", "mnuSetupHardware", "btnHardwareApply", "btnHardwareOK", "btnHardwareCancel",
     {"txtSoftLimitUnits_0", "txtSoftLimitUnits_1", "txtDACOffset_0", "txtDACOffset_1"}},
    {"frmInterpolation", "mnuSetupMotionInterpolation", nullptr, nullptr, "cmdUngroupAxes", {}},
    {"frmMasterSlave", "mnuSetupMotionMasterSlaving", "cmdAssign", nullptr, "cmdUnassign", {"txtGearRatio"}},
    // The trajectory and servo tuning panel in its window.
    {"frmTrajectory", "mnuSetupMotionTrajectory", "cmdButton_3", "cmdButton_1", "cmdButton_2",
     {"txtPID_0", "txtPID_1", "txtPID_2", "txtTrajParams_0", "txtTrajParams_1", "txtTrajParams_2", "txtFollowingErr"}},
    // The home panel in its window: its speed goes out when the box is left.
    {"frmHome", "mnuMotionHome", nullptr, nullptr, nullptr, {"txtSpeed"}},
    // The jog panel in its window: it reads the speed when it opens.
    {"frmJog", "mnuMotionJog", nullptr, nullptr, nullptr, {}},
};

// The windows whose Cancel gives up edits. The master/slave window's and the interpolation
// window's send the table as read back to the controller, as designed: only the first rule
// holds for them.
bool cancelGivesUp(const char* window)
{
    return QByteArray(window) != "frmMasterSlave" && QByteArray(window) != "frmInterpolation";
}

// A number box and the setting it shows: on the axis whose option of row is chosen (row_N), or
// on a fixed axis.
struct ShownBox {
    const char* window;
    const char* box;
    const char* mnemonic;
    const char* row;
    int axis;
};
const ShownBox kShownBoxes[] = {
    {"frmSetupHardware", "txtSoftLimitUnits_0", "SR", "optLimitAxis", 0},
    {"frmSetupHardware", "txtSoftLimitUnits_1", "SL", "optLimitAxis", 0},
    {"frmSetupHardware", "txtDACOffset_0", "DO", nullptr, 1},
    {"frmSetupHardware", "txtDACOffset_1", "DO", nullptr, 2},
    {"frmSetupUnits", "txtDefineResolution", "SU", "optUnitSelectAxis", 0},
    {"frmSetupUnits", "txtStepRes", "FR", "optUnitSelectAxis", 0},
    {"frmSetupUnits", "txtMicroStep", "QS", "optUnitSelectAxis", 0},
    {"frmErrComp", "txtBacklash", "BA", "optSelAxis", 0},
    {"frmErrComp", "txtLinear", "CO", "optSelAxis", 0},
    {"frmSetupAxorn", "txtMotCur", "QI", "optSetAxornAxis", 0},
    {"frmSetupAxorn", "txtVolts", "QV", "optSetAxornAxis", 0},
    {"frmSetupAxorn", "txtTachGain", "QT", "optSetAxornAxis", 0},
    {"frmSetupAxorn", "txtGearFactor", "QG", "optSetAxornAxis", 0},
    {"frmMasterSlave", "txtGearRatio", "GR", "optSlvAxis", 0},
    {"frmTrajectory", "txtPID_0", "KP", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtPID_1", "KD", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtPID_2", "KI", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtPID_3", "KS", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtFeedForward_0", "VF", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtFeedForward_1", "AF", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtFollowingErr", "FE", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtTrajParams_0", "VU", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtTrajParams_1", "VA", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtTrajParams_2", "AU", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtTrajParams_3", "AC", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtTrajParams_4", "AG", "optPIDSelectAxis", 0},
    {"frmTrajectory", "txtTrajParams_6", "JK", "optPIDSelectAxis", 0},
};

// An option pair that shows one bit of a word: option _0 shows it set when firstSets.
struct ShownBit {
    const char* window;
    const char* option;
    const char* mnemonic;
    quint32 bit;
    bool firstSets;
    const char* row;
};
const ShownBit kShownBits[] = {
    {"frmSetupHardware", "optPosTravelLimit", "ZH", 0x40, true, "optLimitAxis"},
    {"frmSetupHardware", "optHardLimitCheck", "ZH", 0x1, true, "optLimitAxis"},
    {"frmSetupHardware", "optSoftLimitCheck", "ZS", 0x1, true, "optLimitAxis"},
    {"frmSetupHardware", "optAmpInput1", "ZA", 0x20, true, "optAmpSelectAxis1"},
    {"frmSetupHardware", "optAmpEnableOutput", "ZA", 0x400, true, "optAmpSelectAxis1"},
    {"frmSetupHardware", "optServoDacOutput1", "ZA", 0x200, true, "optAmpSelectAxis1"},
    {"frmSetupHardware", "optPolarity", "ZB", 0x20, false, "optAxFeedback"},
    {"frmSetupHardware", "optFeedback", "ZB", 0x100, false, "optAxFeedback"},
};

// A line that sets a setting: its axis (0: the controller's), mnemonic and value.
struct SetLine {
    int axis = 0;
    QByteArray mnemonic;
    double value = 0;
};
std::optional<SetLine> setLine(const QByteArray& line)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d*)([A-Z]{2})\\s*(-?[0-9A-F.]+)$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    SetLine l;
    l.axis = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
    l.mnemonic = m.captured(2).toLatin1();
    bool ok = false;
    l.value = SimController::isHexMnemonic(l.mnemonic) ? double(m.captured(3).toUInt(&ok, 16)) : m.captured(3).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return l;
}

bool same(double a, double b)
{
    // Boxes show up to four decimals; every value here is a quarter or a whole word.
    return std::fabs(a - b) <= 0.0006 * std::max(1.0, std::fabs(b));
}

// The settings watched, per axis, and the controller-wide ones (axis 0).
const char* const kAxisSettings[] = {"SR", "SL", "DO", "BA", "CO", "QI", "QV", "QT", "QG", "ZF", "ZH", "ZS", "ZA",
                                     "ZB", "ZE", "QM", "SN", "QS", "FR", "SU", "TJ", "VA", "AC", "AG", "JK", "SS",
                                     "GR", "VU", "AU", "VB", "KP", "KI", "KD", "KS", "VF", "AF", "DB", "CL", "FE", "OH"};
const char* const kControllerSettings[] = {"AM", "ZZ", "BO", "SB"};

struct Setting {
    int axis;
    QByteArray mnemonic;
    bool operator<(const Setting& o) const { return axis != o.axis ? axis < o.axis : mnemonic < o.mnemonic; }
};

class Schedule {
public:
    explicit Schedule(unsigned seed) : m_random(seed)
    {
        for (int a = 1; a <= Axes; ++a) {
            for (const char* mn : kAxisSettings)
                m_settings.push_back({a, mn});
        }
        for (const char* mn : kControllerSettings)
            m_settings.push_back({0, mn});
        m_desk.rig.answer = [](const ShellRig::Box& box) {
            return (box.style & platform::vbYesNo) == platform::vbYesNo ? int(platform::vbYes) : int(platform::vbOK);
        };
        CGuiState* gui = m_desk.comm()->GetGuiStateObject();
        gui->setMaxDigitalChannels(24);
        gui->setMaxAnalogChannels(2);
        newController();
        m_desk.goDemo();
        m_desk.comm()->setBusType(BUS_TYPE_USB);
        startSession();
    }

    int steps = 0;
    int violations = 0;
    int ruleViolations = 0; // of the second rule
    int linesChecked = 0;   // lines of an Apply or OK held against what their window showed
    int cancelsChecked = 0;
    QStringList firstViolations;

    void step()
    {
        ++steps;
        const int what = pick(100);
        if (what < 22)
            open();
        else if (what < 38)
            type(true);
        else if (what < 44)
            type(false);
        else if (what < 56)
            press(&Window::apply);
        else if (what < 62)
            press(&Window::ok);
        else if (what < 70)
            press(&Window::cancel);
        else if (what < 76)
            closeOne();
        else if (what < 79)
            chooseAxis();
        else if (what < 84)
            choose();
        else if (what < 89)
            m_desk.sim().setDropEvery(pick(2) == 0 ? 0 : 3 + pick(6));
        else if (what < 94)
            m_desk.goDemo();
        else
            reopen();
        check();
    }

    // --- scripted steps, for the scenarios of the findings ---------------------------------
    // The controller holds text for a setting from now on.
    void set(int axis, const QByteArray& mnemonic, const QByteArray& text)
    {
        SimController& sim = m_desk.sim();
        if (SimController::isHexMnemonic(mnemonic))
            sim.setWord(axis, mnemonic, text.toUInt(nullptr, 16));
        else
            sim.setValue(axis, mnemonic, text);
        const Setting s{axis, mnemonic};
        m_held[s] = held(s);
        m_given[s].insert(m_held[s]);
    }
    void setCurrentAxis(short axis) { m_desk.comm()->GetGuiStateObject()->setCurrentAxis(axis); }
    static const Window& windowNamed(const char* name)
    {
        for (const Window& w : kWindows) {
            if (QByteArray(w.name) == name)
                return w;
        }
        ADD_FAILURE() << name;
        return kWindows[0];
    }
    void openNamed(const char* window)
    {
        ++steps;
        if (!m_desk.form(QLatin1String(window)))
            m_desk.dispatch(QLatin1String(windowNamed(window).menuKey));
        QCoreApplication::processEvents();
        check();
    }
    void typeNamed(const char* window, const char* box, double value)
    {
        ++steps;
        auto* edit = m_desk.child<QLineEdit>(QLatin1String(window), QLatin1String(box));
        EXPECT_TRUE(edit && edit->isEnabled()) << window << "." << box;
        if (edit)
            typeNumber(windowNamed(window), edit, value);
        check();
    }
    // Clicks an option, a tick or a lamp: the operator chooses a setting.
    void clickNamed(const char* window, const char* control)
    {
        ++steps;
        auto* widget = m_desk.child<QWidget>(QLatin1String(window), QLatin1String(control));
        EXPECT_TRUE(widget && widget->isEnabled()) << window << "." << control;
        m_chose = true;
        m_choseIn.insert(window);
        if (widget)
            click(widget, Unseen::Allowed);
        check();
    }
    void chooseItem(const char* window, const char* list, int index)
    {
        ++steps;
        auto* box = m_desk.child<QComboBox>(QLatin1String(window), QLatin1String(list));
        EXPECT_NE(box, nullptr) << window << "." << list;
        m_chose = true;
        m_choseIn.insert(window);
        if (box) {
            box->setCurrentIndex(index);
            emit box->activated(index);
        }
        check();
    }
    void pressNamed(const char* window, const char* button)
    {
        ++steps;
        pressButton(windowNamed(window), button);
        check();
    }
    void reopenNow()
    {
        ++steps;
        reopen();
        QCoreApplication::processEvents();
        check();
    }
    QStringList prompts() const { return m_desk.prompts(); }
    // Types keys after what a box holds, without selecting it first; returns the box's text.
    QString keyIntoEnd(const char* window, const char* box, const QString& keys)
    {
        ++steps;
        auto* edit = m_desk.child<QLineEdit>(QLatin1String(window), QLatin1String(box));
        EXPECT_NE(edit, nullptr) << window << "." << box;
        if (!edit)
            return QString();
        edit->setFocus();
        edit->end(false);
        QTest::keyClicks(edit, keys);
        check();
        return edit->text();
    }

    void closeAll()
    {
        for (const Window& w : kWindows) {
            if (Form* f = m_desk.form(QLatin1String(w.name)))
                Form::Unload(f);
        }
        check();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    const Window& anyWindow() { return kWindows[pick(int(std::size(kWindows)))]; }
    Form* openWindow(const Window** chosen)
    {
        const Window& w = anyWindow();
        *chosen = &w;
        return m_desk.form(QLatin1String(w.name));
    }

    // A number of a quarter's steps, never zero: every controller's values and every typed one
    // are told from the zeros nobody gave.
    QByteArray number() { return QByteArray::number((1 + pick(4000)) / 4.0); }

    // Another controller on the line: every setting takes a fresh value.
    void newController()
    {
        SimController& sim = m_desk.sim();
        for (const Setting& s : m_settings) {
            const QByteArray& mn = s.mnemonic;
            if (mn == "QM")
                sim.setValue(s.axis, mn, QByteArray::number(pick(3)));
            else if (mn == "SN")
                sim.setValue(s.axis, mn, QByteArray::number(pick(12)));
            else if (mn == "QS" || mn == "DB" || mn == "CL") // whole numbers on a controller
                sim.setValue(s.axis, mn, QByteArray::number(1 + pick(256)));
            else if (mn == "TJ")
                sim.setValue(s.axis, mn, QByteArray::number(1 + pick(3)));
            else if (mn == "SS")
                sim.setValue(s.axis, mn, QByteArray::number(pick(2) == 0 ? s.axis : 1 + pick(Axes)));
            else if (mn == "AM")
                sim.setValue(s.axis, mn, QByteArray::number(pick(10)));
            else if (mn == "BO")
                sim.setWord(s.axis, mn, quint32(pick(8)));
            else if (SimController::isHexMnemonic(mn))
                sim.setWord(s.axis, mn, quint32(1 + pick(0xFFFF)));
            else
                sim.setValue(s.axis, mn, number());
        }
    }

    double held(const Setting& s)
    {
        SimController& sim = m_desk.sim();
        if (s.mnemonic == "SB") {
            // The bits of an input port are the world's, not a setting.
            const quint32 outputs = sim.word(0, "BO");
            quint32 bits = 0;
            for (int p = 0; p < 3; ++p) {
                if (outputs & (1u << p))
                    bits |= sim.word(0, "SB") & (0xFFu << (8 * p));
            }
            return double(bits);
        }
        if (SimController::isHexMnemonic(s.mnemonic))
            return double(sim.word(s.axis, s.mnemonic));
        return sim.value(s.axis, s.mnemonic).toDouble();
    }

    // A session starts: what the controller holds now is what it can say on it.
    void startSession()
    {
        for (const auto& [setting, values] : m_given)
            m_earlier[setting].insert(values.begin(), values.end());
        m_given.clear();
        for (const Setting& s : m_settings) {
            m_held[s] = held(s);
            m_given[s].insert(m_held[s]);
        }
    }

    void reopen()
    {
        m_desk.goDemo();
        newController();
        m_desk.comm()->setBusType(BUS_TYPE_USB);
        startSession();
    }

    void open()
    {
        const Window& w = anyWindow();
        if (!m_desk.form(QLatin1String(w.name)))
            m_desk.dispatch(QLatin1String(w.menuKey));
    }

    // Types a new number into a box and leaves it, or only passes through it (Tab in and out).
    void type(bool newNumber)
    {
        const Window* w = nullptr;
        Form* f = openWindow(&w);
        if (!f || w->boxes.empty())
            return;
        auto* box = f->findChild<QLineEdit*>(QLatin1String(w->boxes[size_t(pick(int(w->boxes.size())))]));
        if (!box || !box->isEnabled())
            return;
        m_action = QLatin1String(w->name) + QLatin1Char('.') + box->objectName();
        if (!newNumber) {
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QCoreApplication::sendEvent(box, &in);
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(box, &out);
            return;
        }
        typeNumber(*w, box, number().toDouble());
    }

    // Types value into box of window w as the operator does, in the user's locale.
    void typeNumber(const Window& w, QLineEdit* box, double value)
    {
        // A box of whole numbers takes the typed number rounded.
        m_typed.insert(value);
        m_typed.insert(std::nearbyint(value));
        m_typedIn[w.name].insert(value);
        m_typedIn[w.name].insert(std::nearbyint(value));
        typeAndLeave(box, NumberText::localeDouble(value));
    }

    void press(const char* Window::*button)
    {
        const Window* w = nullptr;
        Form* f = openWindow(&w);
        if (!f || !(w->*button))
            return;
        pressButton(*w, w->*button);
    }

    // Presses a button of window w, and checks what a window shows against what it writes.
    void pressButton(const Window& w, const char* name)
    {
        Form* f = m_desk.form(QLatin1String(w.name));
        auto* b = f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
        if (!b || !b->isEnabled())
            return;
        m_action = QLatin1String(w.name) + QLatin1Char('.') + QLatin1String(name);
        const QByteArray button(name);
        const bool writes = (w.apply && button == w.apply) || (w.ok && button == w.ok);
        const bool cancels = w.cancel && button == w.cancel && cancelGivesUp(w.name);
        QCoreApplication::processEvents();
        const Shown before = shown(f, w.name);
        std::map<Setting, double> heldBefore;
        for (const Setting& s : m_settings)
            heldBefore[s] = held(s);
        std::map<QString, QStringList> othersBefore;
        if (cancels)
            othersBefore = otherWindows(w.name);
        m_desk.clearLines();
        click(b, Unseen::Allowed);
        QCoreApplication::processEvents();
        const QList<QByteArray> lines = m_desk.sim().lines();
        if (writes)
            checkWrites(w, before, heldBefore, lines);
        if (cancels) {
            ++cancelsChecked;
            for (const QByteArray& line : lines) {
                if (!line.endsWith('?'))
                    ruleViolation(QStringLiteral("Cancel sent \"%1\"").arg(QString::fromLatin1(line)));
            }
            for (const auto& [window, state] : otherWindows(w.name)) {
                const auto it = othersBefore.find(window);
                if (it != othersBefore.end() && it->second != state)
                    ruleViolation(QStringLiteral("Cancel changed what %1 shows").arg(window));
            }
        }
    }

    // What a window shows at a click: per (axis, mnemonic) the number of a box (none: empty),
    // the bits its options show set and clear, the units list, and the port lamps.
    struct Shown {
        std::map<Setting, std::optional<double>> numbers;
        std::map<Setting, std::pair<quint32, quint32>> bits; // set, clear
        std::optional<int> unitsCode;
        int unitsAxis = 0;
        bool ports = false;
        std::array<bool, 3> output{};
        std::array<int, 3> lamps{};
    };
    static int rowAxis(Form* f, const char* row)
    {
        for (int i = 0; i < 8; ++i) {
            auto* o = f->findChild<QRadioButton*>(QStringLiteral("%1_%2").arg(QLatin1String(row)).arg(i));
            if (o && o->isChecked())
                return i + 1;
        }
        return 0;
    }
    Shown shown(Form* f, const char* window)
    {
        Shown result;
        for (const ShownBox& b : kShownBoxes) {
            if (QByteArray(b.window) != window)
                continue;
            auto* box = f->findChild<QLineEdit*>(QLatin1String(b.box));
            const int axis = b.row ? rowAxis(f, b.row) : b.axis;
            if (!box || axis < 1 || axis > Axes)
                continue;
            bool ok = false;
            const double v = QLocale().toDouble(box->text().trimmed(), &ok);
            result.numbers[{axis, b.mnemonic}] = ok ? std::optional<double>(v) : std::nullopt;
        }
        for (const ShownBit& b : kShownBits) {
            if (QByteArray(b.window) != window)
                continue;
            const int axis = rowAxis(f, b.row);
            auto* first = f->findChild<QRadioButton*>(QStringLiteral("%1_0").arg(QLatin1String(b.option)));
            auto* second = f->findChild<QRadioButton*>(QStringLiteral("%1_1").arg(QLatin1String(b.option)));
            if (!first || !second || axis < 1 || axis > Axes || (!first->isChecked() && !second->isChecked()))
                continue;
            auto& [set, clear] = result.bits[{axis, b.mnemonic}];
            (first->isChecked() == b.firstSets ? set : clear) |= b.bit;
        }
        if (QByteArray(window) == "frmSetupUnits") {
            auto* list = f->findChild<QComboBox*>(QStringLiteral("cboSelectUnits"));
            result.unitsAxis = rowAxis(f, "optUnitSelectAxis");
            if (list && list->currentIndex() >= 0)
                result.unitsCode = frmSetupUnits::codeOfPosition(list->currentIndex());
        }
        if (QByteArray(window) == "frmSetupHardware") {
            result.ports = true;
            const char* names[3] = {"A", "B", "C"};
            for (int p = 0; p < 3; ++p) {
                auto* out = f->findChild<QRadioButton*>(QStringLiteral("optPort%1Direction_1").arg(QLatin1String(names[p])));
                result.output[size_t(p)] = out && out->isChecked();
                for (int k = 0; k < 8; ++k) {
                    auto* lamp = f->findChild<BitOnOff*>(QStringLiteral("Port%1Bits_%2").arg(QLatin1String(names[p])).arg(k));
                    if (lamp && lamp->Value())
                        result.lamps[size_t(p)] |= 1 << k;
                }
            }
        }
        return result;
    }

    // Every box text, option and tick of the other open windows, once events have run.
    std::map<QString, QStringList> otherWindows(const char* except)
    {
        QCoreApplication::processEvents();
        std::map<QString, QStringList> all;
        for (const Window& w : kWindows) {
            Form* f = m_desk.form(QLatin1String(w.name));
            if (!f || QByteArray(w.name) == except)
                continue;
            QStringList& state = all[QLatin1String(w.name)];
            for (QLineEdit* box : f->findChildren<QLineEdit*>())
                state << box->objectName() + QLatin1Char('=') + box->text();
            for (QAbstractButton* b : f->findChildren<QAbstractButton*>()) {
                if (b->isCheckable())
                    state << b->objectName() + QLatin1Char('=') + QString::number(int(b->isChecked()));
            }
            for (QComboBox* list : f->findChildren<QComboBox*>())
                state << list->objectName() + QLatin1Char('=') + QString::number(list->currentIndex());
        }
        return all;
    }

    void ruleViolation(const QString& what)
    {
        ++violations;
        ++ruleViolations;
        if (firstViolations.size() < 5)
            firstViolations << QStringLiteral("step %1 (%2): %3").arg(steps).arg(m_action, what);
    }

    // Each line of an Apply or OK carries what the window showed, and that is the operator's
    // own edit there or what the controller held at the click.
    void checkWrites(const Window& w, const Shown& before, const std::map<Setting, double>& heldBefore,
                     const QList<QByteArray>& lines)
    {
        const std::set<double>& typed = m_typedIn[w.name];
        std::set<Setting> written;
        // The tuning panel writes every value it knows: a number it shows that does not go out is
        // an edit dropped, or a value it does not hold shown as held.
        const bool writesAllShown = QByteArray(w.name) == "frmTrajectory";
        for (const QByteArray& text : lines) {
            const std::optional<SetLine> line = setLine(text);
            if (!line)
                continue;
            const bool controllerWide =
                std::find(std::begin(kControllerSettings), std::end(kControllerSettings), line->mnemonic)
                != std::end(kControllerSettings);
            const Setting s{controllerWide ? 0 : line->axis, line->mnemonic};
            const auto heldIt = heldBefore.find(s);
            if (heldIt == heldBefore.end())
                continue;
            ++linesChecked;
            const QString what = QStringLiteral("\"%1\"").arg(QString::fromLatin1(text));
            if (const auto box = before.numbers.find(s); box != before.numbers.end()) {
                if (!box->second)
                    ruleViolation(what + QStringLiteral(" for a box that showed nothing"));
                else if (!same(line->value, *box->second))
                    ruleViolation(what + QStringLiteral(" where the box showed %1").arg(*box->second));
            }
            if (const auto bits = before.bits.find(s); bits != before.bits.end()) {
                const quint32 word = quint32(line->value);
                if ((word & bits->second.first) != bits->second.first || (word & bits->second.second) != 0) {
                    ruleViolation(what + QStringLiteral(" against the options shown (set %1, clear %2)")
                                             .arg(bits->second.first, 0, 16)
                                             .arg(bits->second.second, 0, 16));
                }
            }
            if (const auto box = before.numbers.find(s); box != before.numbers.end())
                written.insert(s);
            if (s.mnemonic == "SN" && before.unitsCode && s.axis == before.unitsAxis && line->value != *before.unitsCode)
                ruleViolation(what + QStringLiteral(" where the list showed code %1").arg(*before.unitsCode));
            if (s.mnemonic == "SB" && before.ports) {
                // A lamp lit on an output port goes out set; one out on ports A and B goes out clear.
                const quint32 word = quint32(line->value);
                for (int p = 0; p < 3; ++p) {
                    if (!before.output[size_t(p)])
                        continue;
                    const quint32 port = (word >> (8 * p)) & 0xFF;
                    const quint32 lit = quint32(before.lamps[size_t(p)]);
                    if ((port & lit) != lit || (p < 2 && port != lit))
                        ruleViolation(what + QStringLiteral(" where port %1 showed %2").arg(p).arg(lit, 2, 16));
                }
            }
            // The value is the controller's at the click, or the operator's in this window.
            const double was = heldIt->second;
            const bool ownNumber = std::any_of(typed.begin(), typed.end(), [&](double t) { return same(line->value, t); });
            if (!same(line->value, was) && !ownNumber && !chosenIn(w.name, s, line->value, was) && s.mnemonic != "SB"
                && s.mnemonic != "BO")
                ruleViolation(what + QStringLiteral(" is neither the controller's %1 nor an edit in the window").arg(was));
        }
        if (writesAllShown && m_desk.comm()->BusType() != 0 && m_desk.comm()->IsOpen()) {
            for (const auto& [setting, number] : before.numbers) {
                if (number && !written.count(setting))
                    ruleViolation(QStringLiteral("axis %1 %2 shown as %3 and not written")
                                      .arg(setting.axis)
                                      .arg(QString::fromLatin1(setting.mnemonic))
                                      .arg(*number));
            }
        }
    }

    // Whether a choice in window can have made value from the controller's was.
    bool chosenIn(const char* window, const Setting& s, double value, double was)
    {
        if (!m_choseIn.count(window))
            return false;
        static const std::map<QByteArray, quint32> choiceBits = {
            {"ZF", 0x7}, {"ZE", 0x7}, {"ZA", 0x7E7}, {"ZB", 0x327}, {"ZH", 0x47}, {"ZS", 0x7}, {"ZZ", 0x101},
        };
        if (const auto bits = choiceBits.find(s.mnemonic); bits != choiceBits.end())
            return (quint32(value) & ~bits->second) == (quint32(was) & ~bits->second);
        static const std::set<QByteArray> chosenValues = {"QM", "SN", "TJ", "SS", "AM", "SU", "FR"};
        return chosenValues.count(s.mnemonic) != 0;
    }


    void closeOne()
    {
        const Window* w = nullptr;
        if (Form* f = openWindow(&w)) {
            m_action = QLatin1String(w->name) + QStringLiteral(" closed");
            Form::Unload(f);
        }
    }

    void chooseAxis()
    {
        const Window* w = nullptr;
        Form* f = openWindow(&w);
        if (!f)
            return;
        QList<QRadioButton*> options;
        for (QRadioButton* o : f->findChildren<QRadioButton*>()) {
            if (o->isEnabled() && o->objectName().contains(QLatin1String("Ax")))
                options << o;
        }
        if (!options.isEmpty())
            click(options.at(pick(int(options.size()))), Unseen::Allowed);
    }

    // Clicks an option or a tick box that is no axis choice, or picks a list item: the operator
    // chooses a setting.
    void choose()
    {
        const Window* w = nullptr;
        Form* f = openWindow(&w);
        if (!f)
            return;
        QList<QWidget*> controls;
        for (QAbstractButton* b : f->findChildren<QAbstractButton*>()) {
            const QString name = b->objectName();
            const bool choice = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
            if (choice && b->isEnabled()
                && (!name.contains(QLatin1String("Ax")) || name.startsWith(QLatin1String("chkSlveAxis"))))
                controls << b;
        }
        for (QComboBox* list : f->findChildren<QComboBox*>()) {
            if (list->isEnabled() && list->count() > 0)
                controls << list;
        }
        if (controls.isEmpty())
            return;
        QWidget* control = controls.at(pick(int(controls.size())));
        m_action = QLatin1String(w->name) + QLatin1Char('.') + control->objectName();
        m_chose = true;
        m_choseIn.insert(w->name);
        if (auto* list = qobject_cast<QComboBox*>(control)) {
            const int item = pick(list->count());
            list->setCurrentIndex(item);
            emit list->activated(item);
        } else {
            click(static_cast<QAbstractButton*>(control), Unseen::Allowed);
        }
    }

    // Whether a choice of the operator's can have made the value: a word whose bits differ from
    // one the controller gave only where a window offers a choice, or a value a list or an option
    // stands for.
    bool chosen(const Setting& s, double now)
    {
        if (!m_chose)
            return false;
        static const std::map<QByteArray, quint32> choiceBits = {
            {"ZF", 0x7},   {"ZE", 0x7},   {"ZA", 0x7E7}, {"ZB", 0x327},   {"ZH", 0x47},
            {"ZS", 0x7},   {"ZZ", 0x101}, {"BO", 0x7},   {"SB", 0xFFFFFF},
        };
        static const std::map<QByteArray, std::set<double>> choiceValues = {
            {"QM", {0, 1, 2}},       {"SN", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11}},
            {"TJ", {1, 2, 3, 4, 5, 6}}, {"SS", {1, 2}}, {"AM", {0, 1, 2, 3, 4, 5, 6, 7}},
            {"SU", {1}},             {"FR", {1}},
        };
        if (const auto bits = choiceBits.find(s.mnemonic); bits != choiceBits.end()) {
            const quint32 fixed = ~bits->second;
            for (double given : m_given[s]) {
                if ((quint32(given) & fixed) == (quint32(now) & fixed))
                    return true;
            }
            return false;
        }
        const auto values = choiceValues.find(s.mnemonic);
        return values != choiceValues.end() && values->second.count(now);
    }

    void check()
    {
        const QString action = m_action;
        m_action.clear();
        for (const Setting& s : m_settings) {
            const double now = held(s);
            double& before = m_held[s];
            if (now == before)
                continue;
            before = now;
            if (m_given[s].count(now) || m_typed.count(now) || chosen(s, now)) {
                m_given[s].insert(now);
                continue;
            }
            ++violations;
            if (firstViolations.size() < 5) {
                const QString from = m_earlier[s].count(now) ? QStringLiteral(", a value of an earlier session")
                                                              : QString();
                firstViolations << QStringLiteral("step %1 (%5): axis %2 %3 became %4%6")
                                       .arg(steps)
                                       .arg(s.axis)
                                       .arg(QString::fromLatin1(s.mnemonic))
                                       .arg(now)
                                       .arg(action, from);
            }
        }
    }

    std::mt19937 m_random;
    SetupDesk m_desk{Axes};
    std::vector<Setting> m_settings;
    std::map<Setting, double> m_held;
    std::map<Setting, std::set<double>> m_given;
    std::map<Setting, std::set<double>> m_earlier; // for the report: values of sessions past
    std::set<double> m_typed;
    // What the operator typed in each window, and the windows where they chose a setting.
    std::map<QByteArray, std::set<double>> m_typedIn;
    std::set<QByteArray> m_choseIn;
    bool m_chose = false; // the operator has chosen a setting by an option, a tick or a list
    QString m_action; // the click or close of the step, for the report
};

} // namespace

// The findings met so far, each a short script run under the schedule's rules before its random
// steps: every one broke a rule before the record kept edits apart from what the controller holds.
struct Scenario {
    const char* finding;
    std::function<void(Schedule&)> script;
};
const Scenario kScenarios[] = {
    {"an opening window replaces another's edit: the hardware window's travel limit",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.set(1, "SR", "12.5");
         s.setCurrentAxis(1);
         s.openNamed("frmSetupHardware");
         s.typeNamed("frmSetupHardware", "txtSoftLimitUnits_0", 50);
         s.openNamed("frmSetupTabs");
         s.pressNamed("frmSetupHardware", "btnHardwareApply");
     }},
    {"an opening window replaces another's edit: the tuning window's speed and the jog window",
     [](Schedule& s) {
         s.set(2, "QM", "1");
         s.set(2, "VA", ".5");
         s.setCurrentAxis(2);
         s.openNamed("frmTrajectory");
         s.typeNamed("frmTrajectory", "txtTrajParams_1", 7);
         s.openNamed("frmJog");
         s.pressNamed("frmTrajectory", "cmdButton_3");
     }},
    {"a Cancel puts back a field another window changed: the limit polarity",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.set(1, "ZH", "41");
         s.setCurrentAxis(1);
         s.openNamed("frmSetupHardware");
         s.clickNamed("frmSetupHardware", "optPosTravelLimit_1");
         s.openNamed("frmSetupTabs");
         s.pressNamed("frmSetupTabs", "cmdCancel");
         s.pressNamed("frmSetupHardware", "btnHardwareApply");
     }},
    {"a Cancel puts back a field the window does not edit: the units under the tuning window",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.set(1, "SN", "0");
         s.setCurrentAxis(1);
         s.openNamed("frmSetupUnits");
         s.chooseItem("frmSetupUnits", "cboSelectUnits", frmSetupUnits::positionOfCode(2));
         s.openNamed("frmTrajectory");
         s.pressNamed("frmTrajectory", "cmdButton_2");
         s.pressNamed("frmSetupUnits", "btnResApply");
     }},
    {"Apply then Cancel leaves the value before Apply as the controller's",
     [](Schedule& s) {
         s.set(2, "QM", "2");
         s.set(2, "ZB", "120");
         s.setCurrentAxis(2);
         s.openNamed("frmSetupUnits");
         s.openNamed("frmTrajectory");
         s.clickNamed("frmTrajectory", "chkCLStpEnable");
         s.pressNamed("frmTrajectory", "cmdButton_3");
         s.pressNamed("frmTrajectory", "cmdButton_2");
         s.pressNamed("frmSetupUnits", "btnResApply");
     }},
    {"the master/slave window's writes bypass the record",
     [](Schedule& s) {
         for (int a = 1; a <= Axes; ++a) {
             s.set(a, "QM", "1");
             s.set(a, "SS", QByteArray::number(a));
             s.set(a, "TJ", "1");
         }
         s.setCurrentAxis(2);
         s.openNamed("frmTrajectory");
         s.openNamed("frmMasterSlave");
         s.clickNamed("frmMasterSlave", "chkSlveAxis_1");
         s.clickNamed("frmMasterSlave", "optSlvAxis_1");
         s.clickNamed("frmMasterSlave", "optSlveMode_3");
         s.pressNamed("frmMasterSlave", "cmdAssign");
         s.typeNamed("frmTrajectory", "txtPID_0", 3);
         s.pressNamed("frmTrajectory", "cmdButton_3");
     }},
    {"a tuning edit typed before the link was opened again is dropped",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.setCurrentAxis(1);
         s.openNamed("frmTrajectory");
         s.typeNamed("frmTrajectory", "txtPID_0", 2);
         s.reopenNow();
         s.set(1, "QM", "1");
         s.pressNamed("frmTrajectory", "cmdButton_3");
     }},
    {"windows left open across an opening show the earlier session's values",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.set(1, "KD", "2");
         s.setCurrentAxis(1);
         s.openNamed("frmTrajectory");
         s.reopenNow();
         s.set(1, "QM", "1");
         s.set(1, "KD", "7");
         s.pressNamed("frmTrajectory", "cmdButton_3");
     }},
    {"the message after an opening gives the wrong reason",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.setCurrentAxis(1);
         s.openNamed("frmErrComp");
         s.reopenNow();
         s.pressNamed("frmErrComp", "cmdApply");
         const QStringList prompts = s.prompts();
         EXPECT_TRUE(!prompts.isEmpty() && prompts.last().contains(QLatin1String("read before the link was opened again"))
                     && !prompts.last().contains(QLatin1String("when this window opened")))
             << (prompts.isEmpty() ? std::string() : prompts.last().toStdString());
     }},
    {"a key typed into a jog speed of an earlier session keeps the old digits",
     [](Schedule& s) {
         s.set(1, "QM", "1");
         s.set(1, "VA", "2.5");
         s.setCurrentAxis(1);
         s.openNamed("frmJog");
         s.reopenNow();
         EXPECT_EQ(s.keyIntoEnd("frmJog", "txtSpeed_0", QStringLiteral("7")), QStringLiteral("7"));
     }},
    {"the hardware window drops the bits clicked on port C",
     [](Schedule& s) {
         s.set(0, "BO", "0");
         s.set(0, "SB", "0");
         s.openNamed("frmSetupHardware");
         s.clickNamed("frmSetupHardware", "optPortCDirection_1");
         s.clickNamed("frmSetupHardware", "PortCBits_0");
         s.clickNamed("frmSetupHardware", "PortCBits_1");
         s.clickNamed("frmSetupHardware", "optPortADirection_1");
         s.clickNamed("frmSetupHardware", "PortABits_1");
         s.clickNamed("frmSetupHardware", "PortABits_4");
         s.pressNamed("frmSetupHardware", "btnHardwareApply");
     }},
};

TEST(SetupSchedule, WhatAWindowShowsIsWhatItWritesAndNoSettingTakesAValueNobodyGave)
{
    platform::Clock::useManualClock();
    int steps = 0;
    int violations = 0;
    int lines = 0;
    int cancels = 0;
    unsigned seed = 0;
    // The findings first, each on its own controller, then random steps on from where it ends.
    for (const Scenario& scenario : kScenarios) {
        Schedule schedule(++seed);
        scenario.script(schedule);
        EXPECT_EQ(schedule.violations, 0) << scenario.finding << ": "
                                          << schedule.firstViolations.join(QStringLiteral("; ")).toStdString();
        for (int i = 0; i < 300; ++i)
            schedule.step();
        schedule.closeAll();
        steps += schedule.steps;
        violations += schedule.violations;
        lines += schedule.linesChecked;
        cancels += schedule.cancelsChecked;
        EXPECT_EQ(schedule.violations, 0) << "seed " << seed << ": "
                                          << schedule.firstViolations.join(QStringLiteral("; ")).toStdString();
    }
    while (steps < 6000) {
        Schedule schedule(++seed);
        for (int i = 0; i < 300; ++i)
            schedule.step();
        schedule.closeAll();
        steps += schedule.steps;
        violations += schedule.violations;
        lines += schedule.linesChecked;
        cancels += schedule.cancelsChecked;
        EXPECT_EQ(schedule.violations, 0) << "seed " << seed << ": "
                                          << schedule.firstViolations.join(QStringLiteral("; ")).toStdString();
    }
    platform::Clock::useRealClock();
    RecordProperty("steps", steps);
    RecordProperty("violations", violations);
    std::printf("set-up schedule: %d steps, %d violations; %d written lines and %d cancels held against what "
                "their windows showed\n",
                steps, violations, lines, cancels);
}

