/*
 * Carries out the behaviour every panel shares: binding to a KVLComm and its CGuiState, guarded
 * exchanges that end in the failure path on -2, command text, motor probing, number-box cleaning,
 * the form lock, the outer-frame property, deletion held off while busy, and view tracking for
 * display-only panels. setCommControl connects the control's signals as the Options ask and then
 * runs setUp and fitTexts, so every exchange and fit comes after binding. One event filter serves
 * three jobs: it commits number boxes, empties boxes filled on an earlier link session, and
 * follows the minimising of the watched window. m_busyDepth is shared by BusyScope, pumpEvents,
 * event() and endBusy, and m_viewStale by readWanted, showEvent and refreshIfStale.
 */
#include "library/panels/PanelBase.h"

#include "library/link/CGuiState.h"
#include "library/link/Global.h"
#include "library/link/KVLComm.h"
#include "library/link/KVLGlobal.h"
#include "library/link/NumberText.h"
#include "library/link/ReadMarks.h"
#include "platform/RuntimeError.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/ProgramFont.h"
#include "platform/ui/TextFit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

using platform::RuntimeError;

namespace {

// The one property name used for persisting and for reporting the border style, so what is written
// and what is announced always agree.
const QString kShowFrameKey = QStringLiteral("ShowFrame");

} // namespace

PanelBase::PanelBase(const Options& options, QWidget* parent)
    : platform::Control(parent)
    , m_options(options)
{
    // The layouts are placed in twips for the controller family's usual 8-point dialog font; a
    // host's larger default would clip captions. The family stays the host's.
    QFont small = font();
    small.setPointSizeF(platform::ProgramFont::PointSize);
    // Children created later inherit this font through Qt's font propagation, so the layouts built
    // in setUp are measured with it.
    setFont(small);
}

PanelBase::~PanelBase()
{
    // A panel that goes while it holds the lock frees the other panels; its own FormStatus
    // handler is no longer wanted.
    if (mobjGuiState)
        disconnect(mobjGuiState, nullptr, this, nullptr);
    // Does nothing when no lock is held, so the destructor is harmless for panels that never took
    // one.
    releaseFormLock();
}

// ---------------------------------------------------------------------------------------------
// Binding

void PanelBase::setCommControl(KVLComm* comm)
{
    // The lock belongs to the state it was taken on.
    releaseFormLock();
    // Drops every connection from the old control to this panel, so its ticks and LinkGivingUp
    // stop arriving; rebinding the same control would otherwise connect each signal twice.
    if (m_CommControl)
        disconnect(m_CommControl, nullptr, this, nullptr);
    if (mobjGuiState)
        disconnect(mobjGuiState, nullptr, this, nullptr);
    m_CommControl = comm;
    // Cleared before the Options are consulted, so a panel that keeps no CGuiState never holds the
    // previous control's state.
    mobjGuiState = nullptr;
    // Unbinding stops here: neither setUp nor fitTexts runs without a control.
    if (!comm)
        return;
    // Motion the panel holds is stopped before a failed link is given up.
    connect(comm, &KVLComm::LinkGivingUp, this, [this] { stopHeldMotion(); });
    if (m_options.handlesTimer)
        connect(comm, &KVLComm::Timer, this, [this] {
            // The control decides, given the panel's m_tickLeft flag, whether this tick is the
            // panel's turn; onTimer runs only then.
            if (m_CommControl && m_CommControl->takeTickTurn(m_tickLeft))
                onTimer();
        });
    if (m_options.keepsGuiState) {
        mobjGuiState = comm->GetGuiStateObject();
        connectGuiState();
    }
    // setUp comes first so that fitTexts measures the captions setUp puts in.
    setUp();
    fitTexts();
}

void PanelBase::fitTexts()
{
    // The layout is grown while each reserved unit label shows its widest possible text, so any
    // unit an axis takes later still fits.
    withWidestUnits([this] { platform::TextFit::fit(this); });
}

void PanelBase::reserveUnitRoom(QLabel* label, const QString& pattern)
{
    m_unitLabels.append(qMakePair(QPointer<QLabel>(label), pattern));
}

