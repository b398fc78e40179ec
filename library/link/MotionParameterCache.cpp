#include "library/link/MotionParameterCache.h"

#include "library/link/CAxisType.h"
#include "library/link/CGuiState.h"
#include "library/link/NumberText.h"
#include "platform/RuntimeError.h"
#include "platform/kernel/Clock.h"

#include <optional>

namespace {

const QLatin1Char carriageReturn('\r');

[[noreturn]] void subscriptOutOfRange()
{
    throw platform::RuntimeError::standard(platform::RuntimeError::SubscriptOutOfRange);
}

// Value texts of a setting, from the value the field holds.
QString hexText(double value)
{
    return NumberText::hexWord(int(value));
}

template <class T>
QString integerText(double value)
{
    return NumberText::integerText(static_cast<T>(value));
}

// Floating values go out with the period whatever the locale: replies are read with the period
// only, so a value must survive the round trip.
template <class T>
QString decimalText(double value)
{
    if constexpr (std::is_same_v<T, float>)
        return NumberText::singleText(static_cast<float>(value));
    else
        return NumberText::doubleText(value);
}

// What a field of each type can hold.
template <class T>
constexpr NumberText::Target targetOf();
template <>
constexpr NumberText::Target targetOf<short>() { return NumberText::Target::I16; }
template <>
constexpr NumberText::Target targetOf<int>() { return NumberText::Target::I32; }
template <>
constexpr NumberText::Target targetOf<float>() { return NumberText::Target::Single; }
template <>
constexpr NumberText::Target targetOf<double>() { return NumberText::Target::Double; }

// Puts a value that the field's type holds (NumberText::fit) into the field.
template <class T, void (CAxisType::*Set)(T)>
void assign(CAxisType& r, double value)
{
    (r.*Set)(static_cast<T>(value));
}

} // namespace

struct MotionParameterCache::Setting {
    const char* mnemonic;
    Field field;
    QString (*valueText)(double value);
};

struct MotionParameterCache::Query {
    const char* mnemonic;
    bool hex;
    Field field;
    NumberText::Target target;
    void (*assign)(CAxisType&, double value);
};

// The transfers' command tables ---------------------------------------------------------------

