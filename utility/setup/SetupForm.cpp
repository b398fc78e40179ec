/*
 * Implements the frame every set-up window shares. bindLink takes the main window's link and
 * builds a MotionEditView over the parameter cache for this window, then watches the record and
 * the GUI state's axis changes. Reads go through ask() and readValue(): a reply lands in the
 * cache's record for fields mapped with mapCacheField, else in the window's ReadMarks.
 * writeValue() sends only what isKnown() allows and gathers the rest for reportUnwritten().
 * followLink() runs first in these paths and, on a new link session, keeps the operator's edits
 * and moves the reads into m_earlierReads. An Exchange marks work that pumps events; record
 * changes seen meanwhile wait in m_showPending until it ends.
 */
#include "utility/setup/SetupForm.h"

#include "library/link/CGuiState.h"
#include "library/link/IMotion.h"
#include "library/link/KVLComm.h"
#include "library/panels/BitOnOff.h"
#include "platform/RuntimeError.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/MsgBox.h"
#include "utility/setup/NumberBox.h"
#include "utility/shell/FormPlaces.h"
#include "utility/shell/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMap>
#include <QPushButton>

#include <utility>

SetupForm::SetupForm(const QString& name, const QString& caption)
    : Form(name)
{
    setWindowTitle(caption);
    setBorderStyle(vbFixedSingle);
}

SetupForm::~SetupForm()
{
    // The cache keeps edits under this window's identity; they are dropped here so none outlive
    // the window.
    if (MotionParameterCache* c = cache())
        c->giveUpEdits(this);
}

void SetupForm::bindLink()
{
    // Without a main window the link held before stays in m_comm.
    if (frmMain* main = frmMain::instance())
        m_comm = main->KVLComm1();
    m_motionObject = m_comm.object();
    // The old view and record connection go before new ones are made, so binding again never
    // leaves a view of an earlier cache or two handlers for one change.
    m_view.reset();
    QObject::disconnect(m_recordWatch);
    if (MotionParameterCache* c = cache())
        m_view = std::make_unique<MotionEditView>(*c, this);
    // Only a motion object that is a KVLComm reports record changes to the window.
    if (auto* comm = qobject_cast<KVLComm*>(m_motionObject.data()))
        m_recordWatch = connect(comm, &KVLComm::ParameterRecordChanged, this, [this] { recordChanged(); });
    if (m_comm.isNull())
        return;
    mobjGuiState = m_comm.GetGuiStateObject();
    if (mobjGuiState) {
        connect(mobjGuiState.data(), &CGuiState::AxisChange, this,
                [this](short NewAxis, short OldAxis) { mobjguistate_AxisChange(NewAxis, OldAxis); });
    }
    // Unanswered queries are told apart only on an open link with a bus type other than 0; bus
    // type 0 is demo mode, as takeSnapshot treats it too.
    m_tracking = m_comm.IsOpen() && m_comm.BusType() != 0;
    m_session = linkSession();
    m_marks.clear();
    m_earlierReads.clear();
}

quint64 SetupForm::linkSession() const
{
    const MotionParameterCache* c = cache();
    return c ? c->linkSession() : 0;
}

void SetupForm::followLink()
{
    // Without a cache linkSession() is 0, so a window with no cache never starts afresh here.
    if (m_comm.isNull() || linkSession() == m_session)
        return;
    // A new session (an opening, a close, a change of bus, demo mode): none of what the window
    // holds is known to be this controller's.
    m_session = linkSession();
    m_tracking = m_comm.IsOpen() && m_comm.BusType() != 0;
    // What the operator set stays theirs; what was read belongs to the session gone.
    m_earlierReads = m_marks;
    m_earlierReads.clearEdits();
    m_marks.clearReads();
    // A word field's edit is bits laid on one controller's word, so it is forgotten with that
    // session's reads.
    for (int field : m_wordFields) {
        for (int axis = 1; axis <= ReadMarks::Axes; ++axis)
            m_marks.forget(axis, field);
    }
}

