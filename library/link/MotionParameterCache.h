#pragma once

#include "library/link/CAxisType.h"
#include "library/link/IMotion.h"
#include "library/link/ParameterRecord.h"
#include "library/link/ReadMarks.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CGuiState;

// The per-axis parameter cache behind IMotion and the transfers between it and the controller.
// The communication control derives from it and supplies the link and the GUI state.
//
// Property operations only read and write the cache: Axis 1 to 12, anything else is error 9,
// except AnalogInputMode, DIOPortDirection, DIOPortStatusBits and SystemConfiguration, which keep
// one value for the controller in axis 1's record. A record is made, all zero, the first time its
// axis is touched.
//
// The cache knows which of its values it may give the controller: a value is known once a
// transfer read it from the controller or the host set it (any IMotion property set), on the
// current link session only (see "What is known" below). On a live link a query that brings no
// number its field can hold (a status other than 0, no reply, "No data" or "No Message", no
// number, a number out of the field's range) leaves the field as it was and unknown, and a writing
// transfer skips every unknown field: a value never read, whether zero or left over, never
// overwrites the controller's. A value never touched is unknown too. In demo mode (no bus) the
// reading transfers set their fields to 0; those zeros are no controller's values and stay
// unknown, so they are never written once a link is open.
class MotionParameterCache : public IMotion {
public:
    static constexpr int CachedAxes = 12;

    // The record's fields, in the record's order.
#define KVL_CACHE_FIELD_ENUM(order, Name, Type, dispid, Param) Name,
    enum class Field : int { KVL_AXIS_RECORD_PROPERTIES(KVL_CACHE_FIELD_ENUM) Count };
#undef KVL_CACHE_FIELD_ENUM
    static_assert(int(Field::Count) <= ParameterRecord::Fields, "every field has a mark");

    // SendReadAscii's status for a query that did not go out (the tick's burst was spent, the
    // line could not be put back in step, or the bus cannot carry the command): it was not asked,
    // so it is neither unanswered nor a value, and the reply is left as it was given.
    static constexpr int QueryNotSent = -3;

    // MtrType's result for a motor type that could not be read (no motor is 0).
    static constexpr short MotorTypeNotRead = -1;

    MotionParameterCache();
    ~MotionParameterCache() override;
    MotionParameterCache(const MotionParameterCache&) = delete;
    MotionParameterCache& operator=(const MotionParameterCache&) = delete;

    KVL_IMOTION_PROPERTIES_RUN1(KVL_IMOTION_OVERRIDE)
    KVL_IMOTION_DECLARE_METHODS_22(override)
    KVL_IMOTION_PROPERTIES_RUN2(KVL_IMOTION_OVERRIDE)
    KVL_IMOTION_DECLARE_METHODS_29(override)
    KVL_IMOTION_PROPERTIES_RUN3(KVL_IMOTION_OVERRIDE)
    KVL_IMOTION_DECLARE_METHODS_83(override)
    KVL_IMOTION_PROPERTIES_RUN4(KVL_IMOTION_OVERRIDE)

    // The host's undo, over axes 1 to MaxFeedbackAxes of the GUI state: Store takes what the host
    // sees, Restore gives every value back as the host saw it then (an axis with no snapshot reads
    // all zero). The host's own edits come back as its edits; a value that was the controller's
    // then shows what the controller holds now, when the record knows it (a line that went out
    // stays out, and a value read since is not turned back into a guess). Restore makes nothing
    // known that was not. Axes above 12 fail with error 9 after the ones before.
    void StoreCurrentAxisState();
    void RestoreOldAxisState();

    // True while a transfer or the snapshot runs. Transfers let events run between their commands;
    // a transfer, Store or Restore started from such an event is refused (it does nothing, and
    // ReadAllMotionParams gives -2), so nothing replaces the records in the middle of a transfer.
    bool transferRunning() const { return m_transferring; }

    // The values of an axis as the controller holds them, known or not (the edits lie apart), or
    // nullptr when nothing has touched the axis yet.
    const CAxisType* cachedRecord(short Axis) const;

