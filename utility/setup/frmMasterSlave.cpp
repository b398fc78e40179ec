/*
 * Edits, for each shown axis, which axis it follows (SS), its trajectory mode (TJ) and its gear
 * ratio (GR), keeping a read-once table m_loaded and a working copy m_working that the controls
 * edit. Form_Load probes each axis for a motor, reads its three values into both tables, enables
 * only those axes' controls, then selects the first master and the first slave-mode axis. Ticking
 * a slave box first makes sure the masters of all present axes are known, rereading any that are
 * not, before it sets the slave's master in m_working and marks SS edited. sendTable writes the
 * working table field by field in an order set by each axis's mode; Apply calls it, and Cancel
 * restores the loaded table before calling it and closing.
 */
#include "utility/setup/frmMasterSlave.h"

#include "library/link/CGuiState.h"
#include "library/link/NumberText.h"
#include "library/panels/TabOrder.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/Shell.h"
#include "utility/setup/NumberBox.h"
#include "utility/shell/CommandDispatcher.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Field indices for readValue, writeValue, markEdited and isKnown; QM is only probed by hasMotor
// and is never written here.
enum Field { QM, SS, TJ, GR };

// Indexed by button id, and a mode's value is its index plus one: id 3, "Master's Trajectory", is
// mode 4, the first slave mode.
const char* const kModeCaptions[frmMasterSlave::Modes] = {
    "Trapezoid", "S-Curve", "Jog", "Master's Trajectory", "Master's Feedback", "Velocity",
};

// Modes from this one on follow a master.
constexpr short FirstSlaveMode = 4;

void notice(const QString& text)
{
    platform::MsgBox(text, platform::vbOKOnly, QStringLiteral("Moxtrel"));
}

QString axisCaption(int i)
{
    // Captions count from 1: index 0 shows "Axis 1".
    return QStringLiteral("Axis %1").arg(i + 1);
}

} // namespace

