#include "library/link/CGuiState.h"
#include "library/link/KVLComm.h"
#include "library/panels/KVLTrajectory.h"
#include "sim/SimController.h"
#include "sim/SimDevice.h"
#include "tests/support/PanelTestRig.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

// A seeded mix of the cache's transfers, the tuning panel, the operator's edits, snapshots and
// their restores, openings on two controllers, demo mode, closes and lost answers. The model knows
// which values each controller gave on each link session and which the operator typed in it; no
// setting of either controller may ever change to any other value.

namespace {

using Field = MotionParameterCache::Field;

struct Watched {
    const char* mnemonic;
    Field field;
};

// The settings the transfers and the panel write, each with the cache's field that holds it.
const Watched kWatched[] = {
    {"ZZ", Field::SystemConfiguration}, {"ZF", Field::FollowError},     {"ZB", Field::Feedback},
    {"QM", Field::MotorType},           {"SR", Field::PosLimit},        {"SL", Field::NegLimit},
    {"QS", Field::Microstep},           {"FR", Field::Stepsize},        {"SN", Field::DisplacementUnits},
    {"SU", Field::EncoderResolution},   {"KP", Field::ProportionalGain}, {"VA", Field::Velocity},
};
constexpr int kAxes = 2;

class Schedule {
public:
    explicit Schedule(unsigned seed) : m_random(seed)
    {
        m_rig = std::make_unique<PanelTestRig>(BUS_TYPE_USB, kAxes);
        m_rig->gui().setMaxFeedbackAxes(kAxes);
        m_other.installOnUsb(1);
        // Every controller has values of its own, none the operator types.
        for (int c = 0; c < 2; ++c) {
            SimController& sim = controller(c);
            sim.setAxisCount(kAxes);
            for (int axis = 0; axis <= kAxes; ++axis) {
                for (const Watched& w : kWatched) {
                    const int v = 100 * (c + 1) + 10 * axis + int(&w - kWatched);
                    sim.setValue(axis, w.mnemonic, SimController::isHexMnemonic(w.mnemonic)
                                                       ? QByteArray::number(v, 16)
                                                       : QByteArray::number(v));
                }
            }
        }
        m_on = 0;
        newSession();
        m_seen = settings();
    }

    ~Schedule()
    {
        m_host.reset();
        m_rig->comm().KVLClose();
        m_rig.reset();
    }

    void step()
    {
        // Sessions end now and then; most steps work on an open link.
        if (m_on < 0 && pick(3) == 0) {
            open(pick(2));
        } else {
            const int op = pick(40);
            m_op = op;
            if (op < 2)
                open(pick(2));
            else if (op < 3)
                goDemo();
            else if (op < 4) {
                comm().KVLClose();
                newSession(-1);
            } else if (op < 8)
                read([&](short a) { comm().GetConfigs(a); });
            else if (op < 10)
                read([&](short a) { comm().GetUnitsConfigs(a); });
            else if (op < 12)
                read([&](short a) { comm().ReadAllMotionParams(a); });
            else if (op < 18)
                typeIntoCache();
            else if (op < 22)
                comm().WriteAllConfig(axis());
            else if (op < 25)
                comm().SetUnitsConfigs(axis());
            else if (op < 28)
                snapshotOrRestore();
            else if (op < 30)
                bindPanel();
            else if (op < 35)
                typeIntoPanel();
            else if (op < 38)
                clickPanel(3); // Apply
            else
                clickPanel(op == 38 ? 2 : 1); // Cancel, OK
        }
        followLink();
        check();
    }