void SetupForm::recordChanged()
{
    // Only the first change since the last showing queues a call: three changes within one pass of
    // events give one showRecord.
    if (std::exchange(m_showPending, true))
        return;
    QMetaObject::invokeMethod(this, [this] { showRecordNow(); }, Qt::QueuedConnection);
}

void SetupForm::showRecordNow()
{
    // The window's own exchange shows what it leaves: the record is shown again once it ends.
    if (m_exchanging || !isLoaded())
        return;
    m_showPending = false;
    followLink();
    // Every box keeps uncommitted typing during showRecord, and only then; afterwards show
    // replaces box text again.
    for (const QPointer<NumberBox>& box : std::as_const(m_boxes)) {
        if (box)
            box->setKeepTyped(true);
    }
    showRecord();
    for (const QPointer<NumberBox>& box : std::as_const(m_boxes)) {
        if (box)
            box->setKeepTyped(false);
    }
}

bool SetupForm::tracksReads()
{
    followLink();
    return m_tracking;
}

void SetupForm::mobjguistate_AxisChange(short, short) {}

void SetupForm::Form_Unload(int&)
{
    // A window closed without Apply gives up what the operator set in it.
    if (MotionParameterCache* c = cache())
        c->giveUpEdits(this);
    KvlXGlobal::SaveFormPosition(this);
}

IMotion* SetupForm::motion() const
{
    if (!m_motionObject)
        return nullptr;
    if (m_view)
        return m_view.get();
    return dynamic_cast<IMotion*>(m_motionObject.data());
}

MotionParameterCache* SetupForm::cache() const
{
    return dynamic_cast<MotionParameterCache*>(m_motionObject.data());
}

void SetupForm::mapCacheField(int field, const char* property)
{
    // A field outside ReadMarks' range is ignored and stays unmapped.
    if (field >= 0 && field < ReadMarks::Fields)
        m_cacheFields[size_t(field)] = MotionParameterCache::fieldOf(QLatin1String(property));
}

std::optional<MotionParameterCache::Field> SetupForm::cacheFieldOf(int field) const
{
    // Without a cache every field is the window's own, so reads and marks go through m_marks.
    if (field < 0 || field >= ReadMarks::Fields || !cache())
        return std::nullopt;
    return m_cacheFields[size_t(field)];
}

bool SetupForm::ask(const QString& line, int& status, QString& reply, bool pumpAfter)
{
    // A fresh reply for each query, so an unanswered one never takes the reply before it.
    reply.clear();
    // With no link the status stays -1, which reads as a missing reply.
    status = -1;
    followLink();
    if (!m_comm.isNull())
        status = m_comm.SendReadAscii(line + QLatin1Char('\r'), reply);
    return !pumpAfter || pump();
}

SetupForm::Read SetupForm::readValue(short axis, int field, const QString& line, ReadMarks::Reply form, bool pumpAfter)
{
    const std::optional<MotionParameterCache::Field> cf = cacheFieldOf(field);
    // Needs a mapped field; with none (release build), known is false and the read counts as
    // answered only in demo mode.
    Q_ASSERT(cf);
    int status = -1;
    QString reply;
    if (!ask(line, status, reply, pumpAfter))
        return Read::Gone;
    // The cache's record takes the reply (in demo mode the Parts' 0, known to no session).
    const bool known = cf && cache()->recordReply(axis, *cf, status, reply, form).has_value();
    // In demo mode every query counts as answered, whatever the record made of it.
    return known || !m_tracking ? Read::Answered : Read::Unanswered;
}