#define KVL_HEX_SETTING(mn, F) { mn, MotionParameterCache::Field::F, &hexText }
#define KVL_INT_SETTING(mn, T, F) { mn, MotionParameterCache::Field::F, &integerText<T> }
#define KVL_DEC_SETTING(mn, T, F) { mn, MotionParameterCache::Field::F, &decimalText<T> }
#define KVL_QUERY(mn, hex, T, F) \
    { mn, hex, MotionParameterCache::Field::F, targetOf<T>(), &assign<T, &CAxisType::set##F> }

namespace {
constexpr bool Hex = true;
constexpr bool Decimal = false;
} // namespace

MotionParameterCache::MotionParameterCache() = default;
MotionParameterCache::~MotionParameterCache() = default;

// Record access -------------------------------------------------------------------------------

CAxisType& MotionParameterCache::record(short Axis)
{
    // In 32 bits, so -32768 is simply out of range.
    const int index = int(Axis) - 1;
    if (index < 0 || index >= CachedAxes)
        subscriptOutOfRange();
    std::unique_ptr<CAxisType>& slot = m_current[index];
    if (!slot)
        slot = std::make_unique<CAxisType>();
    return *slot;
}

const CAxisType* MotionParameterCache::cachedRecord(short Axis) const
{
    const int index = int(Axis) - 1;
    if (index < 0 || index >= CachedAxes)
        return nullptr;
    return m_current[index].get();
}

// The 108 property operations, from the interface's table.
#define KVL_CACHE_RECORD_PerAxis(Axis) record(Axis)
#define KVL_CACHE_RECORD_Controller(Axis) ((void)(Axis), record(1))
#define KVL_CACHE_CONTROLLER_WIDE_PerAxis false
#define KVL_CACHE_CONTROLLER_WIDE_Controller true
// The host sees its own edits, and otherwise the value held.
#define KVL_CACHE_GET(Name, F, Type, scope)                                                        \
    Type MotionParameterCache::Name(short Axis)                                                  \
    {                                                                                              \
        (void)KVL_CACHE_RECORD_##scope(Axis);                                                      \
        return static_cast<Type>(hostValue(recordAxisOf(Axis, KVL_CACHE_CONTROLLER_WIDE_##scope), Field::F)); \
    }
// A value the host sets is its own edit to give the controller: it counts as known.
#define KVL_CACHE_SET(Name, F, Type, scope)                                            \
    void MotionParameterCache::set##Name(short Axis, Type value)                     \
    {                                                                                  \
        (void)KVL_CACHE_RECORD_##scope(Axis);                                          \
        setHostEdit(recordAxisOf(Axis, KVL_CACHE_CONTROLLER_WIDE_##scope), Field::F, double(value)); \
    }
#define KVL_CACHE_SetGet(Name, Field, Type, scope) \
    KVL_CACHE_SET(Name, Field, Type, scope) KVL_CACHE_GET(Name, Field, Type, scope)
#define KVL_CACHE_GetSet(Name, Field, Type, scope) KVL_CACHE_SetGet(Name, Field, Type, scope)
#define KVL_CACHE_SetOnly(Name, Field, Type, scope) KVL_CACHE_SET(Name, Field, Type, scope)
#define KVL_CACHE_GetOnly(Name, Field, Type, scope) KVL_CACHE_GET(Name, Field, Type, scope)
#define KVL_CACHE_PROPERTY(order, Name, Field, Type, dispid, Param, scope) \
    KVL_CACHE_##order(Name, Field, Type, scope)
KVL_IMOTION_PROPERTIES(KVL_CACHE_PROPERTY)

// Holds the busy flag for one transfer; refused() when another one is running already. A transfer
// that runs starts its list of skipped values afresh.
class MotionParameterCache::TransferFrame {
public:
    explicit TransferFrame(MotionParameterCache& cache) : m_flag(cache.m_transferring), m_refused(m_flag)
    {
        m_flag = true;
        if (!m_refused)
            cache.m_skipped.clear();
    }
    ~TransferFrame()
    {
        if (!m_refused)
            m_flag = false;
    }
    TransferFrame(const TransferFrame&) = delete;
    TransferFrame& operator=(const TransferFrame&) = delete;
    bool refused() const { return m_refused; }

private:
    bool& m_flag;
    bool m_refused;
};

// What is known -------------------------------------------------------------------------------

namespace {

// Property names by field: the IMotion property where there is one, the record's own name where
// there is none (HomeHighSpeed). Both names of the desired position are taken.
struct NamedField {
    const char* name;
    MotionParameterCache::Field field;
    bool controllerWide;
};

#define KVL_NAMED_PerAxis false
#define KVL_NAMED_Controller true
#define KVL_NAMED_FIELD(order, Name, F, Type, dispid, Param, scope) \
    {#Name, MotionParameterCache::Field::F, KVL_NAMED_##scope},
const NamedField kNamedFields[] = {
    KVL_IMOTION_PROPERTIES(KVL_NAMED_FIELD)
    {"HomeHighSpeed", MotionParameterCache::Field::HomeHighSpeed, false},
};
#undef KVL_NAMED_FIELD

} // namespace

QString MotionParameterCache::fieldName(Field field)
{
    for (const NamedField& f : kNamedFields) {
        if (f.field == field)
            return QLatin1String(f.name);
    }
    return QString();
}

std::optional<MotionParameterCache::Field> MotionParameterCache::fieldOf(const QString& Property)
{
    for (const NamedField& f : kNamedFields) {
        if (Property == QLatin1String(f.name))
            return f.field;
    }
    return std::nullopt;
}

bool MotionParameterCache::isControllerWide(Field field)
{
    for (const NamedField& f : kNamedFields) {
        if (f.field == field)
            return f.controllerWide;
    }
    return false;
}

short MotionParameterCache::recordAxisOf(short Axis, Field field)
{
    if (Axis < 1 || Axis > CachedAxes)
        return 0;
    return recordAxisOf(Axis, isControllerWide(field));
}

bool MotionParameterCache::ParameterKnown(short Axis, const QString& Property) const
{
    const std::optional<Field> field = fieldOf(Property);
    return field && isKnown(Axis, *field);
}

// The record, field by field -----------------------------------------------------------------

#define KVL_FIELD_GET(order, Name, Type, dispid, Param) \
    case Field::Name:                                     \
        return double(r->Name());
#define KVL_FIELD_SET(order, Name, Type, dispid, Param) \
    case Field::Name:                                     \
        r.set##Name(static_cast<Type>(value));            \
        return;

double MotionParameterCache::fieldValue(short recordAxis, Field field) const
{
    const CAxisType* r = cachedRecord(recordAxis);
    if (!r)
        return 0;
    switch (field) {
        KVL_AXIS_RECORD_PROPERTIES(KVL_FIELD_GET)
    case Field::Count:
        break;
    }
    return 0;
}

void MotionParameterCache::setFieldValue(short recordAxis, Field field, double value)
{
    CAxisType& r = record(recordAxis);
    switch (field) {
        KVL_AXIS_RECORD_PROPERTIES(KVL_FIELD_SET)
    case Field::Count:
        break;
    }
}
#undef KVL_FIELD_GET
#undef KVL_FIELD_SET

const ParameterRecord::Edit* MotionParameterCache::hostEdit(short recordAxis, Field field) const
{
    return liveEdit(Host, recordAxis, field);
}

void MotionParameterCache::setHostEdit(short recordAxis, Field field, double value)
{
    m_marks.setEdit(Host, recordAxis, int(field), fitToField(field, value), linkSession());
    recordChanged();
}

double MotionParameterCache::hostValue(short recordAxis, Field field) const
{
    return valueAt(Host, recordAxis, field);
}

bool MotionParameterCache::isWordField(Field field)
{
    switch (field) {
    case Field::FollowError:
    case Field::HardLimit:
    case Field::SoftLimit:
    case Field::AmpIO:
    case Field::Feedback:
    case Field::Estop:
    case Field::SystemConfiguration:
    case Field::DIOPortDirection:
    case Field::DIOPortStatusBits:
        return true;
    default:
        return false;
    }
}

const ParameterRecord::Edit* MotionParameterCache::liveEdit(Owner owner, short recordAxis, Field field) const
{
    const ParameterRecord::Edit* e = m_marks.edit(owner, recordAxis, int(field));
    if (!e || e->session == linkSession())
        return e;
    // The host's edits last one session. A window's edit of a word is a few bits on top of the
    // word another session's controller gave: on this one the other bits would be guesses.
    if (owner == Host || isWordField(field))
        return nullptr;
    return e;
}

double MotionParameterCache::valueAt(Owner owner, short recordAxis, Field field) const
{
    // The owner's edit, else what the controller holds.
    if (const ParameterRecord::Edit* e = liveEdit(owner, recordAxis, field))
        return e->value;
    if (isKnownAt(recordAxis, field))
        return fieldValue(recordAxis, field);
    // A value nobody knows (demo mode, not read) shows what the host set, as the Parts show the
    // cache as it stands.
    if (const ParameterRecord::Edit* e = m_marks.edit(Host, recordAxis, int(field)))
        return e->value;
    return fieldValue(recordAxis, field);
}

bool MotionParameterCache::isKnown(short Axis, Field field) const
{
    return knownValue(Axis, field).has_value();
}

std::optional<double> MotionParameterCache::knownValue(short Axis, Field field) const
{
    return shownValue(Host, Axis, field);
}

std::optional<double> MotionParameterCache::controllerValue(short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0 || !isKnownAt(at, field))
        return std::nullopt;
    return fieldValue(at, field);
}

double MotionParameterCache::heldValue(short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    return at == 0 ? 0 : fieldValue(at, field);
}

void MotionParameterCache::setByOperator(short Axis, Field field, double value)
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return;
    (void)record(at);
    setHostEdit(at, field, value);
}

bool MotionParameterCache::isOperatorsValue(short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    return at != 0 && hostEdit(at, field) != nullptr;
}

void MotionParameterCache::forgetValue(short Axis, Field field)
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return;
    m_marks.forget(at, int(field));
    recordChanged();
}

bool MotionParameterCache::knownOnEarlierSession(short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return false;
    const ParameterRecord::Mark m = m_marks.mark(at, int(field));
    return m.origin != ParameterRecord::Origin::None && m.session != linkSession();
}

std::optional<double> MotionParameterCache::shownValue(Owner owner, short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return std::nullopt;
    // The host's edits last one session; a window's stay the operator's until applied or given up.
    if (const ParameterRecord::Edit* e = liveEdit(owner, at, field))
        return e->value;
    return controllerValue(at, field);
}

double MotionParameterCache::valueFor(Owner owner, short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    return at == 0 ? 0 : valueAt(owner, at, field);
}

bool MotionParameterCache::hasEdit(Owner owner, short Axis, Field field) const
{
    const short at = recordAxisOf(Axis, field);
    return at != 0 && m_marks.edit(owner, at, int(field)) != nullptr;
}

void MotionParameterCache::edit(Owner owner, short Axis, Field field, double value)
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return;
    m_marks.setEdit(owner, at, int(field), fitToField(field, value), linkSession());
    recordChanged();
}

void MotionParameterCache::giveUpEdits(Owner owner)
{
    if (!m_marks.dropEdits(owner).empty())
        recordChanged();
}

void MotionParameterCache::holdWritten(short recordAxis, Field field, double value)
{
    setFieldValue(recordAxis, field, value);
    // In demo mode nothing reached a controller: the value is held, as the Parts show it, and known
    // to no session.
    if (linkIsDemo())
        m_marks.forget(recordAxis, int(field));
    else
        m_marks.markController(recordAxis, int(field), linkSession());
}

void MotionParameterCache::recordWritten(Owner owner, short Axis, Field field)
{
    recordSent(owner, Axis, field, valueFor(owner, Axis, field));
}

void MotionParameterCache::recordSent(Owner owner, short Axis, Field field, double value)
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return;
    holdWritten(at, field, fitToField(field, value));
    m_marks.dropEdit(owner, at, int(field));
    recordChanged();
}

void MotionParameterCache::recordHeld(short Axis, Field field, double value)
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return;
    holdWritten(at, field, fitToField(field, value));
    recordChanged();
}

double MotionParameterCache::fitToField(Field field, double value)
{
    switch (field) {
#define KVL_FIELD_FIT(order, Name, Type, dispid, Param) \
    case Field::Name:                                     \
        return double(static_cast<Type>(value));
        KVL_AXIS_RECORD_PROPERTIES(KVL_FIELD_FIT)
#undef KVL_FIELD_FIT
    case Field::Count:
        break;
    }
    return value;
}

namespace {

NumberText::Target targetOfField(MotionParameterCache::Field field)
{
    switch (field) {
#define KVL_FIELD_TARGET(order, Name, Type, dispid, Param) \
    case MotionParameterCache::Field::Name:                  \
        return targetOf<Type>();
        KVL_AXIS_RECORD_PROPERTIES(KVL_FIELD_TARGET)
#undef KVL_FIELD_TARGET
    case MotionParameterCache::Field::Count:
        break;
    }
    return NumberText::Target::Double;
}

} // namespace

std::optional<double> MotionParameterCache::recordReply(short Axis, Field field, int status, const QString& reply,
                                                        ReadMarks::Reply form)
{
    const short at = recordAxisOf(Axis, field);
    if (at == 0)
        return std::nullopt;
    return storeReply(at, field, status, reply, form, targetOfField(field),
                      [this, at, field](double value) { setFieldValue(at, field, value); });
}

std::optional<double> MotionParameterCache::storeReply(short recordAxis, Field field, int status, const QString& reply,
                                                       ReadMarks::Reply form, NumberText::Target target,
                                                       const std::function<void(double)>& store)
{
    // A query held back unsent asked nothing: what was known before stays known.
    if (status == QueryNotSent)
        return controllerValue(recordAxis, field);
    if (linkIsDemo()) {
        // Demo mode answers every query empty: the field reads 0, a number nobody gave.
        QString text = reply;
        if (form == ReadMarks::Reply::Hex)
            text.prepend(QLatin1String("&H"));
        else if (form == ReadMarks::Reply::MarkedHex)
            NumberText::markHex(text);
        if (const std::optional<double> value = NumberText::replyNumber(text, target))
            store(*value);
        else if (!NumberText::holdsNumber(text))
            store(0);
        m_marks.forget(recordAxis, int(field));
        recordChanged();
        return std::nullopt;
    }
    double value = 0;
    if (ReadMarks::replyValue(status, reply, form, target, value)) {
        store(value);
        m_marks.markController(recordAxis, int(field), linkSession());
        recordChanged();
        return value;
    }
    // No number from the controller: the field keeps what it held, but that is no longer known
    // to be the controller's value.
    m_marks.forget(recordAxis, int(field));
    recordChanged();
    return std::nullopt;
}

// The host's snapshot ------------------------------------------------------------------------

void MotionParameterCache::StoreCurrentAxisState()
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    const int count = GetGuiStateObject()->MaxFeedbackAxes();
    for (int axis = 1; axis <= count; ++axis) {
        if (axis > CachedAxes)
            subscriptOutOfRange();
        SavedAxis saved;
        for (int field = 0; field < int(Field::Count); ++field) {
            SavedValue& v = saved[size_t(field)];
            v.held = fieldValue(short(axis), Field(field));
            if (const ParameterRecord::Edit* e = m_marks.edit(Host, axis, field)) {
                v.hadEdit = true;
                v.edit = *e;
            }
        }
        m_saved[size_t(axis - 1)] = saved;
    }
}

