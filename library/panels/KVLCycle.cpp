/*
 * A panel that moves the ticked axes back and forth between two target positions, with a dwell
 * between moves, and counts the moves. A start click checks the boxes and sets state 0; each
 * acting timer tick then runs one step of runState, which sends commands to, or polls motion done
 * on, every ticked axis. Exchanges pump events, so after each one afterExchange checks through a
 * QPointer that the panel still exists, and through m_stops that no stop came meanwhile. A stop
 * sends ST, sets state 7 and ends the cycle through endCycle, which releases the form lock and
 * raises CyclingEvent.
 */
#include "library/panels/KVLCycle.h"

#include "library/link/CGuiState.h"
#include "library/link/Global.h"
#include "library/link/KVLComm.h"
#include "library/link/NumberText.h"
#include "library/link/ReadMarks.h"
#include "platform/com/ClassRegistry.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <limits>

// These target texts are shared by every panel of this class: the destructor stores each box's
// text here and the constructor puts it back, so a new panel shows the last panel's targets.
std::array<QString, PanelBase::MaxPanelAxes> KVLCycle::gSavedTarg1;
std::array<QString, PanelBase::MaxPanelAxes> KVLCycle::gSavedTarg2;

namespace {

// Registers the panel's factory under this class name when the program's statics are initialised.
const bool registered = platform::registerClass(QStringLiteral("KVL410ActiveX.KVLCycle"),
                                                [](QWidget* parent) -> QObject* { return new KVLCycle(parent); });

PanelBase::Options cycleOptions()
{
    PanelBase::Options options;
    options.formId = PanelBase::FormCycle;
    options.handlesTimer = true;
    return options;
}

platform::DispatchTable buildTable()
{
    using Args = QVariantList;
    // The dispatch entries of the control's interface: CommControl can only be set, ShowFrame can
    // be both set and read, and StopCycle is a method.
    platform::DispatchTable t(QStringLiteral("_KVLCycle"));
    t.put<KVLCycle>(QStringLiteral("CommControl"), 0x68030001,
                    [](KVLCycle& p, Args& a) { p.setCommControl(PanelBase::commFromVariant(a.value(0))); });
    t.method<KVLCycle>(QStringLiteral("StopCycle"), 0x6003000F, [](KVLCycle& p, Args&) { p.StopCycle(); });
    t.put<KVLCycle>(QStringLiteral("ShowFrame"), 0x68030000,
                    [](KVLCycle& p, Args& a) { p.setShowFrame(a.value(0).toBool()); });
    t.get<KVLCycle>(QStringLiteral("ShowFrame"), 0x68030000, [](KVLCycle& p, Args&) { return p.ShowFrame(); });
    return t;
}

// The panel's own short unit names, by the controller's unit code 0 to 11.
const char* const kUnitLabels[12] = {"en", "ms", "mm", "um", "in", "mi", "ui", "deg", "grd", "rad", "mr", "ur"};

// The start picture (a green arrow) and the stop picture (a red square), drawn rather than shipped.
QIcon goPicture(bool stop)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    if (stop) {
        painter.setBrush(QColor(200, 0, 0));
        // The half-pixel offset puts the 1-pixel outline on whole pixels under antialiasing.
        painter.drawRect(QRectF(6.5, 6.5, 19, 19));
    } else {
        painter.setBrush(QColor(0, 170, 0));
        const QPointF arrow[3] = {QPointF(8, 5), QPointF(27, 16), QPointF(8, 27)};
        painter.drawPolygon(arrow, 3);
    }
    return QIcon(picture);
}

bool isEnterKey(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Both the main Return key and the keypad Enter key count.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The value of a box's text once cleaned, without touching the box.
double cleanedValue(const QString& text)
{
    // Works on a copy, so the box keeps its text exactly as typed.
    QString cleaned = text;
    Global::CleanNumericText(cleaned);
    return NumberText::parseLocale(cleaned);
}

} // namespace