    // Whether the cache holds a value of Property (an IMotion property name such as "MotorType"
    // or "FeedbackConfig"; "HomeHighSpeed" for the one value only ReadAllMotionParams fills) that
    // the controller gave or the host set for Axis, so a writing transfer sends it. False for an
    // unknown name or an axis outside 1 to 12.
    bool ParameterKnown(short Axis, const QString& Property) const;
    bool isKnown(short Axis, Field field) const;
    // The property names the last transfer left unread (a reading one) or did not send because
    // they were not known (a writing one), in the transfer's order; empty when it moved every
    // value (in demo mode it names every value the transfer covers: none reached a controller).
    // A transfer refused because another runs, and MtrType, leave the list as it was.
    QStringList SkippedParameters() const { return m_skipped; }
    // The property name of a field (as ParameterKnown takes it).
    static QString fieldName(Field field);
    // The field of a property name (both names of the desired position), or none.
    static std::optional<Field> fieldOf(const QString& Property);

    // --- What is known: the one record ---------------------------------------------------------
    // The record keeps apart what the controller holds and the edits not yet written (see
    // ParameterRecord). What the controller holds: read from it, or written to it (a line that
    // went out is what it now holds), on the current link session only; a session ends at every
    // opening, close, change of bus and at demo mode. An edit belongs to its owner: a window or
    // panel (its address), or the host program (Host: every IMotion property set), until the owner
    // writes it or gives it up. A read changes what the controller holds, never an edit. The host's
    // edits last one session; a window's last until it applies or cancels, whatever the session
    // (what the operator still sees in a box is theirs), except an edit of a configuration word:
    // its other bits came from the controller of the session it was made on. Controller-wide
    // fields (AnalogInputMode, DIOPortDirection, DIOPortStatusBits, SystemConfiguration) take any
    // axis and live in axis 1's record. Axes outside 1 to 12 are never known and change nothing.
    //
    // How a window or panel uses it:
    //  - it shows shownValue(owner, axis, field): its own edit, else what the controller holds;
    //    none means show it unread (in demo mode, where nothing reaches a controller, valueFor() is
    //    what the Parts show); it shows it again on ParameterRecordChanged, leaving its own edits;
    //  - what its own query brought goes in through recordReply() (the one checked parse): a
    //    number is what the controller holds on this session (in demo mode stored, never known);
    //    no answer forgets it; a query held back unsent (KVLComm::QueryNotSent) changes nothing;
    //  - the operator's edit goes in through edit(owner, ...);
    //  - it writes only what shownValue() gives, names what it skipped, and says what went out
    //    with recordWritten() (its own edit, or the controller's value, is then the controller's);
    //  - Cancel, or the window going away, calls giveUpEdits(owner): nothing else changes.
    using Owner = ParameterRecord::Owner;
    static constexpr Owner Host = ParameterRecord::Host;

    // The link session: a number that changes at every opening, close, change of bus and demo mode.
    virtual quint64 linkSession() const = 0;
    // The host's view, known: its edit on this session, else what the controller holds.
    std::optional<double> knownValue(short Axis, Field field) const;
    // What the controller holds, known on this session.
    std::optional<double> controllerValue(short Axis, Field field) const;
    // The value the controller layer holds, known or not (0 for a record never touched).
    double heldValue(short Axis, Field field) const;
    // The host's own value, known on this session (the properties do the same).
    void setByOperator(short Axis, Field field, double value);
    // True when the host's view is the host's own edit of this session, not the controller's.
    bool isOperatorsValue(short Axis, Field field) const;
    // A window's own query of field: status and reply as SendReadAscii gave them, the reply read
    // in form. Returns what the controller now holds, or none.
    std::optional<double> recordReply(short Axis, Field field, int status, const QString& reply,
                                      ReadMarks::Reply form = ReadMarks::Reply::Decimal);
    // The value is no longer known (the window learned the controller changed it).
    void forgetValue(short Axis, Field field);
    // The controller gave the value, or took it, on an earlier link session only.
    bool knownOnEarlierSession(short Axis, Field field) const;