SetupForm::Read SetupForm::readValue(short axis, int field, const QString& line, ReadMarks::Reply form,
                                     NumberText::Target target, const std::function<void(double)>& store,
                                     bool pumpAfter)
{
    int status = -1;
    QString reply;
    if (!ask(line, status, reply, pumpAfter))
        return Read::Gone;
    double value = 0;
    bool answered = ReadMarks::replyValue(status, reply, form, target, value);
    if (!answered && !m_tracking) {
        // Demo mode: nothing was asked, and the value reads as an empty reply does.
        value = 0;
        answered = true;
    }
    if (!answered)
        return Read::Unanswered;
    // The value is stored before the mark, and only for an answered query, so an unread field
    // keeps its old value and stays unread.
    store(value);
    m_marks.markRead(axis, field);
    return Read::Answered;
}

bool SetupForm::isKnown(short axis, int field)
{
    followLink();
    // In demo mode every value may be written.
    if (!m_tracking)
        return true;
    // A mapped field is known when the cache has a value this window shows (its edit or what is
    // held); others use the window's marks.
    if (const std::optional<MotionParameterCache::Field> cf = cacheFieldOf(field))
        return cache()->shownValue(this, axis, *cf).has_value();
    return m_marks.isKnown(axis, field);
}

void SetupForm::noteWritten(short axis, int field)
{
    if (const std::optional<MotionParameterCache::Field> cf = cacheFieldOf(field))
        cache()->recordWritten(this, axis, *cf);
}

void SetupForm::noteSent(short axis, int field, double value)
{
    if (const std::optional<MotionParameterCache::Field> cf = cacheFieldOf(field))
        noteSent(axis, *cf, value);
}

void SetupForm::noteSent(short axis, MotionParameterCache::Field field, double value)
{
    if (MotionParameterCache* c = cache())
        c->recordSent(this, axis, field, value);
}

void SetupForm::noteHeld(short axis, MotionParameterCache::Field field, double value)
{
    // Held values go into the record only while reads are tracked, so demo-mode parses never enter
    // it.
    if (MotionParameterCache* c = cache(); c && m_tracking)
        c->recordHeld(axis, field, value);
}

void SetupForm::skipValue(short axis, const QString& name, bool controllerWide, int field)
{
    bool earlier = false;
    if (field >= 0) {
        const std::optional<MotionParameterCache::Field> cf = cacheFieldOf(field);
        // field -1, or a field read on no earlier session, goes to the never-read list; mapped
        // fields ask the cache, others m_earlierReads.
        earlier = cf ? cache()->knownOnEarlierSession(axis, *cf) : m_earlierReads.isRead(axis, field);
    }
    QList<QPair<int, QString>>& list = earlier ? m_unwrittenEarlier : m_unwritten;
    // Controller-wide values are keyed 0 and duplicates are dropped: one controller-wide name
    // skipped on four axes is listed once.
    const QPair<int, QString> entry(controllerWide ? 0 : axis, name);
    if (!list.contains(entry))
        list.append(entry);
}

bool SetupForm::writeValue(short axis, int field, const QString& name, const QString& line, bool controllerWide,
                           bool pumpAfter)
{
    // A skipped value sends and pumps nothing, and the window is still loaded, so the caller's
    // loop goes on.
    if (!isKnown(axis, field)) {
        skipValue(axis, name, controllerWide, field);
        return true;
    }
    if (!m_comm.isNull()) {
        // SendAscii waits for no reply; the value now counts as what the controller holds.
        m_comm.SendAscii(line + QLatin1Char('\r'));
        // The line went out: what the window showed is what the controller holds.
        noteWritten(axis, field);
    }
    return !pumpAfter || pump();
}

void SetupForm::reportNotChanged(const QString& what)
{
    platform::MsgBox(what + QStringLiteral(" could not be read from the controller, so it was not changed."),
                     platform::vbOKOnly | platform::vbExclamation, QStringLiteral("Moxtrel"));
}