KVLCycle::KVLCycle(QWidget* parent)
    : PanelBase(cycleOptions(), parent)
{
    Q_UNUSED(registered);
    setObjectName(QStringLiteral("KVLCycle"));
    buildControls();
    setOuterFrame(frameCycle, false);

    // Saved texts are put back only where an earlier panel left a non-empty first target. The
    // values the engine uses are then taken from whatever each box shows, so m_targets matches the
    // boxes from the start.
    for (int k = 0; k < MaxPanelAxes; ++k) {
        if (!gSavedTarg1[k].isEmpty()) {
            txtTarg1.at(k)->setText(gSavedTarg1[k]);
            txtTarg2.at(k)->setText(gSavedTarg2[k]);
        }
        m_targets[0][k] = cleanedValue(txtTarg1.at(k)->text());
        m_targets[1][k] = cleanedValue(txtTarg2.at(k)->text());
    }
}

KVLCycle::~KVLCycle()
{
    // Stores the boxes' text, not m_targets, so the next panel gets the targets back as they were
    // typed.
    for (int k = 0; k < MaxPanelAxes; ++k) {
        gSavedTarg1[k] = txtTarg1.at(k)->text();
        gSavedTarg2[k] = txtTarg2.at(k)->text();
    }
}

void KVLCycle::buildControls()
{
    frameCycle = makeFrame(this, QStringLiteral("frameCycle"), QStringLiteral("Cycle"), twips(0, 0, 4695, 4215));
    // The control always has the frame's size.
    setFixedSize(frameCycle->size());

    makeLabel(frameCycle, QStringLiteral("Label4"), QStringLiteral("Position 1"), twips(1080, 240, 1095, 255));
    makeLabel(frameCycle, QStringLiteral("Label5"), QStringLiteral("Position 2"), twips(2760, 240, 1095, 255));

    QFont unitFont = font();
    unitFont.setPointSizeF(8);
    for (int k = 0; k < MaxPanelAxes; ++k) {
        // Each axis row sits 375 twips below the one before it, starting at 510, so k = 2 puts its
        // row at 1260.
        const int top = 510 + 375 * k;
        auto* box = new QCheckBox(QStringLiteral("Axis %1").arg(k + 1), frameCycle);
        box->setObjectName(QStringLiteral("chkAxis_%1").arg(k));
        box->setToolTip(QStringLiteral(" Select an Axis "));
        box->setGeometry(twips(120, top, 900, 285));
        chkAxis.append(box);
        for (int target = 0; target < 2; ++target) {
            QLineEdit* edit = makeLineEdit(frameCycle, QStringLiteral("txtTarg%1_%2").arg(target + 1).arg(k), QString(),
                                           twips(1080 + 1680 * target, top, 1095, 285));
            edit->setToolTip(QStringLiteral(" Enter a Range "));
            // A committed edit reformats its box and updates that axis's target at once, so a
            // running cycle uses the new value the next time it sends PA.
            addNumberBox(edit, [this, target, k](QLineEdit*) { commitTarget(target, k); });
            (target == 0 ? txtTarg1 : txtTarg2).append(edit);
        }
    }
    // Unit labels 0 to 5 stand beside the position 1 boxes, 6 to 11 beside the position 2 boxes.
    for (int i = 0; i < 2 * MaxPanelAxes; ++i) {
        // Label i belongs to row i % MaxPanelAxes. The first MaxPanelAxes labels stand beside
        // position 1 and the rest beside position 2; setRow shows or hides both labels of a row
        // together.
        auto* units = makeLabel(frameCycle, QStringLiteral("lblUnits_%1").arg(i), QStringLiteral("counts"),
                                twips(i < MaxPanelAxes ? 2205 : 3885, 540 + 375 * (i % MaxPanelAxes), 540, 255));
        units->setFont(unitFont);
        lblUnits.append(units);
    }

    makeLabel(frameCycle, QStringLiteral("Label1"), QStringLiteral("Dwell"), twips(120, 2850, 555, 255));
    txtDwell = makeLineEdit(frameCycle, QStringLiteral("txtDwell"), QStringLiteral("1"), twips(720, 2820, 615, 285));
    txtDwell->setToolTip(QStringLiteral(" Enter the Dwell time "));
    // The dwell box is committed through eventFilter, both on Enter and on losing focus, and only
    // losing focus warns about a dwell of zero or less.
    txtDwell->installEventFilter(this);
    makeLabel(frameCycle, QStringLiteral("Label2"), QStringLiteral("Seconds"), twips(1395, 2850, 780, 255));

    btnGo = new QPushButton(frameCycle);
    btnGo->setObjectName(QStringLiteral("btnGo"));
    btnGo->setGeometry(twips(120, 3300, 615, 615));
    btnGo->setIconSize(QSize(32, 32));
    connect(btnGo, &QPushButton::clicked, this, &KVLCycle::btnGo_Click);
    // The button starts with the start picture, and startCycle, refuse and endCycle swap it.
    showPicture(false);
    makeLabel(frameCycle, QStringLiteral("Label3"), QStringLiteral("Start/Stop All Axes"), twips(840, 3480, 1575, 255));

    makeLabel(frameCycle, QStringLiteral("lblCount0"), QStringLiteral("Cycle Count"), twips(2760, 2850, 1095, 255));
    lblCount = makeLabel(frameCycle, QStringLiteral("lblCount"), QStringLiteral("0"), twips(2760, 3135, 1095, 285));
    lblCount->setToolTip(QStringLiteral(" Number of Cycles "));
    lblCount->setFrameShape(QFrame::Panel);
    lblCount->setFrameShadow(QFrame::Sunken);
    lblCount->setAlignment(Qt::AlignCenter);
    cmdReset = new QPushButton(QStringLiteral("Reset"), frameCycle);
    cmdReset->setObjectName(QStringLiteral("cmdReset"));
    cmdReset->setToolTip(QStringLiteral(" Set the Cycle Counter to Zero "));
    cmdReset->setGeometry(twips(2760, 3540, 1095, 375));
    connect(cmdReset, &QPushButton::clicked, this, &KVLCycle::cmdReset_Click);
}