    // What owner shows: its own edit, else what the controller holds; none when neither.
    std::optional<double> shownValue(Owner owner, short Axis, Field field) const;
    // Owner's edit (the host's: of this session), else what the controller holds, else (nothing
    // known: demo mode, not read) what the host set, or the value held: what a window shows.
    double valueFor(Owner owner, short Axis, Field field) const;
    bool hasEdit(Owner owner, short Axis, Field field) const;
    // The operator's edit in owner, as the field holds it.
    void edit(Owner owner, short Axis, Field field, double value);
    // Cancel: owner's edits are given up, nothing else changes.
    void giveUpEdits(Owner owner);
    // A line carrying owner's shown value went out: that value is what the controller holds now,
    // and owner's edit of it is written.
    void recordWritten(Owner owner, short Axis, Field field);
    // A line carrying value went out (a command of its own, not a shown value).
    void recordSent(Owner owner, short Axis, Field field, double value);
    // The controller gave value, read and checked by the window's own parse.
    void recordHeld(short Axis, Field field, double value);
    // The value a field can hold (the field's own type).
    static double fitToField(Field field, double value);

    // The link, supplied by the communication control.
    virtual int SendAscii(const QString& Command) = 0;
    virtual int SendReadAscii(const QString& Command, QString& ReturnString) = 0;
    virtual CGuiState* GetGuiStateObject() = 0;
    // No bus (demo mode): nothing reaches a controller, and every query answers empty.
    virtual bool linkIsDemo() const = 0;

protected:
    // Something in the record changed: what the controller holds, an edit, or the session.
    virtual void recordChanged() {}

private:
    class TransferFrame;
    struct Setting;
    struct Query;

    // The record of an axis by the cache's access rule.
    CAxisType& record(short Axis);
    // The axis whose record and marks hold a property's value.
    static short recordAxisOf(short Axis, bool controllerWide) { return controllerWide ? 1 : Axis; }
    static bool isControllerWide(Field field);
    // The axis whose record holds field for Axis, or 0 outside 1 to 12.
    static short recordAxisOf(short Axis, Field field);
    // The host's edit of a field, counted on this session only.
    const ParameterRecord::Edit* hostEdit(short recordAxis, Field field) const;
    void setHostEdit(short recordAxis, Field field, double value);
    // The value the host sees (valueFor(Host, ...)).
    double hostValue(short recordAxis, Field field) const;
    double valueAt(Owner owner, short recordAxis, Field field) const;
    // Owner's edit when it still counts (see liveEdit in the source), or null.
    const ParameterRecord::Edit* liveEdit(Owner owner, short recordAxis, Field field) const;
    // A configuration word: its bits are edited one by one.
    static bool isWordField(Field field);
    bool isKnownAt(short recordAxis, Field field) const { return m_marks.isKnown(recordAxis, int(field), linkSession()); }
    // The controller holds value now (a line carrying it went out, or in demo mode would have).
    void holdWritten(short recordAxis, Field field, double value);
    double fieldValue(short recordAxis, Field field) const;
    void setFieldValue(short recordAxis, Field field, double value);
    // One command of a writing transfer: the value the host sees in the record of recordAxis; a
    // value not known is skipped (named in SkippedParameters). What went out is the controller's.
    void runSetting(short recordAxis, const QString& axisText, const Setting& step);
    // One query of a reading transfer, stored into the record of recordAxis after the exchange;
    // true when the exchange completed and its number was stored. demo: the transfer began with
    // no bus.
    bool runQuery(short recordAxis, const QString& axisText, const Query& step, bool demo);
    // The one way a reply reaches the record: stores a number through store and marks it read on
    // this session, forgets the value when no number came, and changes nothing for a query not
    // sent. In demo mode the field reads the Parts' 0 and is not known. Returns the known value.
    std::optional<double> storeReply(short recordAxis, Field field, int status, const QString& reply,
                                     ReadMarks::Reply form, NumberText::Target target,
                                     const std::function<void(double)>& store);

    using Records = std::array<std::unique_ptr<CAxisType>, CachedAxes>;

    // The host's snapshot (StoreCurrentAxisState): per axis and field, the value held and the
    // host's edit.
    struct SavedValue {
        double held = 0;
        bool hadEdit = false;
        ParameterRecord::Edit edit;
    };
    using SavedAxis = std::array<SavedValue, ParameterRecord::Fields>;

    // What the controller holds, as values (m_current) and marks (m_marks), and the edits.
    Records m_current;
    ParameterRecord m_marks;
    std::array<std::optional<SavedAxis>, CachedAxes> m_saved;
    QStringList m_skipped;
    bool m_transferring = false;
};