    int violations() const { return m_violations; }
    int changes() const { return m_changes; }
    int linesChecked() const { return m_linesChecked; }
    QStringList report() const { return m_report; }

private:
    KVLComm& comm() { return m_rig->comm(); }
    SimController& controller(int c) { return c == 0 ? m_rig->sim() : m_other.controller(); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    short axis() { return short(1 + pick(kAxes)); }

    // A new session on controller `on` (-1: none reachable).
    void newSession(int on = -2)
    {
        if (on != -2)
            m_on = on;
        ++m_session;
        m_bus = comm().BusType();
        m_open = comm().IsOpen();
    }
    // The link may break by itself (lost answers): that ends the session too.
    void followLink()
    {
        if (comm().BusType() != m_bus || comm().IsOpen() != m_open)
            newSession(-1);
    }

    void open(int c)
    {
        comm().setBusType(BUS_TYPE_USB);
        comm().setDeviceID(c);
        comm().KVLInit();
        comm().KVLOpen();
        newSession(comm().BusType() == BUS_TYPE_USB && comm().IsOpen() ? c : -1);
    }
    void goDemo()
    {
        m_rig->goDemo();
        newSession(-1);
    }

    // Allowed values, by session, controller, axis and mnemonic, in the controller's own form.
    using Key = QString;
    static Key key(int c, int axis, const char* mn) { return QStringLiteral("%1/%2/%3").arg(c).arg(axis).arg(mn); }
    static int simAxis(const Watched& w, int axis) { return w.field == Field::SystemConfiguration ? 0 : axis; }
    double settingOf(int c, int axis, const Watched& w)
    {
        SimController& sim = controller(c);
        return SimController::isHexMnemonic(w.mnemonic) ? double(sim.word(axis, w.mnemonic))
                                                        : sim.value(axis, w.mnemonic).toDouble();
    }
    QMap<Key, double> settings()
    {
        QMap<Key, double> all;
        for (int c = 0; c < 2; ++c)
            for (int axis = 0; axis <= kAxes; ++axis)
                for (const Watched& w : kWatched)
                    all.insert(key(c, axis, w.mnemonic), settingOf(c, axis, w));
        return all;
    }
    void allow(int axis, const Watched& w, double value)
    {
        if (m_on >= 0)
            m_allowed[m_session][key(m_on, simAxis(w, axis), w.mnemonic)].insert(value);
    }

    // A reading transfer, some of its answers lost: whatever the controller holds now may be read.
    void read(const std::function<void(short)>& transfer)
    {
        const short a = axis();
        QList<QByteArray> lost;
        if (m_on >= 0 && pick(3) == 0) {
            const Watched& w = kWatched[pick(int(std::size(kWatched)))];
            const QByteArray query = (w.field == Field::SystemConfiguration ? QByteArray() : QByteArray::number(a))
                                     + w.mnemonic + "?";
            controller(m_on).setReply(query, QByteArray());
            lost << query;
        }
        for (const Watched& w : kWatched)
            allow(a, w, settingOf(std::max(m_on, 0), simAxis(w, a), w));
        transfer(a);
        for (int c = 0; c < 2; ++c)
            controller(c).clearReplies();
    }

    // The operator's own values: never one a controller holds.
    double typedValue() { return 1000 + pick(50); }

    void typeIntoCache()
    {
        const short a = axis();
        const Watched& w = kWatched[pick(int(std::size(kWatched)))];
        const double v = typedValue();
        comm().setByOperator(a, w.field, v);
        allow(a, w, v);
    }

    // The host's undo: what it set comes back as its own, on the session it was set in only.
    void snapshotOrRestore()
    {
        if (pick(2) == 0)
            comm().StoreCurrentAxisState();
        else
            comm().RestoreOldAxisState();
    }

    void bindPanel()
    {
        m_host.reset();
        m_host = std::make_unique<QWidget>();
        m_panel = new KVLTrajectory(m_host.get());
        m_host->show();
        m_rig->gui().setCurrentAxis(axis());
        // The panel reads every axis: what the controller holds may be read.
        for (short a = 1; a <= kAxes; ++a)
            for (const Watched& w : kWatched)
                allow(a, w, settingOf(std::max(m_on, 0), simAxis(w, a), w));
        m_panel->setCommControl(&comm());
    }

    void typeIntoPanel()
    {
        if (!m_panel || !m_host->isVisible() || m_panel->shownAxis() == 0)
            return;
        const bool gain = pick(2) == 0;
        QLineEdit* box = m_panel->findChild<QLineEdit*>(gain ? QStringLiteral("txtPID_0") : QStringLiteral("txtTrajParams_1"));
        if (!box || !box->isEnabled())
            return;
        const double v = typedValue();
        // The panel's edit stays the operator's, whatever session its Apply comes in.
        m_panelEdits[QStringLiteral("%1/%2").arg(m_panel->shownAxis()).arg(kWatched[gain ? 10 : 11].mnemonic)].insert(v);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(v));
        PanelTestRig::leave(box);
    }