void KVLCycle::showPicture(bool stop)
{
    btnGo->setIcon(goPicture(stop));
    // The button has no caption; its name says which picture it shows.
    btnGo->setAccessibleName(stop ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

// ---------------------------------------------------------------------------------------------
// Binding and axis set-up

void KVLCycle::setUp()
{
    // A cycle does not carry over to another link.
    if (m_Cycling)
        endCycle();
    // Probes the axes again for the new link, which also clears the saved targets.
    InitializeAxes();
}

void KVLCycle::InitializeAxes()
{
    // No bus test: in demo mode every reply is empty and every axis is found without a motor.
    if (!isBound() || !linkOpen())
        return;
    // The saved targets are cleared once the link is probed, so a panel made while this one lives
    // does not take up the old targets.
    for (int k = 0; k < MaxPanelAxes; ++k) {
        gSavedTarg1[k].clear();
        gSavedTarg2[k].clear();
    }

    // Enables or disables one axis row (its tick box and both target boxes) and shows or hides
    // both of its unit labels.
    auto setRow = [this](int k, bool present) {
        chkAxis.at(k)->setEnabled(present);
        txtTarg1.at(k)->setEnabled(present);
        txtTarg2.at(k)->setEnabled(present);
        lblUnits.at(k)->setVisible(present);
        lblUnits.at(k + MaxPanelAxes)->setVisible(present);
    };

    // Only axes 1 up to the probed count are asked; the rows above that count are disabled after
    // the loop.
    const int count = probedAxisCount();
    for (int axis = 1; axis <= count; ++axis) {
        int flag = 0;
        // QM tells whether the axis has a motor ("1") or not ("0"). A failed read stops the
        // probing at once and leaves every later row untouched.
        const Read read = readFlag(query(axis, QStringLiteral("QM")), flag);
        if (read == Read::Failed)
            return;
        // An axis whose probe went unanswered keeps its row as it was.
        if (read == Read::Read) {
            setRow(axis - 1, flag != 0);
            if (flag == 0)
                continue;
        }
        // The units through the one checked parse, into the cache's record; demo mode's empty
        // reply names no unit.
        double code = -1;
        // SN gives the displacement unit code and is kept in the cache's record. Codes 0 to 11
        // index kUnitLabels, so code 2 writes "mm" on both labels of the row.
        const Read units =
            readRecorded(short(axis), MotionParameterCache::Field::DisplacementUnits, query(axis, QStringLiteral("SN")), code);
        if (units == Read::Failed)
            return;
        // A code outside 0 to 11, or no chosen bus, leaves the labels as they were ("counts" from
        // construction).
        if (units == Read::Read && busChosen() && code >= 0 && code <= 11) {
            const QString name = QString::fromLatin1(kUnitLabels[int(code)]);
            lblUnits.at(axis - 1)->setText(name);
            lblUnits.at(axis - 1 + MaxPanelAxes)->setText(name);
        }
    }
    // Rows beyond the probed count have no axis to drive, so they are always disabled.
    for (int axis = count + 1; axis <= MaxPanelAxes; ++axis)
        setRow(axis - 1, false);
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void KVLCycle::btnGo_Click()
{
    // A running cycle can always be stopped, whatever became of the link.
    if (m_Cycling) {
        // The stop goes through stopRunningCycle, which sends ST to the ticked axes and then ends
        // the cycle.
        stopRunningCycle();
        return;
    }
    if (!passesGuards(GuardBound | GuardBus))
        return;
    // The form lock is taken before the link is checked. Every way out that does not start a cycle
    // releases it, either here or in refuse; startCycle keeps it.
    takeFormLock(FormJog, FormHome);
    if (!linkOpen()) {
        offerReset();
        releaseFormLock();
        return;
    }

    // Each ticked axis within the probed count has its boxes read into m_targets. Equal positions
    // on any ticked axis refuse the start, and so does a selection with no axis ticked.
    bool anyTicked = false;
    const int count = probedAxisCount();
    for (int axis = 1; axis <= count; ++axis) {
        const int k = axis - 1;
        if (!chkAxis.at(k)->isChecked())
            continue;
        anyTicked = true;
        double first = 0.0;
        double second = 0.0;
        readBox(txtTarg1.at(k), first);
        readBox(txtTarg2.at(k), second);
        m_targets[0][k] = first;
        m_targets[1][k] = second;
        // For example, if both boxes of axis 2 read 10, the panel shows the "same value on Axis 2"
        // message and no cycle starts.
        if (first == second) {
            refuse(QStringLiteral("Positions 1 and 2 have the same value on Axis ") + NumberText::integerText(axis)
                       + QStringLiteral(".\r\n\r\nPlease change the values and try again."),
                   platform::vbMsgBoxSetForeground + platform::vbExclamation, QStringLiteral("Moxtrel"));
            return;
        }
    }
    if (!anyTicked) {
        refuse(QStringLiteral("You must select at least one Axis to Cycle."), platform::vbCritical,
               QStringLiteral("Cycle Error"));
        return;
    }
    // The dwell is read from the box text at start, whether or not it was ever committed through
    // eventFilter.
    m_dwellSeconds = NumberText::parseReply(txtDwell->text());
    startCycle();
}

// Undoes a start in progress (lock, event, flags, picture) and only then shows the message, so the
// panel's state is settled before the message box opens.
void KVLCycle::refuse(const QString& prompt, int style, const QString& title)
{
    releaseFormLock();
    raiseCyclingEvent(false);
    m_Cycling = false;
    m_CycleActive = false;
    showPicture(false);
    platform::MsgBox(prompt, style, title);
}

void KVLCycle::startCycle()
{
    // Nothing is sent here: the engine begins at its next acting tick. The lock stays taken.
    m_CycleState = 0;
    // m_CycleActive lets onTimer run the engine, and m_Cycling marks that a cycle exists, so a
    // stop can always reach it.
    m_Cycling = true;
    m_CycleActive = true;
    showPicture(true);
    raiseCyclingEvent(true);
}

void KVLCycle::StopCycle()
{
    // A stop is never unsafe: with a bus chosen the ticked axes are stopped whether or not a cycle
    // runs. Only a lock this panel holds is released. With the link gone there is nothing to send
    // to, but a cycle that ran ends all the same (the link's tick no longer tells the engine).
    if (!busChosen()) {
        // Without a bus the cycle ends here, unless a stop is already sending its commands, since
        // that stop ends the cycle itself.
        if (m_Cycling && !m_stopping)
            endCycle();
        return;
    }
    stopRunningCycle();
}

void KVLCycle::stopRunningCycle()
{
    // A second stop that arrives while the ST commands go out is ignored, because the stop already
    // under way ends the cycle.
    if (m_stopping)
        return;
    m_stopping = true;
    // The engine stops acting before any stop command goes out.
    m_CycleState = 7;
    m_CycleActive = false;
    // Raising m_stops tells any engine exchange still under way, through afterExchange, that its
    // step is abandoned.
    ++m_stops;
    // sendCommand and pumpEvents may run events that destroy the panel; self reveals that, and in
    // that case nothing of the panel is touched again.
    QPointer<KVLCycle> self(this);
    for (int axis = 1; axis <= probedAxisCount(); ++axis) {
        if (!chkAxis.at(axis - 1)->isChecked())
            continue;
        const int status = sendCommand(command(axis, QStringLiteral("ST")));
        if (!self)
            return;
        // A broken link ends the cycle all the same.
        if (status == -2)
            break;
        if (!pumpEvents())
            return;
    }
    m_stopping = false;
    endCycle();
}

void KVLCycle::endCycle()
{
    // State 7 matches no case in runState, so the engine does nothing there; startCycle sets the
    // state back to 0.
    m_CycleState = 7;
    m_CycleActive = false;
    ++m_stops;
    releaseFormLock();
    m_Cycling = false;
    showPicture(false);
    raiseCyclingEvent(false);
}

void KVLCycle::raiseCyclingEvent(bool moving)
{
    bool Moving = moving;
    emit CyclingEvent(Moving);
}

void KVLCycle::cmdReset_Click()
{
    // Only the count and its label are reset, so a running cycle goes on counting from 0.
    m_MoveCount = 0;
    lblCount->setText(QStringLiteral("0"));
}

// ---------------------------------------------------------------------------------------------
// Engine

void KVLCycle::onTimer()
{
    // An unbound panel does nothing on the timer; a link that is no longer usable ends a running
    // cycle unless a stop is already under way.
    if (!isBound())
        return;
    // A link that went away mid-cycle ends the cycle; it is not resumed when the link returns.
    if (m_Cycling && !m_stopping && !linkUsable()) {
        endCycle();
        return;
    }
    if (!busChosen())
        return;
    // m_ticks.tick() decides which timer ticks act, and m_engineRunning keeps a tick that arrives
    // while runState pumps events from entering the engine a second time.
    if (!m_ticks.tick() || !m_CycleActive || m_engineRunning)
        return;
    m_engineRunning = true;
    // When the panel is gone nothing of it may be touched, so m_engineRunning is cleared only on
    // the other outcomes.
    if (runState() == Outcome::Gone)
        return;
    m_engineRunning = false;
}

KVLCycle::Outcome KVLCycle::runState()
{
    Outcome outcome = Outcome::Finished;
    // Runs one step per acting tick: 0 sends MO to every ticked axis; 1 moves to position 1; 2
    // waits for motion done; 3 dwells; 4 moves to position 2; 5 waits; 6 dwells and goes back to
    // 1. A step that does not finish stays in its state and runs from its start at a later tick.
    switch (m_CycleState) {
    case 0:
        outcome = sendToTickedAxes(QStringLiteral("MO"), -1);
        if (outcome == Outcome::Finished)
            m_CycleState = 1;
        break;
    case 1:
    case 4:
        outcome = sendToTickedAxes(QStringLiteral("PA"), m_CycleState == 1 ? 0 : 1);
        if (outcome == Outcome::Finished) {
            // Each completed move adds one, so a full round trip adds 2, and the count is capped
            // at the qint32 maximum.
            if (m_MoveCount < std::numeric_limits<qint32>::max())
                ++m_MoveCount;
            lblCount->setText(NumberText::integerText(m_MoveCount));
            m_CycleState = m_CycleState == 1 ? 2 : 5;
        }
        break;
    case 2:
    case 5:
        outcome = pollMotionDone();
        if (outcome == Outcome::Finished) {
            // For example, a dwell of 1.5 s reached at tick 10000 ends once the clock passes
            // 11500; std::min caps the milliseconds at 1e15, so the conversion to qint64 cannot
            // overflow.
            const qint64 now = platform::Clock::tickMs();
            const double ms = m_dwellSeconds * 1000.0;
            // A dwell of 0 or less is over at the next acting tick.
            m_DwellEnd = ms > 0 ? now + qint64(std::min(ms, 1e15)) : now - 1;
            m_CycleState = m_CycleState == 2 ? 3 : 6;
        }
        break;
    case 3:
    case 6:
        // The comparison is strict, so the dwell is over only once the clock has passed
        // m_DwellEnd.
        if (platform::Clock::tickMs() > m_DwellEnd)
            m_CycleState = m_CycleState == 3 ? 4 : 1;
        break;
    default:
        break;
    }
    return outcome;
}

KVLCycle::Outcome KVLCycle::sendToTickedAxes(const QString& mnemonic, int target)
{
    // Keeps the stop count from before the first exchange, so afterExchange can tell whether a
    // stop came while events were pumped.
    const quint64 stops = m_stops;
    QPointer<KVLCycle> self(this);
    for (int axis = 1; axis <= probedAxisCount(); ++axis) {
        if (!chkAxis.at(axis - 1)->isChecked())
            continue;
        // MO goes out with no value (target -1), while PA carries that axis's target for the
        // position being sent.
        const QString value = target < 0 ? QString() : valueText(m_targets[target][axis - 1]);
        const int status = sendCommand(command(axis, mnemonic, value));
        const Outcome after = afterExchange(self, status, stops);
        if (after != Outcome::Finished)
            return after;
    }
    return Outcome::Finished;
}

KVLCycle::Outcome KVLCycle::pollMotionDone()
{
    const quint64 stops = m_stops;
    QPointer<KVLCycle> self(this);
    QString reply;
    // Axes are asked in order, and the first one not done returns Waiting, so the next acting tick
    // asks again from axis 1.
    for (int axis = 1; axis <= probedAxisCount(); ++axis) {
        if (!chkAxis.at(axis - 1)->isChecked())
            continue;
        const int status = sendQuery(query(axis, QStringLiteral("MD"), AxisForm::Blank), reply);
        const Outcome after = afterExchange(self, status, stops);
        if (after != Outcome::Finished)
            return after;
        // An axis is done only by its own answer: a query lost or not sent keeps the cycle waiting.
        int done = 0;
        if (!ReadMarks::replyFlag(status, reply, done) || done == 0)
            return Outcome::Waiting;
    }
    return Outcome::Finished;
}

KVLCycle::Outcome KVLCycle::afterExchange(const QPointer<KVLCycle>& self, int status, quint64 stops)
{
    // Static: the exchange may have destroyed the panel, so it is reached only through self.
    if (!self)
        return Outcome::Gone;
    // Status -2 from an exchange ends the cycle, in the same way as a broken link ends a stop.
    if (status == -2) {
        self->endCycle();
        return Outcome::Abandoned;
    }
    if (!self->pumpEvents())
        return Outcome::Gone;
    // A stop during the exchange changed m_stops, so the step is dropped without touching the
    // state that stop set.
    if (self->m_stops != stops)
        return Outcome::Abandoned;
    return Outcome::Finished;
}

// ---------------------------------------------------------------------------------------------
// Boxes

void KVLCycle::commitTarget(int target, int index)
{
    QLineEdit* box = (target == 0 ? txtTarg1 : txtTarg2).at(index);
    reformatBox(box, 4);
    // What the box shows is what the engine moves to.
    m_targets[target][index] = NumberText::parseLocale(box->text());
}

bool KVLCycle::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == txtDwell) {
        // Enter commits the dwell without a warning, while losing focus commits it and warns when
        // the value is zero or less.
        if (isEnterKey(e))
            commitDwell(false);
        else if (e->type() == QEvent::FocusOut)
            commitDwell(true);
    }
    return PanelBase::eventFilter(watched, e);
}

void KVLCycle::commitDwell(bool leaving)
{
    QString text = txtDwell->text();
    Global::CleanNumericText(text);
    // The text is cleaned, rewritten through displayText and parsed back, so m_dwellSeconds is
    // exactly the value the box shows.
    const float seconds = static_cast<float>(NumberText::parseLocale(text));
    txtDwell->setText(NumberText::displayText(seconds, 0));
    m_dwellSeconds = NumberText::parseLocale(txtDwell->text());
    // The warning puts the focus back on the box but keeps the value; a start still uses such a
    // dwell, which runState treats as over at the next acting tick.
    if (leaving && m_dwellSeconds <= 0) {
        platform::MsgBox(QStringLiteral("You must enter a dwell value greater than zero.\rPlease change the value and try again."),
                         platform::vbMsgBoxSetForeground + platform::vbExclamation, QStringLiteral("KVL7100"));
        txtDwell->setFocus();
    }
}

const platform::DispatchTable* KVLCycle::dispatchTable(const QString& interfaceName) const
{
    // The table is built once, on first use. An empty interface name or the table's own name gets
    // it, and any other name gets nullptr.
    static const platform::DispatchTable table = buildTable();
    if (!interfaceName.isEmpty() && interfaceName != table.interfaceName())
        return nullptr;
    return &table;
}

QVector<QPair<int, QString>> KVLCycle::eventTable() const
{
    // Event id 1 is CyclingEvent, raised with true on a start and with false on every end or
    // refused start.
    return {{1, QStringLiteral("CyclingEvent")}};
}