void MotionParameterCache::RestoreOldAxisState()
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    const int count = GetGuiStateObject()->MaxFeedbackAxes();
    for (int axis = 1; axis <= count; ++axis) {
        if (axis > CachedAxes)
            subscriptOutOfRange();
        // An axis never saved reads all zero.
        const SavedAxis saved = m_saved[size_t(axis - 1)].value_or(SavedAxis{});
        for (int field = 0; field < int(Field::Count); ++field) {
            const SavedValue& v = saved[size_t(field)];
            const Field f = Field(field);
            if (v.hadEdit) {
                m_marks.setEdit(Host, axis, field, v.edit.value, v.edit.session);
                continue;
            }
            m_marks.dropEdit(Host, axis, field);
            // What the controller holds on this session stays; a guess goes back to the guess.
            if (!isKnownAt(short(axis), f) && (cachedRecord(short(axis)) || v.held != 0))
                setFieldValue(short(axis), f, v.held);
        }
    }
    recordChanged();
}

// Transfers -----------------------------------------------------------------------------------

void MotionParameterCache::runSetting(short recordAxis, const QString& axisText, const Setting& step)
{
    (void)record(recordAxis);
    if (!hostEdit(recordAxis, step.field) && !isKnownAt(recordAxis, step.field)) {
        m_skipped << fieldName(step.field);
        return;
    }
    const double value = hostValue(recordAxis, step.field);
    NumberText::narrowI16(SendAscii(axisText + QLatin1String(step.mnemonic) + step.valueText(value) + carriageReturn));
    // The line went out: the controller holds the value, and the host's edit is written.
    recordSent(Host, recordAxis, step.field, value);
    platform::Clock::pumpOnce();
}

