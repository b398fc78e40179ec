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
// one value for the controller in axis 1's record. A record is made, all zero, the first time its axis is touched.
//
// The cache knows which of its values it may give the controller: a value is known once a
// transfer read it from the controller or the host set it (any IMotion property set), on the
// current link session only (see "What is known" below). On a live
// link a query that brings no number its field can hold (a status other than 0, no reply, "No
// data" or "No Message", no number, a number out of the field's range) leaves the field as it was
// and unknown, and a writing transfer skips every unknown field: a value never read, whether zero
// or left over, never overwrites the controller's. A value never touched is unknown too. In demo
// mode (no bus) the reading transfers set their fields to 0; those zeros are no controller's
// values and stay unknown, so they are never written once a link is open.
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

    // The undo of the parameter editors, over axes 1 to MaxFeedbackAxes of the GUI state: Store
    // takes a snapshot of the cache, Restore gives every value back as it was then (an axis with
    // no snapshot reads all zero). Axes above 12 fail with error 9 after the ones before.
    void StoreCurrentAxisState();
    void RestoreOldAxisState();

    // True while a transfer or the snapshot runs. Transfers let events run between their commands;
    // a transfer, Store or Restore started from such an event is refused (it does nothing, and
    // ReadAllMotionParams gives -2), so nothing replaces the records in the middle of a transfer.
    bool transferRunning() const { return m_transferring; }

    // The cached record of an axis, or nullptr when nothing has touched it yet.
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
    // Every value carries where it came from, read from the controller or set by the operator (a
    // host's property set counts as the operator's), and the link session it came on. A session
    // ends at every opening, close, change of bus and at demo mode, so nothing read from one
    // controller, or in demo mode, is ever known on another session. Controller-wide fields
    // (AnalogInputMode, DIOPortDirection, DIOPortStatusBits, SystemConfiguration) take any axis
    // and live in axis 1's record. Axes outside 1 to 12 are never known and change nothing.
    //
    // How a window or panel uses it:
    //  - it shows knownValue(axis, field), "the value, if known": none means show it unread (in
    //    demo mode, where nothing reaches a controller, heldValue() is what the Parts show);
    //  - what its own query brought goes in through recordReply() (the one checked parse): a
    //    number is stored and known on this session (in demo mode stored, never known); no answer
    //    forgets the value; a query held back unsent (KVLComm::QueryNotSent) changes nothing;
    //  - the operator's edit goes in through setByOperator() (the properties do the same);
    //  - it writes to the controller only what knownValue() gives, and names what it skipped;
    //  - when it opens it takes snapshotOf(the fields it edits); its Cancel calls restore(), which
    //    puts those values back with their marks as they were and marks nothing as the operator's.
    //
    // The link session: a number that changes at every opening, close, change of bus and demo mode.
    virtual quint64 linkSession() const = 0;
    std::optional<double> knownValue(short Axis, Field field) const;
    // The value the cache holds, known or not (0 for a record never touched).
    double heldValue(short Axis, Field field) const;
    // The operator's own value, known on this session.
    void setByOperator(short Axis, Field field, double value);
    // True when the known value is the operator's (typed or set on this session), not read.
    bool isOperatorsValue(short Axis, Field field) const;
    // A window's own query of field: status and reply as SendReadAscii gave them, the reply read
    // in form. Returns the value now known, or none.
    std::optional<double> recordReply(short Axis, Field field, int status, const QString& reply,
                                      ReadMarks::Reply form = ReadMarks::Reply::Decimal);
    // The value is no longer known (the window learned the controller changed it).
    void forgetValue(short Axis, Field field);

    // Values and marks of some fields on every cached axis, as they were when taken.
    class Snapshot {
    public:
        bool isEmpty() const { return m_entries.empty(); }

    private:
        friend class MotionParameterCache;
        struct Entry {
            short axis;
            Field field;
            double value;
            ParameterRecord::Mark mark;
        };
        std::vector<Entry> m_entries;
    };
    Snapshot snapshotOf(const std::vector<Field>& fields) const;
    void restore(const Snapshot& snapshot);

    // The link, supplied by the communication control.
    virtual int SendAscii(const QString& Command) = 0;
    virtual int SendReadAscii(const QString& Command, QString& ReturnString) = 0;
    virtual CGuiState* GetGuiStateObject() = 0;
    // No bus (demo mode): nothing reaches a controller, and every query answers empty.
    virtual bool linkIsDemo() const = 0;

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
    void markSet(short recordAxis, Field field) { m_marks.markOperator(recordAxis, int(field), linkSession()); }
    bool isKnownAt(short recordAxis, Field field) const { return m_marks.isKnown(recordAxis, int(field), linkSession()); }
    double fieldValue(short recordAxis, Field field) const;
    void setFieldValue(short recordAxis, Field field, double value);
    // One command of a writing transfer: the value is taken from the record of recordAxis before
    // the command is built; a value not known is skipped (named in SkippedParameters).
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
    static void copyAxes(Records& from, const ParameterRecord& fromMarks, Records& to, ParameterRecord& toMarks,
                         int count);

    Records m_current;
    Records m_saved;
    // What the current records and the snapshot know (read or set), by axis and Field.
    ParameterRecord m_marks;
    ParameterRecord m_savedMarks;
    QStringList m_skipped;
    bool m_transferring = false;
};