    void clickPanel(int button)
    {
        if (!m_panel || !m_host->isVisible())
            return;
        QPushButton* b = m_panel->findChild<QPushButton*>(QStringLiteral("cmdButton_%1").arg(button));
        if (!b)
            return;
        // What the panel shows of the gain and the speed of its axis is what its Apply or OK writes.
        QCoreApplication::processEvents();
        const int shownAxis = m_panel->shownAxis();
        const QMap<QString, QString> boxes{{QStringLiteral("KP"), QStringLiteral("txtPID_0")},
                                           {QStringLiteral("VA"), QStringLiteral("txtTrajParams_1")}};
        QMap<QString, QString> shown;
        for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) {
            if (QLineEdit* box = m_panel->findChild<QLineEdit*>(it.value()))
                shown.insert(it.key(), box->text());
        }
        for (int c = 0; c < 2; ++c)
            controller(c).clearLog();
        PanelTestRig::click(b);
        if (button == 2 || m_on < 0 || shownAxis == 0)
            return;
        static const QRegularExpression line(QStringLiteral("^ (\\d)(KP|VA) ?(-?[0-9.]+)$"));
        for (const QByteArray& sent : controller(m_on).lines()) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(sent));
            if (!m.hasMatch() || m.captured(1).toInt() != shownAxis)
                continue;
            ++m_linesChecked;
            bool ok = false;
            const double boxValue = QLocale().toDouble(shown.value(m.captured(2)), &ok);
            if (!ok || std::fabs(boxValue - m.captured(3).toDouble()) > 0.0006 * std::max(1.0, std::fabs(boxValue))) {
                ++m_violations;
                m_report << QStringLiteral("\"%1\" where the box showed \"%2\"")
                                .arg(QString::fromLatin1(sent), shown.value(m.captured(2)));
            }
        }
    }

    void check()
    {
        const QMap<Key, double> now = settings();
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (it.value() == m_seen.value(it.key()))
                continue;
            ++m_changes;
            const QString axisAndMnemonic = it.key().section(QLatin1Char('/'), 1);
            if (!m_allowed[m_session].value(it.key()).contains(it.value())
                && !m_panelEdits.value(axisAndMnemonic).contains(it.value())) {
                ++m_violations;
                m_report << QStringLiteral("%1 became %2 (step kind %3)").arg(it.key()).arg(it.value()).arg(m_op);
            }
        }
        m_seen = now;
    }

    std::mt19937 m_random;
    std::unique_ptr<PanelTestRig> m_rig;
    SimDevice m_other;
    std::unique_ptr<QWidget> m_host;
    QPointer<KVLTrajectory> m_panel;
    int m_on = -1;
    int m_session = 0;
    int m_bus = BUS_TYPE_NONE;
    bool m_open = false;
    QMap<int, QMap<Key, QSet<double>>> m_allowed;
    QMap<Key, double> m_seen;
    QMap<QString, QSet<double>> m_panelEdits;
    int m_op = -1; // the kind of the step, for the report
    int m_linesChecked = 0;
    int m_violations = 0;
    int m_changes = 0;
    QStringList m_report;
};

TEST(WrittenValues, NoSettingEverTakesAValueNoControllerGaveOnTheSessionNorTheOperatorTyped)
{
    constexpr int kSteps = 1000;
    int violations = 0;
    int lines = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        Schedule schedule(seed);
        for (int i = 0; i < kSteps; ++i)
            schedule.step();
        EXPECT_EQ(schedule.violations(), 0) << "seed " << seed << ": " << schedule.report().join("; ").toStdString();
        // The schedule does change settings: what it proves is about real writes.
        EXPECT_GT(schedule.changes(), 10) << "seed " << seed;
        violations += schedule.violations();
        lines += schedule.linesChecked();
    }
    std::printf("written values: %d steps, %d violations; %d panel lines held against its boxes\n", 5 * kSteps,
                violations, lines);
}

} // namespace