void SetupForm::showNoChoice(QAbstractButton* option)
{
    if (!option)
        return;
    QButtonGroup* group = option->group();
    // Without a button group, exclusivity comes from auto-exclusive siblings under the same
    // parent.
    if (!group) {
        // Options exclusive by their parent: none can be cleared while they stay exclusive.
        const QList<QAbstractButton*> siblings =
            option->parentWidget() ? option->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)
                                   : QList<QAbstractButton*>{option};
        for (QAbstractButton* b : siblings) {
            // The option itself is always cleared; a sibling only when both it and the option are
            // auto-exclusive.
            if (b != option && !(b->autoExclusive() && option->autoExclusive()))
                continue;
            const bool exclusive = b->autoExclusive();
            // Exclusivity is lifted while clearing, as a checked exclusive button stays checked
            // otherwise, and then put back.
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(exclusive);
        }
        return;
    }
    const bool exclusive = group->exclusive();
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(exclusive);
}

void SetupForm::showTick(QCheckBox* box, bool known, bool ticked)
{
    if (!box)
        return;
    if (!known) {
        // A partial state makes the box tristate; a known value turns that off below, so a click
        // then only ticks or clears it.
        box->setCheckState(Qt::PartiallyChecked);
        return;
    }
    box->setTristate(false);
    box->setChecked(ticked);
}

void SetupForm::showLamp(BitOnOff* lamp, bool known, bool on)
{
    if (!lamp)
        return;
    // An unknown lamp is never lit and shows the neutral colour in place of the off colour.
    lamp->setOffColor(known ? BitOnOff::DefaultOffColor : NeutralLampColor);
    lamp->setValue(known && on);
}

void SetupForm::reportUnwritten()
{
    if (m_unwritten.isEmpty() && m_unwrittenEarlier.isEmpty())
        return;
    // Groups names by axis in QMap key order, so the controller (0) comes first and axes ascend,
    // and clears the list for the next report. {(2,"Speed"),(0,"Baud"),(2,"Accel")} gives
    // "Controller: Baud" then "Axis 2: Speed, Accel".
    auto listed = [](QList<QPair<int, QString>>& entries) {
        QMap<int, QStringList> byAxis;
        for (const auto& entry : std::as_const(entries))
            byAxis[entry.first].append(entry.second);
        entries.clear();
        QString text;
        for (auto it = byAxis.cbegin(); it != byAxis.cend(); ++it) {
            const QString who = it.key() == 0 ? QStringLiteral("Controller") : QStringLiteral("Axis %1").arg(it.key());
            text += QStringLiteral("\r\n") + who + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
        }
        return text;
    };
    QString prompt;
    if (!m_unwritten.isEmpty())
        prompt = QStringLiteral("These values could not be read from the controller when this window "
                                "opened, so they were not written:")
                 + listed(m_unwritten);
    if (!m_unwrittenEarlier.isEmpty()) {
        if (!prompt.isEmpty())
            prompt += QStringLiteral("\r\n\r\n");
        prompt += QStringLiteral("These values were read before the link was opened again and have not been "
                                 "read since, so they were not written:")
                  + listed(m_unwrittenEarlier);
    }
    platform::MsgBox(prompt, platform::vbOKOnly | platform::vbExclamation, QStringLiteral("Moxtrel"));
}

void SetupForm::takeSnapshot()
{
    if (m_comm.isNull())
        return;
    try {
        m_comm.StoreCurrentAxisState();
    } catch (const platform::RuntimeError&) {
        // Only axes beyond the cache fail, after every axis it holds was taken.
    }
    IMotion* m = motion();
    MotionParameterCache* c = cache();
    m_snapshot.clear();
    m_snapshotSession = linkSession();
    if (!m)
        return;
    // Demo mode as bindLink judges it: closed link or bus type 0.
    const bool demo = !m_comm.IsOpen() || m_comm.BusType() == 0;
    for (short axis = 1; axis <= ReadMarks::Axes; ++axis) {
        std::vector<std::optional<double>> values;
        values.reserve(m_snapshotValues.size());
        // A cache field on a real link takes the controller's held value (none when unknown); any
        // other value is read through motion(), which gives the window's edit or else the held
        // value.
        for (const CacheValue& v : m_snapshotValues) {
            const std::optional<MotionParameterCache::Field> f =
                c ? MotionParameterCache::fieldOf(QLatin1String(v.property)) : std::nullopt;
            if (f && !demo)
                values.push_back(c->controllerValue(axis, *f));
            else
                values.push_back(v.get(*m, axis));
        }
        m_snapshot.push_back(std::move(values));
    }
}