void PanelBase::withWidestUnits(const std::function<void()>& fit)
{
    QList<QPair<QPointer<QLabel>, QString>> shown;
    for (const auto& [label, pattern] : m_unitLabels) {
        // A label destroyed since it was reserved is skipped; its QPointer is null.
        if (!label)
            continue;
        shown.append(qMakePair(label, label->text()));
        // Starts from the label's current text, so fitting never makes less room than the label
        // already needs; a pattern's text replaces it only when strictly wider.
        QString widest = label->text();
        const QFontMetrics fm(label->font());
        for (const QString& name : Global::gUnitNames) {
            const QString text = pattern.arg(name);
            if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest))
                widest = text;
        }
        label->setText(widest);
    }
    fit();
    // Each label gets back the text it showed before fitting; one deleted during the fit is
    // skipped.
    for (const auto& [label, text] : shown) {
        if (label)
            label->setText(text);
    }
}

void PanelBase::connectGuiState()
{
    // A panel that keeps no CGuiState gets neither FormStatus nor AxisChange.
    if (!mobjGuiState)
        return;
    connect(mobjGuiState, &CGuiState::FormStatus, this,
            [this](short FormID, short State) { onFormStatus(FormID, State); });
    if (m_options.handlesAxisChange) {
        connect(mobjGuiState, &CGuiState::AxisChange, this,
                [this](short NewAxis, short OldAxis) { onAxisChange(NewAxis, OldAxis); });
    }
}

KVLComm* PanelBase::commFromVariant(const QVariant& value)
{
    // An invalid or null variant unbinds by returning nullptr; any other value that is not a
    // KVLComm, including one holding no QObject, throws TypeMismatch.
    if (!value.isValid() || value.isNull())
        return nullptr;
    QObject* object = value.value<QObject*>();
    auto* comm = qobject_cast<KVLComm*>(object);
    if (!comm)
        throw RuntimeError::standard(RuntimeError::TypeMismatch);
    return comm;
}

void PanelBase::onFormStatus(short FormID, short State)
{
    // A FormNone panel ignores FormStatus; for its own identifier, State 0 disables the panel and
    // any other value enables it.
    if (m_options.formId != FormNone && FormID == m_options.formId)
        setEnabled(State != 0);
}

void PanelBase::onAxisChange(short NewAxis, short OldAxis)
{
    Q_UNUSED(OldAxis);
    // Ignores an axis outside 1 to 6 or beyond the options followed: with four options registered,
    // NewAxis 5 does nothing.
    if (!isPanelAxis(NewAxis) || NewAxis > m_followed.size())
        return;
    if (QAbstractButton* option = m_followed.at(NewAxis - 1))
        option->setChecked(true);
}