bool MotionParameterCache::runQuery(short recordAxis, const QString& axisText, const Query& step, bool demo)
{
    // Every query starts from an empty reply, so a query left unanswered never stores the reply
    // of the query before it.
    QString reply;
    const short status = NumberText::narrowI16(
        SendReadAscii(axisText + QLatin1String(step.mnemonic) + QLatin1Char('?') + carriageReturn, reply));
    platform::Clock::pumpOnce();
    CAxisType& r = record(recordAxis);
    bool stored = false;
    const std::optional<double> known =
        storeReply(recordAxis, step.field, status, reply,
                   step.hex ? ReadMarks::Reply::MarkedHex : ReadMarks::Reply::Decimal, step.target,
                   [&](double value) {
                       step.assign(r, value);
                       stored = true;
                   });
    // The host asked for the controller's value: its own edit gives way to what came. When no
    // number came the field keeps what the host saw, now unknown (demo mode reads its 0).
    if (status != QueryNotSent) {
        if (const ParameterRecord::Edit* e = m_marks.edit(Host, recordAxis, int(step.field)); e && !known && !demo)
            setFieldValue(recordAxis, step.field, e->value);
        m_marks.dropEdit(Host, recordAxis, int(step.field));
    }
    if (!known)
        m_skipped << fieldName(step.field);
    // In demo mode an exchange that completed with a value stored succeeds, as it always has.
    return demo ? status == 0 && stored : known && status == 0;
}