// Each handler lambda carries its axis or mode index. The master and slave-axis radios skip their
// handler when the clicked index is already selected, so clicking the selected axis again neither
// probes the controller nor commits the ratio box.
frmMasterSlave::frmMasterSlave()
    : SetupForm(QStringLiteral("frmMasterSlave"), QStringLiteral("Master-Slaving"))
{
    auto* masters = new QGroupBox(QStringLiteral("Select Master Axis"), this);
    masters->setObjectName(QStringLiteral("frmMstrAxis"));
    auto* slaves = new QGroupBox(QStringLiteral("Select Slave Axis"), this);
    slaves->setObjectName(QStringLiteral("frmSlveAxis"));
    auto* modes = new QGroupBox(QStringLiteral("Select Slave Mode and Gear Ratio"), this);
    modes->setObjectName(QStringLiteral("frmSlvMode"));

    m_masterGroup = new QButtonGroup(masters);
    m_slaveAxisGroup = new QButtonGroup(modes);
    m_modeGroup = new QButtonGroup(modes);
    auto* mastersLayout = new QVBoxLayout(masters);
    auto* slavesLayout = new QVBoxLayout(slaves);
    auto* slaveAxesLayout = new QVBoxLayout;
    auto* modesLayout = new QVBoxLayout;
    for (int i = 0; i < Axes; ++i) {
        optMstrAxis[i] = new QRadioButton(axisCaption(i), masters);
        optMstrAxis[i]->setObjectName(QStringLiteral("optMstrAxis_%1").arg(i));
        m_masterGroup->addButton(optMstrAxis[i], i);
        mastersLayout->addWidget(optMstrAxis[i]);
        connect(optMstrAxis[i], &QRadioButton::clicked, this, [this, i] {
            if (m_master != i)
                optMstrAxis_Click(i);
        });

        chkSlveAxis[i] = new QCheckBox(axisCaption(i), slaves);
        chkSlveAxis[i]->setObjectName(QStringLiteral("chkSlveAxis_%1").arg(i));
        slavesLayout->addWidget(chkSlveAxis[i]);
        connect(chkSlveAxis[i], &QCheckBox::clicked, this, [this, i](bool ticked) {
            // Only a tick is handled: clicking a ticked box to clear it calls nothing and leaves
            // m_working as it was.
            if (ticked)
                chkSlveAxis_Click(i);
        });

        optSlvAxis[i] = new QRadioButton(axisCaption(i), modes);
        optSlvAxis[i]->setObjectName(QStringLiteral("optSlvAxis_%1").arg(i));
        m_slaveAxisGroup->addButton(optSlvAxis[i], i);
        slaveAxesLayout->addWidget(optSlvAxis[i]);
        connect(optSlvAxis[i], &QRadioButton::clicked, this, [this, i] {
            if (m_slaveAxis != i)
                optSlvAxis_Click(i);
        });
    }
    for (int i = 0; i < Modes; ++i) {
        optSlveMode[i] = new QRadioButton(QLatin1String(kModeCaptions[i]), modes);
        optSlveMode[i]->setObjectName(QStringLiteral("optSlveMode_%1").arg(i));
        m_modeGroup->addButton(optSlveMode[i], i);
        modesLayout->addWidget(optSlveMode[i]);
        connect(optSlveMode[i], &QRadioButton::clicked, this, [this, i] { optSlveMode_Click(i); });
    }
    txtGearRatio = new QLineEdit(modes);
    txtGearRatio->setObjectName(QStringLiteral("txtGearRatio"));
    m_ratio = new NumberBox(txtGearRatio, NumberBox::Kind::Double);
    // The commit writes to whichever axis m_slaveAxis names at that moment; optSlvAxis_Click
    // commits the boxes before changing it, so a typed ratio lands on the axis it was typed for.
    m_ratio->setCommitHandler([this](double value) {
        if (m_slaveAxis < 0)
            return;
        // Kept as command text so sendTable can append it to "GR" unchanged; markEdited takes the
        // 1-based axis.
        m_working[m_slaveAxis].ratio = NumberText::doubleText(value);
        markEdited(short(m_slaveAxis + 1), GR);
    });
    addNumberBox(m_ratio);
    auto* label = new QLabel(QStringLiteral("Specify Slave Axis Trajectory Mode and Gear Ratio"), modes);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);
    auto* ratioRow = new QHBoxLayout;
    ratioRow->addWidget(new QLabel(QStringLiteral("Gear Ratio"), modes));
    ratioRow->addWidget(txtGearRatio);
    modesLayout->addLayout(ratioRow);
    auto* modesColumns = new QHBoxLayout;
    modesColumns->addLayout(slaveAxesLayout);
    modesColumns->addLayout(modesLayout);
    auto* modesFrame = new QVBoxLayout(modes);
    modesFrame->addWidget(label);
    modesFrame->addLayout(modesColumns);

    // Each row builds one button and stores it back into its member through the pointer to that
    // member, so cmdAssign and the others are only set once the loop below has run.
    struct ButtonRow {
        QPushButton** button;
        const char* name;
        const char* caption;
        const char* tip;
        void (frmMasterSlave::*handler)();
    };
    const ButtonRow buttonRows[] = {
        {&cmdAssign, "cmdAssign", "&Apply", "Click here to apply master-slave assignments.",
         &frmMasterSlave::cmdAssign_Click},
        {&cmdUnassign, "cmdUnassign", "&Cancel", "Click here to get back to settings at window open.",
         &frmMasterSlave::cmdUnassign_Click},
        {&cmdReset, "cmdReset", "&Reset", "Click here to remove all master-slave assignments.",
         &frmMasterSlave::cmdReset_Click},
        {&cmdHelp, "cmdHelp", "&Help", "Click here to apply master-slave assignments.",
         &frmMasterSlave::cmdHelp_Click},
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (const ButtonRow& row : buttonRows) {
        // The handler is copied out of the row because the row array is local to the constructor;
        // the lambda keeps its own copy after the array is gone.
        const auto handler = row.handler;
        QPushButton* button =
            addButton(QLatin1String(row.name), QLatin1String(row.caption), [this, handler] { (this->*handler)(); });
        button->setToolTip(QLatin1String(row.tip));
        buttons->addWidget(button);
        *row.button = button;
    }
    // This has to follow the loop, since cmdUnassign is still null until its row is made.
    setCancelButton(cmdUnassign);

    auto* top = new QHBoxLayout;
    top->addWidget(masters);
    top->addWidget(slaves);
    top->addWidget(modes);
    // The controls were made axis by axis across the frames: Tab goes down each frame in turn.
    TabOrder::chain({masters, slaves, modes});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

int frmMasterSlave::axesShown() const
{
    // With no GUI state no axis is shown; otherwise MaxAxes is clamped so it never indexes past
    // the six-slot arrays: 8 becomes 6 and -1 becomes 0.
    return guiState() ? std::clamp<int>(guiState()->MaxAxes(), 0, Axes) : 0;
}

void frmMasterSlave::selectNone(QButtonGroup* group)
{
    // An exclusive group will not let its last checked button be unchecked, so exclusivity is
    // dropped while every button is cleared and then restored.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}

void frmMasterSlave::Form_Load()
{
    bindLink();
    // The notice comes before the isLoaded check, so it shows even when the load stops right after
    // it.
    notice(QStringLiteral("Please turn motors OFF before making any master-slave assignment."));
    if (!isLoaded())
        return;
    // Every axis starts disabled, and only axes whose reads did not end the load are enabled
    // below. From then on, the enabled state of optMstrAxis serves as the "axis present" flag for
    // masterKnown, chkSlveAxis_Click, sendTable, showRecord and Reset.
    for (int i = 0; i < Axes; ++i) {
        optMstrAxis[i]->setEnabled(false);
        chkSlveAxis[i]->setEnabled(false);
        optSlvAxis[i]->setEnabled(false);
    }

    {
        // Scoped so that the Exchange object lives only while the reads run; the selection clicks
        // below run after it is destroyed.
        Exchange busy(*this, false);
        for (short a = 1; a <= axesShown(); ++a) {
            if (!hasMotor(a))
                continue;
            // r refers into m_loaded, so each read callback fills the read-once table directly; a
            // read that does not answer leaves that field at its default (0, or empty ratio text).
            Record& r = m_loaded[a - 1];
            const QString axis = QString::number(a);
            const Read reads[] = {
                readValue(a, SS, axis + QStringLiteral("SS?"), ReadMarks::Reply::Decimal, NumberText::Target::I16,
                          [&](double v) { r.master = short(v); }),
                readValue(a, TJ, axis + QStringLiteral("TJ?"), ReadMarks::Reply::Decimal, NumberText::Target::I16,
                          [&](double v) {
                              r.mode = short(v);
                              // The mode is the cache's too: every window shows what was read.
                              noteHeld(a, MotionParameterCache::Field::TrajectoryMode, v);
                          }),
                readValue(a, GR, axis + QStringLiteral("GR?"), ReadMarks::Reply::Decimal, NumberText::Target::Double,
                          [&](double v) { r.ratio = NumberText::doubleText(v); }),
            };
            // A Gone result on any of the three reads ends the whole load at once: later axes stay
            // disabled, and neither a master nor a slave-mode axis gets selected.
            if (std::find(std::begin(reads), std::end(reads), Read::Gone) != std::end(reads))
                return;
            // The working copy starts equal to what was read, and Cancel copies m_loaded back over
            // it.
            m_working[a - 1] = r;
            optMstrAxis[a - 1]->setEnabled(true);
            chkSlveAxis[a - 1]->setEnabled(true);
            optSlvAxis[a - 1]->setEnabled(true);
        }
    }

    // setChecked emits no clicked signal, so the handler is called directly for the first enabled
    // axis.
    for (int i = 0; i < axesShown(); ++i) {
        if (optMstrAxis[i]->isEnabled()) {
            optMstrAxis[i]->setChecked(true);
            optMstrAxis_Click(i);
            break;
        }
    }
    for (int i = 0; i < axesShown(); ++i) {
        if (optSlvAxis[i]->isEnabled()) {
            optSlvAxis[i]->setChecked(true);
            optSlvAxis_Click(i);
            break;
        }
    }
}

void frmMasterSlave::Form_Unload(int&) {}

bool frmMasterSlave::hasMotor(short axis)
{
    double type = 0;
    // QM is queried again on every call, never taken from an earlier answer; only an Answered
    // reply of 0 makes this return false.
    const Read read = readValue(axis, QM, QString::number(axis) + QStringLiteral("QM?"),
                                ReadMarks::Reply::MarkedHex, NumberText::Target::I32, [&](double v) { type = v; },
                                false);
    // A probe that failed concludes nothing: the axis is not taken as having no motor.
    return read != Read::Answered || type != 0;
}

bool frmMasterSlave::masterKnown(int i)
{
    // An axis with no motor has no record to read: it is no slave.
    return !optMstrAxis[i]->isEnabled() || isKnown(short(i + 1), SS);
}

bool frmMasterSlave::masterRead(short axis)
{
    // A known master is not read again. A successful read updates both tables, so Cancel restores
    // the freshly read master too, and a failed read leaves both tables as they were.
    if (isKnown(axis, SS))
        return true;
    short master = 0;
    const Read read = readValue(axis, SS, QString::number(axis) + QStringLiteral("SS?"), ReadMarks::Reply::Decimal,
                                NumberText::Target::I16, [&](double v) { master = short(v); });
    if (read != Read::Answered)
        return false;
    m_loaded[axis - 1].master = master;
    m_working[axis - 1].master = master;
    return true;
}

// Redraws every shown slave box for master i from m_working, and hasMotor queries the controller
// once for each other axis on every call. With master axis 2 (i = 1), an axis 3 whose master is 2
// shows ticked and greyed, while an axis 4 whose master is 4 shows enabled and unticked.
void frmMasterSlave::optMstrAxis_Click(int i)
{
    m_master = i;
    const short M = short(i + 1);
    for (int j = 0; j < axesShown(); ++j) {
        QCheckBox* box = chkSlveAxis[j];
        const bool known = masterKnown(j);
        if (j == i) {
            box->setEnabled(false);
            // The master's own box is always greyed, and it shows ticked when the master follows
            // itself (its master equals M).
            showTick(box, known, m_working[i].master == M);
            continue;
        }
        box->setEnabled(hasMotor(short(j + 1)));
        const bool ticked = known && m_working[j].master == M;
        showTick(box, known, ticked);
        // A slave of this master shows ticked and greyed, as its tick left it.
        if (ticked)
            box->setEnabled(false);
    }
}

void frmMasterSlave::chkSlveAxis_Click(int s)
{
    // Nothing happens before a master is selected or for a box beyond the shown axes.
    if (m_master < 0 || s >= axesShown())
        return;
    const int m = m_master;
    const short M = short(m + 1);
    const short S = short(s + 1);
    QCheckBox* box = chkSlveAxis[s];
    // Whose slave an axis is decides what the tick may do: a master never read is asked again,
    // never taken as free. Every other axis's master is needed too: one may follow S.
    std::vector<short> needed{M, S};
    // When s equals m, M and S are the same axis and masterRead runs for it twice; the second call
    // returns at once because SS is then known.
    for (short axis = 1; axis <= axesShown(); ++axis) {
        if (axis != M && axis != S && optMstrAxis[axis - 1]->isEnabled())
            needed.push_back(axis);
    }
    for (const short axis : needed) {
        if (!masterRead(axis)) {
            // If the window is no longer loaded after the failed read, it returns with no notice
            // and no redraw.
            if (!isLoaded())
                return;
            notice(QStringLiteral("The master of axis-%1 could not be read from the controller, so nothing was changed.")
                       .arg(axis));
            // The box goes back to what m_working held before the tick: ticked only if s's master
            // is known and already M.
            showTick(box, masterKnown(s), masterKnown(s) && m_working[s].master == M);
            return;
        }
    }
    // Both masters are read: the box is a plain tick again.
    box->setTristate(false);
    // The chosen master must follow itself or no axis (0). With master axis 1 whose SS reads 2,
    // mastersMaster is 2 and the tick is refused.
    const short mastersMaster = m_working[m].master;
    if (mastersMaster != M && mastersMaster != 0) {
        notice(QStringLiteral("The selected master axis is a slave of axis-%1.\r\n"
                              "Cannot slave an axis to another slave axis.")
                   .arg(mastersMaster));
        box->setChecked(false);
        return;
    }
    // Ticking the master's own box (s == m) skips this check, so a master that already has slaves
    // can still be set to follow itself.
    if (s != m) {
        for (int j = 0; j < axesShown(); ++j) {
            // S may not become a slave while another axis follows it. With S = 3 and axis 4's
            // master 3, the notice reads "Axis-3 is a master of axis-4".
            if (j != s && m_working[j].master == S) {
                notice(QStringLiteral("Axis-%1 is a master of axis-%2.").arg(S).arg(j + 1));
                box->setChecked(false);
                return;
            }
        }
    }
    const short current = m_working[s].master;
    // The slave may be free (itself or 0) or already on M. For example, with master 1 and axis 3
    // following 3, its master becomes 1 and SS is marked edited.
    if (current == S || current == M || current == 0) {
        // Marking only on a change keeps a tick on an axis that already follows M from counting as
        // an edit.
        if (current != M)
            markEdited(S, SS);
        m_working[s].master = M;
        // A ticked box is greyed, so a click cannot clear it; Reset and Cancel redraw the boxes
        // through optMstrAxis_Click.
        box->setEnabled(false);
        return;
    }
    notice(QStringLiteral("Axis-%1 is a slave of axis-%2.").arg(S).arg(current));
    box->setChecked(false);
}

void frmMasterSlave::optSlvAxis_Click(int k)
{
    // Commits before m_slaveAxis changes, so a ratio typed for the previous axis is stored for
    // that axis.
    commitBoxes();
    m_slaveAxis = k;
    const Record& r = m_working[k];
    // The ratio shows only once GR is known; its stored command text is parsed back to a number
    // for the box.
    if (isKnown(short(k + 1), GR))
        m_ratio->show(NumberText::parseReply(r.ratio));
    else
        m_ratio->clear();
    // Showing the mode selects its button only; a mode the buttons lack (an unread 0) shows none.
    if (r.mode >= 1 && r.mode <= Modes)
        optSlveMode[r.mode - 1]->setChecked(true);
    else
        selectNone(m_modeGroup);
}

void frmMasterSlave::optSlveMode_Click(int i)
{
    if (m_slaveAxis < 0)
        return;
    Record& r = m_working[m_slaveAxis];
    const short mode = short(i + 1);
    // An axis that follows itself may not take modes 4 to 6. With axis 2 following 2, a click on
    // button 4 (mode 5) is refused; an axis whose master is 0 may take any mode.
    if (r.master == m_slaveAxis + 1 && mode >= FirstSlaveMode) {
        notice(QStringLiteral("Invalid trajectory mode for a master axis."));
        // The refused click is undone by checking the button of the recorded mode again.
        if (r.mode >= 1 && r.mode <= Modes)
            optSlveMode[r.mode - 1]->setChecked(true);
        else
            selectNone(m_modeGroup);
        return;
    }
    // Clicking the mode already recorded marks nothing.
    if (r.mode != mode)
        markEdited(short(m_slaveAxis + 1), TJ);
    r.mode = mode;
}

void frmMasterSlave::sendTable()
{
    for (short a = 1; a <= axesShown(); ++a) {
        // Only axes enabled at load are written; the others keep whatever the controller holds.
        if (!optMstrAxis[a - 1]->isEnabled())
            continue;
        const Record& r = m_working[a - 1];
        const QString axis = QString::number(a);
        const QString master = axis + QStringLiteral("SS") + QString::number(r.master);
        const QString mode = axis + QStringLiteral("TJ") + QString::number(r.mode);
        const QString masterName = QStringLiteral("master axis");
        const QString modeName = QStringLiteral("trajectory mode");
        // The mode is the cache's too: once it went out, every window shows it as the controller's.
        auto writeMode = [&] {
            // isKnown is taken before the write, so the cache is told of the sent mode only when
            // TJ was known before this send.
            const bool goes = isKnown(a, TJ);
            writeValue(a, TJ, modeName, mode, false, false);
            if (goes)
                noteSent(a, MotionParameterCache::Field::TrajectoryMode, r.mode);
        };
        // A mode that follows a master needs the master first; the others are set before it.
        if (r.mode >= FirstSlaveMode) {
            // Axis 2 following axis 1 in mode 5 sends "2SS1", then "2TJ5", then "2GR" with the
            // ratio text; in mode 2, "2TJ2" goes out before "2SS1".
            writeValue(a, SS, masterName, master, false, false);
            writeMode();
        } else {
            writeMode();
            writeValue(a, SS, masterName, master, false, false);
        }
        // The ratio goes out as its stored text, not reparsed.
        writeValue(a, GR, QStringLiteral("gear ratio"), axis + QStringLiteral("GR") + r.ratio, false, false);
    }
    reportUnwritten();
}

void frmMasterSlave::showRecord()
{
    // A mode another window read or applied shows here, unless the operator chose one.
    MotionParameterCache* c = cache();
    // With no cache, or when tracksReads is false, the window keeps its own table untouched.
    if (!c || !tracksReads())
        return;
    for (short a = 1; a <= axesShown(); ++a) {
        if (!optMstrAxis[a - 1]->isEnabled())
            continue;
        // Only a mode this window read on this session is followed: one of an earlier session stays
        // unread until read again. Cancel still sends the table as the window read it.
        if (marks().isEdited(a, TJ) || !marks().isRead(a, TJ))
            continue;
        // An empty optional leaves the mode in m_working as it was.
        if (const std::optional<double> mode = c->controllerValue(a, MotionParameterCache::Field::TrajectoryMode))
            m_working[a - 1].mode = short(*mode);
    }
    // Only the mode button is redrawn; the ratio box and the slave boxes keep what they show.
    if (m_slaveAxis >= 0) {
        const short mode = m_working[m_slaveAxis].mode;
        if (mode >= 1 && mode <= Modes)
            optSlveMode[mode - 1]->setChecked(true);
        else
            selectNone(m_modeGroup);
    }
}

void frmMasterSlave::cmdAssign_Click()
{
    sendTable();
}

void frmMasterSlave::cmdUnassign_Click()
{
    // Only shown axes are restored, then edit marks are cleared, the selections are redrawn from
    // the restored table, the table is sent, and the window closes, in that order.
    for (int a = 0; a < axesShown(); ++a)
        m_working[a] = m_loaded[a];
    // What goes back is what was read: values that were not read are not sent, edited or not.
    marks().clearEdits();
    if (m_master >= 0)
        optMstrAxis_Click(m_master);
    if (m_slaveAxis >= 0)
        optSlvAxis_Click(m_slaveAxis);
    sendTable();
    unloadSelf();
}

void frmMasterSlave::cmdReset_Click()
{
    for (short a = 1; a <= axesShown(); ++a) {
        // Each shown axis becomes its own master in mode 1 with ratio "1.000000"; nothing is sent
        // until Apply.
        m_working[a - 1] = Record{a, 1, QStringLiteral("1.000000")};
        if (optMstrAxis[a - 1]->isEnabled()) {
            // Only present axes are marked edited, so that sendTable's writes carry these
            // defaults.
            markEdited(a, SS);
            markEdited(a, TJ);
            markEdited(a, GR);
        }
    }
    // The loop clicks every enabled axis without a break, so the last enabled master, and below
    // the last enabled slave-mode axis, ends up selected.
    for (int i = 0; i < axesShown(); ++i) {
        if (optMstrAxis[i]->isEnabled()) {
            optMstrAxis[i]->setChecked(true);
            optMstrAxis_Click(i);
        }
    }
    for (int i = 0; i < axesShown(); ++i) {
        if (optSlvAxis[i]->isEnabled()) {
            optSlvAxis[i]->setChecked(true);
            optSlvAxis_Click(i);
        }
    }
}

void frmMasterSlave::cmdHelp_Click()
{
    platform::ShowDocument(CommandDispatcher::helpFilePath());
}
