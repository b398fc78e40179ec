// A seeded schedule of what an operator does with the set-up windows and the tuning and home
// panels (open, type, pass through a box, choose an option, Apply, OK, Cancel, close, change axis)
// while the link is opened again on another controller, falls to demo mode and loses answers.
// Whatever happens, no setting of the controller ever takes a value that this controller did not
// hold during the link's session or that the operator did not type or choose.

#include "tests/utility/setup/SetupDesk.h"

#include "library/link/BusType.h"
#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "library/link/NumberText.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"
#include "tests/utility/setup/SetupInput.h"
#include "utility/shell/Form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cmath>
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
};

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
        const QByteArray text = number();
        // A box of whole numbers takes the typed number rounded.
        m_typed.insert(text.toDouble());
        m_typed.insert(std::nearbyint(text.toDouble()));
        // As the operator types it: in the user's locale.
        typeAndLeave(box, NumberText::localeDouble(text.toDouble()));
    }

    void press(const char* Window::*button)
    {
        const Window* w = nullptr;
        Form* f = openWindow(&w);
        if (!f || !(w->*button))
            return;
        auto* b = f->findChild<QAbstractButton*>(QLatin1String(w->*button));
        if (b && b->isEnabled()) {
            m_action = QLatin1String(w->name) + QLatin1Char('.') + QLatin1String(w->*button);
            click(b, Unseen::Allowed);
        }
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
            {"ZF", 0x7},   {"ZE", 0x7},   {"ZA", 0x7E7}, {"ZB", 0x127},   {"ZH", 0x47},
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
    bool m_chose = false; // the operator has chosen a setting by an option, a tick or a list
    QString m_action; // the click or close of the step, for the report
};

} // namespace

TEST(SetupSchedule, NoSettingTakesAValueNeitherTheControllerNorTheOperatorGave)
{
    platform::Clock::useManualClock();
    int steps = 0;
    int violations = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Schedule schedule(seed);
        for (int i = 0; i < 250; ++i)
            schedule.step();
        schedule.closeAll();
        steps += schedule.steps;
        violations += schedule.violations;
        EXPECT_EQ(schedule.violations, 0) << "seed " << seed << ": "
                                          << schedule.firstViolations.join(QStringLiteral("; ")).toStdString();
    }
    platform::Clock::useRealClock();
    RecordProperty("steps", steps);
    RecordProperty("violations", violations);
    std::printf("set-up schedule: %d steps, %d violations\n", steps, violations);
}