namespace {

const QString noAxis;

} // namespace

void MotionParameterCache::WriteAllConfig(short Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    static const Setting systemWord = KVL_HEX_SETTING("ZZ", SystemConfiguration);
    static const Setting steps[] = {
        KVL_HEX_SETTING("ZF", FollowError),
        KVL_HEX_SETTING("ZH", HardLimit),
        KVL_HEX_SETTING("ZS", SoftLimit),
        KVL_HEX_SETTING("ZA", AmpIO),
        KVL_HEX_SETTING("ZB", Feedback),
        KVL_HEX_SETTING("ZE", Estop),
        KVL_INT_SETTING("QM", int, MotorType),
        KVL_DEC_SETTING("SR", double, PosLimit),
        KVL_DEC_SETTING("SL", double, NegLimit),
        KVL_INT_SETTING("QS", int, Microstep),
        KVL_DEC_SETTING("FR", float, Stepsize),
    };
    // The controller-wide word carries no axis and lives in axis 1's record.
    runSetting(1, noAxis, systemWord);
    const QString axisText = NumberText::integerText(Axis);
    for (const Setting& step : steps)
        runSetting(Axis, axisText, step);
}

void MotionParameterCache::GetConfigs(short Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    const bool demo = linkIsDemo();
    static const Query systemWord = KVL_QUERY("ZZ", Hex, int, SystemConfiguration);
    static const Query steps[] = {
        KVL_QUERY("ZF", Hex, int, FollowError),
        KVL_QUERY("ZH", Hex, int, HardLimit),
        KVL_QUERY("ZS", Hex, int, SoftLimit),
        KVL_QUERY("ZA", Hex, int, AmpIO),
        KVL_QUERY("ZB", Hex, int, Feedback),
        KVL_QUERY("ZE", Hex, int, Estop),
        KVL_QUERY("QM", Hex, int, MotorType),
        KVL_QUERY("SR", Hex, double, PosLimit),
        KVL_QUERY("SL", Hex, double, NegLimit),
        KVL_QUERY("QS", Hex, int, Microstep),
        KVL_QUERY("FR", Hex, float, Stepsize),
    };
    runQuery(1, noAxis, systemWord, demo);
    const QString axisText = NumberText::integerText(Axis);
    for (const Query& step : steps)
        runQuery(Axis, axisText, step, demo);
}