void PanelBase::followCurrentAxis(const QList<QAbstractButton*>& options)
{
    m_followed.clear();
    // At most MaxPanelAxes options are followed. Each captures its own index, so option i writes
    // axis i + 1, and only when it turns on; the option an exclusive group turns off writes
    // nothing.
    for (int i = 0; i < options.size() && i < MaxPanelAxes; ++i) {
        m_followed.append(options.at(i));
        connect(options.at(i), &QAbstractButton::toggled, this, [this, i](bool on) {
            if (on && mobjGuiState)
                mobjGuiState->setCurrentAxis(short(i + 1));
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Guards and exchange

bool PanelBase::busChosen() const
{
    return m_CommControl && m_CommControl->BusType() != BUS_TYPE_NONE;
}

bool PanelBase::linkOpen() const
{
    return m_CommControl && m_CommControl->IsOpen();
}

bool PanelBase::passesGuards(int guards) const
{
    // Without a control only an empty guard set passes: passesGuards(0) is true,
    // passesGuards(GuardBus) false. GuardBound needs no test of its own, since any non-zero set
    // fails here.
    if (!m_CommControl)
        return guards == 0;
    if ((guards & GuardBus) && m_CommControl->BusType() == BUS_TYPE_NONE)
        return false;
    if ((guards & GuardOpen) && !m_CommControl->IsOpen())
        return false;
    return true;
}

int PanelBase::sendCommand(const QString& line)
{
    // Nothing is sent without a control; -1 is not the failure path.
    if (!m_CommControl)
        return -1;
    const int status = m_CommControl->SendAscii(line);
    if (status == -2)
        return reportLinkFailure();
    return status;
}

int PanelBase::sendQuery(const QString& line, QString& reply)
{
    if (!m_CommControl)
        return -1;
    const int status = m_CommControl->SendReadAscii(line, reply);
    // Set on every query, so pollInTurn always sees whether the most recent query went out.
    m_queryNotSent = status == KVLComm::QueryNotSent;
    if (status == -2)
        return reportLinkFailure();
    return status;
}

void PanelBase::pollInTurn(int count, int& next, const std::function<bool(int index)>& poll)
{
    // Example with count 6 and next 4: the indices polled are 4, 5, 0, 1, 2, 3. next is reset
    // first, so a completed round or a failed poll leaves it at 0.
    const int first = (next >= 0 && next < count) ? next : 0;
    next = 0;
    for (int n = 0; n < count; ++n) {
        const int index = (first + n) % count;
        m_queryNotSent = false;
        if (!poll(index))
            return;
        // When the burst runs out after index 5 and that query was sent, next becomes (5 + 1) % 6
        // = 0; when it was not sent, next stays 5. Running out on the round's last poll leaves 0,
        // because the round is complete.
        if (m_CommControl && m_CommControl->TickBurstSpent()) {
            if (m_queryNotSent)
                next = index;
            else if (n + 1 < count)
                next = (index + 1) % count;
            return;
        }
    }
}

int PanelBase::reportLinkFailure()
{
    RuntimeError error = RuntimeError::standard(RuntimeError::BreakInCommunications);
    if (m_CommControl)
        m_CommControl->HandleError(error);
    // Always -2, so a caller can return this method's result directly.
    return -2;
}

void PanelBase::offerReset()
{
    if (m_CommControl)
        KVLGlobal::ResetSystem(*m_CommControl);
}

bool PanelBase::pumpEvents(int ms)
{
    // Only the local pointer is read after the pump: the panel may be gone by then.
    QPointer<PanelBase> self(this);
    BusyScope busy(*this);
    if (ms <= 0)
        platform::Clock::pumpOnce();
    else
        platform::Clock::pumpFor(ms);
    return !self.isNull();
}

// ---------------------------------------------------------------------------------------------
// Command text and replies

QString PanelBase::axisText(int axis, AxisForm form)
{
    const QString digits = NumberText::integerText(axis);
    // Axis 3 with AxisForm::Blank gives " 3"; with Plain it gives "3".
    return form == AxisForm::Blank ? QLatin1Char(' ') + digits : digits;
}

QString PanelBase::command(int axis, const QString& mnemonic, const QString& value, AxisForm form)
{
    return axisText(axis, form) + mnemonic + value + QLatin1Char('\r');
}

QString PanelBase::query(int axis, const QString& mnemonic, AxisForm form)
{
    return axisText(axis, form) + mnemonic + QLatin1Char('?') + QLatin1Char('\r');
}

QString PanelBase::controllerCommand(const QString& mnemonic)
{
    return mnemonic + QLatin1Char('\r');
}

QString PanelBase::valueText(double value)
{
    return NumberText::blankSignedDouble(value);
}

QString PanelBase::valueText(float value)
{
    return NumberText::blankSignedSingle(value);
}

QRect PanelBase::twips(int left, int top, int width, int height)
{
    // Example: twips(1200, 300, 1000, 285) gives the rectangle (80, 20, 67, 19), because 1000 / 15
    // = 66.67 rounds up to 67.
    return QRect(qRound(left / 15.0), qRound(top / 15.0), qRound(width / 15.0), qRound(height / 15.0));
}

// ---------------------------------------------------------------------------------------------
// Axis probing

int PanelBase::probedAxisCount() const
{
    if (!mobjGuiState)
        return 0;
    // Without a CGuiState the count is 0, so probeMotors probes nothing; a MaxAxes above 6 is cut
    // to 6.
    return std::clamp(int(mobjGuiState->MaxAxes()), 0, int(MaxPanelAxes));
}

int PanelBase::probeMotors(MotorTable& table, const std::function<void(int axis, int flag)>& perAxis)
{
    // Every entry is filled before any query, so a failure part-way leaves the remaining probed
    // axes at MotorUnread and the axes not probed at 0. With MaxAxes 4 and a failure at axis 3 the
    // table reads {f1, f2, -1, -1, 0, 0}.
    table.fill(0);
    const int count = probedAxisCount();
    for (int axis = 1; axis <= count; ++axis)
        table[axis - 1] = MotorUnread;
    for (int axis = 1; axis <= count; ++axis) {
        int flag = 0;
        const Read read = readFlag(query(axis, QStringLiteral("QM")), flag);
        if (read == Read::Failed)
            return -2;
        if (read == Read::Unread)
            continue;
        table[axis - 1] = flag;
        if (perAxis)
            perAxis(axis, flag);
    }
    return 0;
}

void PanelBase::enableAxisOptions(const QList<QAbstractButton*>& options, const MotorTable& table)
{
    for (int i = 0; i < options.size() && i < MaxPanelAxes; ++i) {
        // An unread entry leaves its option unchanged; 0, meaning no motor or no probe, disables
        // it; any other flag enables it.
        if (table[i] != MotorUnread)
            options.at(i)->setEnabled(table[i] != 0);
    }
}

PanelBase::Read PanelBase::readValue(const QString& line, NumberText::Target target, double& value)
{
    QString reply;
    const int status = sendQuery(line, reply);
    if (status == -2)
        return Read::Failed;
    // Demo mode answers every query with nothing, which it shows as 0 as designed.
    if (!busChosen()) {
        value = 0;
        return Read::Read;
    }
    return ReadMarks::replyValue(status, reply, ReadMarks::Reply::Decimal, target, value) ? Read::Read : Read::Unread;
}

PanelBase::Read PanelBase::readRecorded(short axis, MotionParameterCache::Field field, const QString& line,
                                        double& value)
{
    QString reply;
    const int status = sendQuery(line, reply);
    if (status == -2)
        return Read::Failed;
    // Unbound: sendQuery sent nothing, so there is no value.
    if (!m_CommControl)
        return Read::Unread;
    // The record sees every reply, demo ones included, before the demo test replaces the value
    // with 0.
    const std::optional<double> known = m_CommControl->recordReply(axis, field, status, reply);
    if (!busChosen()) {
        value = 0;
        return Read::Read;
    }
    // Unknown on this session: value is left as the caller had it.
    if (!known)
        return Read::Unread;
    value = *known;
    return Read::Read;
}

PanelBase::Read PanelBase::readFlag(const QString& line, int& flag)
{
    QString reply;
    const int status = sendQuery(line, reply);
    if (status == -2)
        return Read::Failed;
    if (!busChosen()) {
        // In demo mode every probed axis therefore records 0, and enableAxisOptions disables its
        // option.
        flag = 0;
        return Read::Read;
    }
    return ReadMarks::replyFlag(status, reply, flag) ? Read::Read : Read::Unread;
}

// ---------------------------------------------------------------------------------------------
// Building controls

QGroupBox* PanelBase::makeFrame(QWidget* parent, const QString& name, const QString& caption, const QRect& place)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    return box;
}

QLabel* PanelBase::makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}

QLineEdit* PanelBase::makeLineEdit(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    return edit;
}

// ---------------------------------------------------------------------------------------------
// Number boxes

void PanelBase::addNumberBox(QLineEdit* box, std::function<void(QLineEdit*)> committed)
{
    // The QPointer lets a deleted box drop out of matching in eventFilter without being
    // unregistered.
    m_numberBoxes.append({QPointer<QLineEdit>(box), std::move(committed)});
    box->installEventFilter(this);
}

namespace {

// A key that changes a line edit's text.
bool isEditingKey(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(e);
    // Backspace, Delete, cut, paste or printable text count as edits; Tab, arrows and control
    // characters do not, so moving through a box keeps its stale text.
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->matches(QKeySequence::Paste)
        || key->matches(QKeySequence::Cut))
        return true;
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

void PanelBase::markEditsWithSession(QLineEdit* box, quint64& session)
{
    // session is held by address and captured by reference, so the variable it refers to must
    // outlive the box's registration.
    m_sessionBoxes.append({QPointer<QLineEdit>(box), &session});
    box->installEventFilter(this);
    // textEdited fires for the user's edits and not for setText. An edit made on a stale session,
    // such as a mouse paste, empties the box and sets session to 0, so the box holds no value; any
    // other edit marks the current session.
    connect(box, &QLineEdit::textEdited, this, [this, box, &session] {
        if (session != 0 && !isCurrentSession(session)) {
            box->clear();
            session = 0;
            return;
        }
        session = linkSession();
    });
}

bool PanelBase::eventFilter(QObject* watched, QEvent* e)
{
    // Return or Enter commits the box, as losing the focus does.
    const bool enter = e->type() == QEvent::KeyPress
        && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter);
    if (enter || e->type() == QEvent::FocusOut) {
        for (const auto& entry : std::as_const(m_numberBoxes)) {
            if (entry.first != watched)
                continue;
            QLineEdit* box = entry.first;
            // An unread, empty box is left as it is, and its committed callback is not called.
            if (numberBoxUnread(box))
                break;
            QString text = box->text();
            // The cleaned text replaces the box's text before the panel's callback reads it.
            box->setText(Global::CleanNumericText(text));
            if (entry.second)
                entry.second(box);
            break;
        }
    }
    if (isEditingKey(e)) {
        for (const auto& entry : std::as_const(m_sessionBoxes)) {
            quint64& session = *entry.second;
            if (entry.first != watched)
                continue;
            // The key press reaches the filter before the box acts on it, so the key lands in the
            // emptied box. Marking the current session here makes the textEdited handler that
            // follows only mark it again.
            if (session != 0 && !isCurrentSession(session)) {
                entry.first->clear();
                session = linkSession();
            }
            break;
        }
    }
    // The panel's window being minimised or restored may bring a passed-over read due.
    if (watched == m_watchedWindow && e->type() == QEvent::WindowStateChange)
        refreshIfStale();
    // Nothing is consumed here: the box still receives its keys and focus events.
    return platform::Control::eventFilter(watched, e);
}

bool PanelBase::cleanBox(QLineEdit* box)
{
    QString text = box->text();
    Global::CleanNumericText(text);
    bool ok = false;
    NumberText::parseLocale(text, &ok);
    if (!ok) {
        // A lone minus sign or separator: no number to use.
        box->setText(NumberText::displayText(0.0, 4));
        return false;
    }
    box->setText(text);
    return true;
}

bool PanelBase::readBox(QLineEdit* box, double& value)
{
    value = 0.0;
    if (!cleanBox(box))
        return false;
    // Parses the cleaned text that cleanBox has just written back into the box.
    value = NumberText::parseLocale(box->text());
    return true;
}

void PanelBase::reformatBox(QLineEdit* box, int decimals)
{
    double value = 0.0;
    // When there is no number, value stays 0, so the box is rewritten as zero with the given
    // decimals.
    readBox(box, value);
    box->setText(NumberText::displayText(value, decimals));
}

// ---------------------------------------------------------------------------------------------
// Form lock

void PanelBase::takeFormLock(short first, short second)
{
    if (!mobjGuiState)
        return;
    // The two identifiers are recorded first, so releaseFormLock can undo them. DisableForms may
    // run other panels' handlers, and the QPointer skips the second call if those handlers
    // destroyed the state.
    m_lockHeld = true;
    m_lockFirst = first;
    m_lockSecond = second;
    QPointer<CGuiState> state = mobjGuiState;
    state->DisableForms(first);
    if (state)
        state->DisableForms(second);
}

void PanelBase::releaseFormLock()
{
    if (!m_lockHeld)
        return;
    // Cleared before EnableForms runs handlers, so a nested release does nothing; the second
    // identifier is copied in case a nested take overwrites m_lockSecond.
    m_lockHeld = false;
    QPointer<CGuiState> state = mobjGuiState;
    if (!state)
        return;
    const short second = m_lockSecond;
    state->EnableForms(m_lockFirst);
    if (state)
        state->EnableForms(second);
}

PanelBase::FormLockScope::FormLockScope(PanelBase& panel, short first, short second)
    : m_panel(&panel)
{
    panel.takeFormLock(first, second);
}

PanelBase::FormLockScope::~FormLockScope()
{
    // A panel destroyed meanwhile has released the lock itself.
    if (m_panel)
        m_panel->releaseFormLock();
}

// ---------------------------------------------------------------------------------------------
// Outer frame

void PanelBase::setOuterFrame(QGroupBox* frame, bool notifyHost)
{
    m_frame = frame;
    m_notifyShowFrame = notifyHost;
    // A frame registered later is given the style already chosen, which a property read may have
    // set before registration.
    setFrameBorderStyle(m_borderStyle);
}

void PanelBase::setFrameBorderStyle(short style)
{
    // Any non-zero style counts as 1, so only 0 and 1 are ever stored or persisted.
    m_borderStyle = style != 0 ? 1 : 0;
    if (m_frame)
        m_frame->setStyleSheet(m_borderStyle == 1 ? QString() : QStringLiteral("QGroupBox { border: none; }"));
}

bool PanelBase::ShowFrame() const
{
    return m_borderStyle == 1;
}

void PanelBase::setShowFrame(bool show)
{
    setFrameBorderStyle(show ? 1 : 0);
    // PropertyChanged goes out only when the frame was registered with notifyHost.
    if (m_notifyShowFrame)
        emit PropertyChanged(kShowFrameKey);
}

void PanelBase::InitProperties()
{
    if (m_frame)
        setFrameBorderStyle(1);
}

void PanelBase::ReadProperties(const platform::PropertyBag& bag)
{
    if (m_frame)
        setFrameBorderStyle(short(bag.ReadProperty(kShowFrameKey, QVariant::fromValue<short>(1)).toInt()));
}

void PanelBase::WriteProperties(platform::PropertyBag& bag) const
{
    if (m_frame)
        bag.WriteProperty(kShowFrameKey, QVariant::fromValue<short>(m_borderStyle), QVariant::fromValue<short>(1));
}

// ---------------------------------------------------------------------------------------------
// Busy state and loss of control

PanelBase::BusyScope::BusyScope(PanelBase& panel)
    : m_panel(&panel)
{
    // Counts nested scopes; the panel stays busy until the outermost one ends.
    ++panel.m_busyDepth;
}

PanelBase::BusyScope::~BusyScope()
{
    if (m_panel)
        m_panel->endBusy();
}

void PanelBase::endBusy()
{
    // A held deletion is posted again only when the depth reaches 0. With two nested scopes and a
    // deleteLater inside the inner one, depth 2 to 1 posts nothing and 1 to 0 posts the event.
    if (--m_busyDepth > 0 || !m_deletePending)
        return;
    m_deletePending = false;
    // The reposted event arrives at depth 0, so event() passes it to the base class, which deletes
    // the panel.
    QCoreApplication::postEvent(this, new QDeferredDeleteEvent());
}

bool PanelBase::event(QEvent* e)
{
    // Not destroyed under its own running loop: the deletion waits until the loop has ended.
    if (e->type() == QEvent::DeferredDelete && m_busyDepth > 0) {
        // Swallowed and remembered; endBusy posts it again.
        m_deletePending = true;
        return true;
    }
    return platform::Control::event(e);
}

void PanelBase::changeEvent(QEvent* e)
{
    platform::Control::changeEvent(e);
    // Another font (the application's or the host's) may need more room than the last one did.
    if (e->type() == QEvent::FontChange && isBound())
        fitTexts();
    // Disabling, for example by another panel's form lock through FormStatus, stops motion held by
    // a button.
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        stopHeldMotion();
}

void PanelBase::hideEvent(QHideEvent* e)
{
    platform::Control::hideEvent(e);
    // Runs on every hide, including the window closing.
    stopHeldMotion();
}

// ---------------------------------------------------------------------------------------------
// In view

bool PanelBase::inView() const
{
    // A panel never shown counts as in view unless its window is minimised.
    if (m_everShown && !isVisible())
        return false;
    return !window()->isMinimized();
}

bool PanelBase::readWanted()
{
    // Panels that are not display-only always read; a display-only panel out of view marks the
    // read as owed.
    if (!m_options.displayOnly || inView())
        return true;
    m_viewStale = true;
    return false;
}

void PanelBase::showEvent(QShowEvent* e)
{
    platform::Control::showEvent(e);
    m_everShown = true;
    if (m_options.displayOnly) {
        // The window is looked up on every show, because a host may have moved the panel into
        // another window since the last one.
        watchWindow();
        refreshIfStale();
    }
}

// The window holding the panel may change (a host embeds it into the multiple-document area).
void PanelBase::watchWindow()
{
    QWidget* top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    // A panel that is its own window gets no filter on itself.
    if (top != this)
        top->installEventFilter(this);
}

// After the event that brought the panel into view, not inside it: the read exchanges with the
// controller.
void PanelBase::refreshIfStale()
{
    if (!m_viewStale)
        return;
    // Deferred to the event loop, then checked again: the panel may have left view, or the owed
    // read may already have run. Queued calls that find m_viewStale cleared do nothing, and the
    // timer is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!m_viewStale || !inView())
            return;
        m_viewStale = false;
        refreshView();
    });
}
