#pragma once

#include "library/link/MotionEditView.h"
#include "library/link/MotionParameterCache.h"
#include "library/link/ReadMarks.h"
#include "utility/shell/CommLink.h"
#include "utility/shell/Form.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "library/link/CGuiState.h"
class IMotion;
#include "utility/setup/NumberBox.h"
class BitOnOff;
class QCheckBox;
class QKeyEvent;
class QPushButton;

// A CacheValue of the IMotion property Name.
#define SETUP_CACHE_VALUE(Name)                                                                        \
    SetupForm::CacheValue                                                                              \
    {                                                                                                  \
        [](IMotion& m, short a) -> double { return double(m.Name(a)); },                               \
            [](IMotion& m, short a, double v) { m.set##Name(a, static_cast<decltype(m.Name(a))>(v)); }, \
            #Name                                                                                      \
    }

// The frame every set-up window shares: the link, its parameter cache (IMotion) and the shared
// GUI state; the reads at opening with their read/unread marks; the guarded writes; the edits that
// Cancel gives up; and the busy guard with its hourglass.
//
// What the window shows is what it writes. motion() is the cache as this window sees it
// (MotionEditView): a property set is this window's edit, kept apart from what the controller
// holds and from every other window's edits; a property read gives the window's own edit, else
// the value held. isKnown() says whether the window has a value it may write: its own edit, or
// what the controller holds on this link session. A line writeValue() sends is then what the
// controller holds. Another window's read or Apply, or a new link session, changes what the
// controller holds: showRecord() shows the window's values again (boxes being typed in are left),
// so a value the window did not edit always shows as the controller holds it. Cancel, and the
// window going away, give up the window's own edits and nothing else.
//
// Reading. With the link open on a bus, a query whose reply is missing (status -1 or -2, an empty
// reply, "No data", "No Message", no number) leaves its value unread: the cache keeps what it held
// and writeValue() skips the value, naming it in one box (reportUnwritten()) after the writes. In
// demo mode nothing reaches the controller, so every value counts as read (an empty reply reads 0).
// What is known of a value the parameter cache holds is the cache's record (mapCacheField()).
// Values the cache does not hold keep the window's own marks: what was read lasts one link
// session, what the operator set lasts until Apply or Cancel.
//
// Busy. Work that lets events run holds an Exchange; a second one (a button pressed during a
// write) is refused. pump() runs events and says whether the window is still loaded: a loop stops
// at once when the window was closed under it (the window itself is destroyed only when idle).
class SetupForm : public Form {
    Q_OBJECT
public:
    SetupForm(const QString& name, const QString& caption);
    ~SetupForm() override;

    // One value of the cache, read and written through IMotion (SETUP_CACHE_VALUE(Microstep)).
    struct CacheValue {
        double (*get)(IMotion& m, short axis);
        void (*set)(IMotion& m, short axis, double value);
        const char* property;
    };

    // The colour of a lamp whose value was not read (grey: neither on nor off).
    static constexpr qint32 NeutralLampColor = 0x808080;

    bool isExchanging() const { return m_exchanging; }
    // Whether unanswered queries are told from answered ones (the link has been open on a bus
    // since the window was bound).
    bool tracksReads();

protected:
    // Takes the link, its IMotion view and the shared GUI state, whose AxisChange then reaches
    // mobjguistate_AxisChange. The first step of Form_Load.
    void bindLink();
    virtual void mobjguistate_AxisChange(short NewAxis, short OldAxis);
    // Shows the values of the axis in view again from the record (see the class comment). Runs
    // when the record changed, once events run and no exchange of the window's own is under way;
    // number boxes being typed in keep their typing.
    virtual void showRecord() {}
    // Gives up the window's edits; saves the window's place. A window that overrides it calls it.
    void Form_Unload(int& Cancel) override;

    CommLink& KVLComm1() { return m_comm; }
    IMotion* motion() const;
    MotionParameterCache* cache() const;
    // The window's value field is the cache's property: its reads go into the cache's record and
    // whether it is known is the record's word.
    void mapCacheField(int field, const char* property);
    CGuiState* guiState() const { return mobjGuiState; }

    // --- reading ---------------------------------------------------------------------------------
    enum class Read { Answered, Unanswered, Gone };
    // Sends line with a carriage return. For a field mapped to the cache (mapCacheField), the
    // reply goes into the cache's record, which stores its number and knows it on this session when
    // it was one the cache's field can hold. For the window's own values, an answered query hands
    // the reply's number, as target holds it, to store and marks (axis, field) read. A number the
    // field cannot hold counts as no answer. Gone: the window was closed during the pump after the
    // exchange.
    Read readValue(short axis, int field, const QString& line, ReadMarks::Reply form, bool pumpAfter = true);
    Read readValue(short axis, int field, const QString& line, ReadMarks::Reply form, NumberText::Target target,
                   const std::function<void(double value)>& store, bool pumpAfter = true);
    // The window has a value it may write: its own edit, or what the controller holds.
    bool isKnown(short axis, int field);
    // A line carrying the window's value of a cached field went out by another way than
    // writeValue: the value is what the controller holds now.
    void noteWritten(short axis, int field);
    // A line carrying value went out for a cached field.
    void noteSent(short axis, int field, double value);
    // The same for a value the window keeps itself that the cache holds too (field of the cache).
    void noteSent(short axis, MotionParameterCache::Field field, double value);
    // The controller gave value of a field the cache holds too, read by the window's own parse.
    void noteHeld(short axis, MotionParameterCache::Field field, double value);
    // The user set the value (a whole value typed or chosen): it may be written from now on.
    void markEdited(short axis, int field) { m_marks.markEdited(axis, field); }
    // A window-own value that is a word of bits: an edit of it is a few bits on top of what one
    // controller gave, so a new link session ends it with the reads.
    void markWordField(int field) { m_wordFields.push_back(field); }
    ReadMarks& marks() { return m_marks; }
    // Says that a change needs a value the controller did not give when asked again, so the change
    // was not made.
    void reportNotChanged(const QString& what);
    // Shows none of the choices of the option group that option belongs to: its value is not read.
    static void showNoChoice(QAbstractButton* option);
    // Shows a tick box's value; one not read shows neither ticked nor clear (the partial mark).
    // A click on a box in that state ticks it.
    static void showTick(QCheckBox* box, bool known, bool ticked);
    // Shows a lamp's value; one not read shows the neutral colour, neither on nor off.
    static void showLamp(BitOnOff* lamp, bool known, bool on);

    // --- writing ---------------------------------------------------------------------------------
    // Sends line with a carriage return when (axis, field) is known; otherwise keeps name for the
    // report (under "Controller" when controllerWide, else under the axis). Returns false when the
    // window was closed during the pump after the send.
    bool writeValue(short axis, int field, const QString& name, const QString& line, bool controllerWide = false,
                    bool pumpAfter = true);
    // Keeps name for the report of values not written (see writeValue); field says why (read
    // before the link was opened again, or never read), -1 for never read.
    void skipValue(short axis, const QString& name, bool controllerWide = false, int field = -1);
    // One box naming every value skipped since the last report, by axis; nothing when none was.
    void reportUnwritten();

    // --- snapshot --------------------------------------------------------------------------------
    // The values this window's controls edit, and only those.
    void setSnapshotValues(std::vector<CacheValue> values) { m_snapshotValues = std::move(values); }
    // takeSnapshot takes the cache's snapshot (StoreCurrentAxisState, for hosts that look at it)
    // and the window's own memory of the values it edits as the controller held them, for a
    // window that sends them back as read (snapshotValue). restoreSnapshot (Cancel) gives up the
    // window's own edits, and nothing else: no other window's edit or applied value, no field the
    // window does not edit, no value that went out.
    void takeSnapshot();
    void restoreSnapshot();
    // The controller's value at the snapshot (index in the order of setSnapshotValues) when it was
    // known then and the link session is still the one it was taken on; none otherwise.
    std::optional<double> snapshotValue(short axis, size_t index);

    // --- busy ------------------------------------------------------------------------------------
    class Exchange {
    public:
        // Holds the window busy with the hourglass; with disableWindow the window is disabled too.
        // A second exchange while one runs is refused: test it with operator bool.
        Exchange(SetupForm& form, bool disableWindow, bool hourglass = true);
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;
        explicit operator bool() const { return m_active; }

    private:
        QPointer<SetupForm> m_form;
        bool m_active = false;
        bool m_disabled = false;
        bool m_hourglass = false;
    };
    // Lets events run once; false when the window was unloaded meanwhile.
    bool pump();

    // --- boxes and buttons -----------------------------------------------------------------------
    // A number box of the window: commitBoxes() commits it with the others.
    void addNumberBox(NumberBox* box) { m_boxes.append(box); }
    // Commits every box; false when one refused its text.
    bool commitBoxes();
    // A push button of the window (made in parent when given), named and captioned. A click runs
    // action unless an exchange runs, after the boxes were committed; without an action a click
    // runs nothing.
    QPushButton* addButton(const QString& name, const QString& caption, std::function<void()> action,
                           QWidget* parent = nullptr);
    // Unloads the window by code.
    void unloadSelf();
    // The button Escape presses, as a dialog's Escape presses its Cancel. A window without one
    // closes on Escape as by its close box (asking what that asks).
    void setCancelButton(QAbstractButton* button) { m_cancelButton = button; }

    void keyPressEvent(QKeyEvent* event) override;

private:
    // Starts afresh when the link session is not the one the window's marks belong to (see the
    // class comment).
    void followLink();
    // One query; false when the window was closed during the pump after it.
    bool ask(const QString& line, int& status, QString& reply, bool pumpAfter);
    quint64 linkSession() const;
    std::optional<MotionParameterCache::Field> cacheFieldOf(int field) const;
    void connectButton(QAbstractButton* button, std::function<void()> action);
    // The record changed: showRecord() once events run.
    void recordChanged();
    void showRecordNow();

    CommLink m_comm;
    QPointer<QObject> m_motionObject;
    // The cache as this window sees it (while m_motionObject lives).
    std::unique_ptr<MotionEditView> m_view;
    QMetaObject::Connection m_recordWatch;
    bool m_showPending = false;
    // Window-own values read on the session before the current one.
    ReadMarks m_earlierReads;
    std::vector<int> m_wordFields;
    QPointer<CGuiState> mobjGuiState;
    ReadMarks m_marks;
    bool m_tracking = false;
    // The link session the window's marks belong to.
    quint64 m_session = 0;
    std::array<std::optional<MotionParameterCache::Field>, ReadMarks::Fields> m_cacheFields{};
    bool m_exchanging = false;
    QList<QPointer<NumberBox>> m_boxes;
    QPointer<QAbstractButton> m_cancelButton;
    std::vector<CacheValue> m_snapshotValues;
    // Per cached axis, the window's values in the order of m_snapshotValues, when known then.
    std::vector<std::vector<std::optional<double>>> m_snapshot;
    quint64 m_snapshotSession = 0;
    // Values skipped by writeValue since the last report: axis (0: the controller) and name, and
    // those read before the link was opened again.
    QList<QPair<int, QString>> m_unwritten;
    QList<QPair<int, QString>> m_unwrittenEarlier;
};