short MotionParameterCache::MtrType(short Axis)
{
    // A probe: nothing is stored and no events run.
    const bool demo = linkIsDemo();
    QString reply;
    const short status =
        NumberText::narrowI16(SendReadAscii(NumberText::integerText(Axis) + QLatin1String("QM?") + carriageReturn, reply));
    if (demo)
        return 0;
    // No motor type is negative: a negative answer is no more a type than no answer.
    double type = 0;
    if (!ReadMarks::replyValue(status, reply, ReadMarks::Reply::MarkedHex, NumberText::Target::I16, type) || type < 0)
        return MotorTypeNotRead;
    return short(type);
}

// The units group, in the order the controller is asked and set.
#define KVL_UNITS_QUERIES                                            \
    KVL_QUERY("SN", Decimal, short, DisplacementUnits),              \
        KVL_QUERY("SU", Decimal, float, EncoderResolution),          \
        KVL_QUERY("FR", Hex, float, Stepsize),                       \
        KVL_QUERY("QS", Hex, int, Microstep),                        \
        KVL_QUERY("ZB", Hex, int, Feedback)
#define KVL_UNITS_SETTINGS                                           \
    KVL_INT_SETTING("SN", short, DisplacementUnits),                 \
        KVL_DEC_SETTING("SU", float, EncoderResolution),             \
        KVL_DEC_SETTING("FR", float, Stepsize),                      \
        KVL_INT_SETTING("QS", int, Microstep),                       \
        KVL_HEX_SETTING("ZB", Feedback)