void SetupForm::restoreSnapshot()
{
    // The window's own edits are given up; nothing else changes.
    if (MotionParameterCache* c = cache())
        c->giveUpEdits(this);
    m_marks.clearEdits();
}

std::optional<double> SetupForm::snapshotValue(short axis, size_t index)
{
    const size_t a = size_t(axis - 1);
    // A snapshot from another link session, an axis below 1, or an index past what was taken gives
    // nothing.
    if (linkSession() != m_snapshotSession || axis < 1 || a >= m_snapshot.size() || index >= m_snapshot[a].size())
        return std::nullopt;
    return m_snapshot[a][index];
}

SetupForm::Exchange::Exchange(SetupForm& form, bool disableWindow, bool hourglass)
    : m_form(&form)
{
    // A second exchange stays inactive: it sets no flag, disables nothing and shows no hourglass,
    // so its destructor undoes nothing.
    if (form.m_exchanging)
        return;
    m_active = true;
    form.m_exchanging = true;
    if (disableWindow && form.isEnabled()) {
        form.setEnabled(false);
        m_disabled = true;
    }
    if (hourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_hourglass = true;
    }
}

SetupForm::Exchange::~Exchange()
{
    // The hourglass is restored even when the window is already gone.
    if (m_hourglass)
        QApplication::restoreOverrideCursor();
    if (!m_active || !m_form)
        return;
    m_form->m_exchanging = false;
    if (m_disabled)
        m_form->setEnabled(true);
    // A change of the record held back while the exchange ran is shown now.
    if (m_form->m_showPending) {
        // Cleared first because recordChanged queues a showing only when m_showPending was unset.
        m_form->m_showPending = false;
        m_form->recordChanged();
    }
}

bool SetupForm::pump()
{
    // The pump may destroy the window; the guarded pointer tells that before isLoaded() is asked.
    QPointer<SetupForm> self(this);
    platform::Clock::pumpOnce();
    return self && isLoaded();
}

bool SetupForm::commitBoxes()
{
    bool ok = true;
    // Every box is committed even after a refusal, so each refused box shows its own message.
    for (const QPointer<NumberBox>& box : std::as_const(m_boxes)) {
        if (box && box->commit() == NumberBox::Commit::Refused)
            ok = false;
    }
    return ok;
}

void SetupForm::connectButton(QAbstractButton* button, std::function<void()> action)
{
    connect(button, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // A click while an exchange runs or after unload does nothing; a refused box also stops
        // the action.
        if (m_exchanging || !isLoaded())
            return;
        if (!commitBoxes())
            return;
        action();
    });
}

QPushButton* SetupForm::addButton(const QString& name, const QString& caption, std::function<void()> action,
                                  QWidget* parent)
{
    auto* button = new QPushButton(caption, parent ? parent : this);
    button->setObjectName(name);
    if (action)
        connectButton(button, std::move(action));
    return button;
}

void SetupForm::unloadSelf()
{
    Form::Unload(this);
}

void SetupForm::keyPressEvent(QKeyEvent* event)
{
    // Escape reaches the window when the control in focus has no use for it.
    if (event->modifiers() != Qt::NoModifier || event->key() != Qt::Key_Escape) {
        Form::keyPressEvent(event);
        return;
    }
    event->accept();
    // With no Cancel button, the window unloads as if closed from its control menu.
    if (m_cancelButton)
        m_cancelButton->click();
    else
        Form::Unload(this, vbFormControlMenu);
}