void MotionParameterCache::GetUnitsConfigs(const short& Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    const bool demo = linkIsDemo();
    static const Query steps[] = {KVL_UNITS_QUERIES};
    // The axis is read once, so events that run between the commands cannot mix two axes.
    const short axis = Axis;
    const QString axisText = NumberText::integerText(axis);
    for (const Query& step : steps)
        runQuery(axis, axisText, step, demo);
}

void MotionParameterCache::SetUnitsConfigs(const short& Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    static const Setting steps[] = {KVL_UNITS_SETTINGS};
    const short axis = Axis;
    const QString axisText = NumberText::integerText(axis);
    for (const Setting& step : steps)
        runSetting(axis, axisText, step);
}

void MotionParameterCache::GetDisplacementEncoderConfigs(const short& Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    const bool demo = linkIsDemo();
    static const Query steps[] = {KVL_UNITS_QUERIES};
    const short axis = Axis;
    const QString axisText = NumberText::integerText(axis);
    for (int i = 0; i < 2; ++i)
        runQuery(axis, axisText, steps[i], demo);
}

void MotionParameterCache::SetDisplacementEncoderConfigs(const short& Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return;
    static const Setting steps[] = {KVL_UNITS_SETTINGS};
    const short axis = Axis;
    const QString axisText = NumberText::integerText(axis);
    for (int i = 0; i < 2; ++i)
        runSetting(axis, axisText, steps[i]);
}

short MotionParameterCache::ReadAllMotionParams(const short& Axis)
{
    TransferFrame busy(*this);
    if (busy.refused())
        return -2;
    const bool demo = linkIsDemo();
    static const Query steps[] = {
        KVL_QUERY("SN", Decimal, short, DisplacementUnits),
        KVL_QUERY("SU", Decimal, float, EncoderResolution),
        KVL_QUERY("VU", Decimal, float, MaxVelocity),
        KVL_QUERY("VA", Decimal, float, Velocity),
        KVL_QUERY("KD", Decimal, float, DerivativeGain),
        KVL_QUERY("KI", Decimal, float, IntegralGain),
        KVL_QUERY("KP", Decimal, float, ProportionalGain),
        KVL_QUERY("KS", Decimal, float, IntegralLimit),
        KVL_QUERY("VF", Decimal, float, VelocityGain),
        KVL_QUERY("AF", Decimal, float, AccelerationGain),
        KVL_QUERY("JK", Decimal, float, JerkRate),
        KVL_QUERY("AU", Decimal, float, MaxAccelDecel),
        KVL_QUERY("AC", Decimal, float, Acceleration),
        KVL_QUERY("AG", Decimal, float, Deceleration),
        KVL_QUERY("FE", Decimal, float, MaxFollowError),
        KVL_QUERY("OH", Decimal, float, HomeHighSpeed),
        KVL_QUERY("TJ", Decimal, short, TrajectoryMode),
        KVL_QUERY("VB", Decimal, float, StepMotorVelocity),
    };
    const short axis = Axis;
    const QString axisText = NumberText::integerText(axis);
    short result = 0;
    for (const Query& step : steps) {
        // Any exchange that did not complete (no reply, link not open, link failure) or whose
        // number its field cannot hold makes the whole read a failure; the other fields are
        // still read.
        if (!runQuery(axis, axisText, step, demo))
            result = -2;
    }
    return result;
}

short MotionParameterCache::UpdateAxorn(short Axis)
{
    const short status =
        NumberText::narrowI16(SendAscii(NumberText::integerText(Axis) + QLatin1String("QD") + carriageReturn));
    platform::Clock::pumpOnce();
    return status;
}

void MotionParameterCache::ConvertHexString(QString& ChkStr)
{
    NumberText::markHex(ChkStr);
}

QString MotionParameterCache::ConvertLongString(int LngNum)
{
    return NumberText::hexWord(LngNum);
}
