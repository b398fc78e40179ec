/*
 * Edits per axis the displacement units, the encoder resolution and, for steppers, the full-step
 * resolution, micro-step factor and encoder-feedback bit, all held in the motion cache. Form_Load
 * reads the axes through readValue, which marks each field it got as known, saves the micro-step
 * factors and takes the snapshot that Cancel restores. Choosing an axis first commits the typed
 * boxes, then showAxis uses roleOf to decide which widgets are enabled and shows only known
 * values; edits go straight into the cache through the IMotion setters and are marked with
 * markEdited. Apply writes the settings of every axis inside an Exchange, records in
 * m_microstepMask which micro-step factors differ from the saved ones, and then offers to
 * re-initialise those axes; OK snapshots, applies and closes.
 */
#include "utility/setup/frmSetupUnits.h"

#include "library/link/IMotion.h"
#include "library/link/NumberText.h"
#include "library/panels/TabOrder.h"
#include "platform/ui/MsgBox.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/setup/NumberBox.h"
#include "utility/shell/ControllerQuery.h"
#include "utility/shell/FormPlaces.h"
#include "utility/shell/ProgramState.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values this window reads and writes, numbered for the read marks.
enum Field { SN, SU, FR, QS, ZB, QM };

// The units list, in its order, and the codes its items stand for: code 8 has no item.
struct UnitItem {
    // Text of the list item; its position in kUnits is its position in cboSelectUnits.
    const char* item;
    int code;
};
// Positions and codes agree up to DEGREE (7); with no item for code 8, every later item sits one
// below its code, e.g. RADIAN is position 8 and code 9.
const UnitItem kUnits[] = {
    {"ENCODER COUNTS", 0}, {"MOTOR STEP", 1},  {"MILLIMETER", 2},   {"MICROMETER", 3},
    {"INCHES", 4},         {"MILLI-INCHES", 5}, {"MICRO-INCHES", 6}, {"DEGREE", 7},
    {"RADIAN", 9},         {"MILLI-RADIAN", 10}, {"MICRO-RADIAN", 11},
};
// Eleven items, positions 0..10.
constexpr int kUnitItems = int(std::size(kUnits));

// The bit of the FeedbackConfig word that the "Yes" option sets and "No" clears; it also decides
// whether a stepper's resolution frame is enabled.
constexpr int kEncoderFeedbackBit = 0x100;
constexpr int kMotorSteps = 1;
constexpr int kEncoderCounts = 0;

} // namespace

// Linear search of the table, e.g. code 9 gives 8 and code 8 or 12 gives -1; a -1 passed to
// setCurrentIndex leaves the list without a selection.
int frmSetupUnits::positionOfCode(int code)
{
    for (int i = 0; i < kUnitItems; ++i) {
        if (kUnits[i].code == code)
            return i;
    }
    return -1;
}

// Inverse of positionOfCode, e.g. position 10 gives code 11; any position outside 0..10 gives -1,
// which cboSelectUnits_Click ignores.
int frmSetupUnits::codeOfPosition(int position)
{
    return position >= 0 && position < kUnitItems ? kUnits[position].code : -1;
}

frmSetupUnits::frmSetupUnits()
    : SetupForm(QStringLiteral("frmSetupUnits"), QStringLiteral("Setup Resolution"))
{
    // The five cache values the snapshot saves and restoreSnapshot puts back; MotorType is read
    // but not edited, so it is left out.
    setSnapshotValues({SETUP_CACHE_VALUE(DisplacementUnits), SETUP_CACHE_VALUE(EncoderResolution),
                       SETUP_CACHE_VALUE(Stepsize), SETUP_CACHE_VALUE(Microstep), SETUP_CACHE_VALUE(FeedbackConfig)});
    // Field numbers from the Field enum tie each read or edit mark to its cache value.
    mapCacheField(SN, "DisplacementUnits");
    mapCacheField(SU, "EncoderResolution");
    mapCacheField(FR, "Stepsize");
    mapCacheField(QS, "Microstep");
    mapCacheField(ZB, "FeedbackConfig");
    mapCacheField(QM, "MotorType");

    frameSelectAxis = new QGroupBox(QStringLiteral("Select Axis"), this);
    frameSelectAxis->setObjectName(QStringLiteral("frameSelectAxis"));
    m_row = new AxisOptionRow(frameSelectAxis, QStringLiteral("optUnitSelectAxis"), Options,
                              [](int i) { return QString::number(i + 1); });
    m_row->setHandler([this](int index) { optUnitSelectAxis_Click(index); });
    auto* axes = new QGridLayout(frameSelectAxis);
    // Row i % 4 and column i / 4 put the eight options in two columns of four, e.g. option 5 (i =
    // 4) at row 0, column 1.
    for (int i = 0; i < Options; ++i)
        axes->addWidget(m_row->option(i), i % 4, i / 4);

    frameDefineResolution = new QGroupBox(QStringLiteral("Define Resolution"), this);
    frameDefineResolution->setObjectName(QStringLiteral("frameDefineResolution"));
    txtDefineResolution = new QLineEdit(frameDefineResolution);
    txtDefineResolution->setObjectName(QStringLiteral("txtDefineResolution"));
    txtDefineResolution->setToolTip(QStringLiteral("Stage Motion Per Encoder Count"));
    (new QVBoxLayout(frameDefineResolution))->addWidget(txtDefineResolution);

    Label1 = new QLabel(QStringLiteral("Select Units"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cboSelectUnits = new QComboBox(this);
    cboSelectUnits->setObjectName(QStringLiteral("cboSelectUnits"));
    for (const UnitItem& u : kUnits)
        cboSelectUnits->addItem(QLatin1String(u.item));
    cboSelectUnits->setPlaceholderText(QStringLiteral("Select Units"));
    // No item is chosen until showAxis shows an axis.
    cboSelectUnits->setCurrentIndex(-1);
    // activated is emitted only when the user picks an item, so showAxis setting the index never
    // writes a units code into the cache.
    connect(cboSelectUnits, qOverload<int>(&QComboBox::activated), this,
            [this](int position) { cboSelectUnits_Click(position); });

    framStepper = new QGroupBox(QStringLiteral("Stepper"), this);
    framStepper->setObjectName(QStringLiteral("framStepper"));
    lblFullStep = new QLabel(QStringLiteral("Full Step Resolution"), framStepper);
    lblFullStep->setObjectName(QStringLiteral("lblFullStep"));
    txtStepRes = new QLineEdit(framStepper);
    txtStepRes->setObjectName(QStringLiteral("txtStepRes"));
    txtStepRes->setToolTip(QStringLiteral("Enter Motor Full Step Resolution"));
    lblUnits = new QLabel(QStringLiteral("steps"), framStepper);
    lblUnits->setObjectName(QStringLiteral("lblUnits"));
    lblFactor = new QLabel(QStringLiteral("Micro-Step Factor"), framStepper);
    lblFactor->setObjectName(QStringLiteral("lblFactor"));
    txtMicroStep = new QLineEdit(framStepper);
    txtMicroStep->setObjectName(QStringLiteral("txtMicroStep"));
    txtMicroStep->setToolTip(QStringLiteral("Enter Motor Driver Micro-Step Factor"));
    lblFeedback = new QLabel(QStringLiteral("Use Feedback"), framStepper);
    lblFeedback->setObjectName(QStringLiteral("lblFeedback"));
    optFeedback[0] = new QRadioButton(QStringLiteral("Yes"), framStepper);
    optFeedback[0]->setObjectName(QStringLiteral("optFeedback_0"));
    optFeedback[1] = new QRadioButton(QStringLiteral("No"), framStepper);
    optFeedback[1]->setObjectName(QStringLiteral("optFeedback_1"));
    for (int i = 0; i < 2; ++i)
        connect(optFeedback[i], &QRadioButton::clicked, this, [this, i] { optFeedback_Click(i); });
    auto* stepper = new QGridLayout(framStepper);
    stepper->addWidget(lblFullStep, 0, 0);
    stepper->addWidget(txtStepRes, 0, 1);
    stepper->addWidget(lblUnits, 0, 2);
    stepper->addWidget(lblFactor, 1, 0);
    stepper->addWidget(txtMicroStep, 1, 1);
    stepper->addWidget(lblFeedback, 2, 0);
    auto* feedback = new QHBoxLayout;
    feedback->addWidget(optFeedback[0]);
    feedback->addWidget(optFeedback[1]);
    stepper->addLayout(feedback, 2, 1, 1, 2);

    // Resolutions are single-precision boxes and the micro-step factor a 32-bit integer box,
    // matching the float and qint32 setters they commit to.
    m_resolution = new NumberBox(txtDefineResolution, NumberBox::Kind::Single);
    m_stepRes = new NumberBox(txtStepRes, NumberBox::Kind::Single);
    m_microStep = new NumberBox(txtMicroStep, NumberBox::Kind::Int32);
    for (NumberBox* box : {m_resolution, m_stepRes, m_microStep})
        addNumberBox(box);
    // A commit writes to m_axis, so nothing is stored while no axis is shown (m_axis 0).
    m_resolution->setCommitHandler([this](double value) {
        if (IMotion* m = motion(); m && m_axis != 0) {
            m->setEncoderResolution(m_axis, float(value));
            markEdited(m_axis, SU);
        }
    });
    m_stepRes->setCommitHandler([this](double value) {
        if (IMotion* m = motion(); m && m_axis != 0) {
            m->setStepsize(m_axis, float(value));
            markEdited(m_axis, FR);
        }
    });
    m_microStep->setCommitHandler([this](double value) {
        if (IMotion* m = motion(); m && m_axis != 0) {
            m->setMicrostep(m_axis, qint32(value));
            markEdited(m_axis, QS);
            // ShowResolution acts only on a stepper with a read units code; for other axes this is
            // a no-op.
            ShowResolution();
        }
    });

    btnResOk = addButton(QStringLiteral("btnResOk"), QStringLiteral("&OK"), [this] { btnResOk_Click(); });
    btnResCancel = addButton(QStringLiteral("btnResCancel"), QStringLiteral("&Cancel"), [this] { btnResCancel_Click(); });
    setCancelButton(btnResCancel);
    btnResApply = addButton(QStringLiteral("btnResApply"), QStringLiteral("&Apply"), [this] { btnResApply_Click(); });
    // Never shown: its enabled state is the pending amplifier update.
    btnUpdateAxorn = addButton(QStringLiteral("btnUpdateAxorn"), QStringLiteral("&Update Axorn"), {});
    btnUpdateAxorn->setVisible(false);
    btnUpdateAxorn->setEnabled(false);

    auto* units = new QHBoxLayout;
    units->addWidget(Label1);
    units->addWidget(cboSelectUnits, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(units);
    right->addWidget(frameDefineResolution);
    right->addWidget(framStepper);
    auto* top = new QHBoxLayout;
    top->addWidget(frameSelectAxis);
    top->addLayout(right, 1);
    TabOrder::chain({frameSelectAxis, cboSelectUnits, frameDefineResolution, framStepper});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnResOk);
    buttons->addWidget(btnResCancel);
    buttons->addWidget(btnResApply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

// ---------------------------------------------------------------------------------------------
// Loading

void frmSetupUnits::Form_Load()
{
    Exchange exchange(*this, true);
    bindLink();
    m_row->follow(guiState(), false);
    KvlXGlobal::RestoreFormPosition(this);
    const short opening = guiState() ? guiState()->CurrentAxis() : 1;
    // Clamping to the cache's size keeps m_savedMicrostep[axis - 1] and the read marks in range
    // whatever axis counts the controller reports.
    const int feedbackAxes = std::clamp<int>(KvlXGlobal::gMaxFeedbackAxes, 0, ReadMarks::Axes);
    const int motorAxes = std::clamp<int>(KvlXGlobal::gMaxAxes, 0, ReadMarks::Axes);

    // Any readAxis false means the window went away, so nothing further may touch its members.
    for (short axis = 1; axis <= feedbackAxes; ++axis) {
        if (!readAxis(axis))
            return;
    }
    if (IMotion* m = motion()) {
        // The factors just read become the baseline that Apply compares against to decide which
        // axes need re-initialising.
        for (short axis = 1; axis <= motorAxes; ++axis)
            m_savedMicrostep[axis - 1] = m->Microstep(axis);
    }
    // Axes above the motor count carry no motor; their units, resolution and feedback word are
    // read again in marked hex form.
    for (short axis = short(motorAxes + 1); axis <= feedbackAxes; ++axis) {
        if (!ReadUnitsFromController(axis) || !pump())
            return;
    }
    // Taken once everything is read, so Cancel returns the feedback-only axes to what they read.
    takeSnapshot();

    m_row->disableAll();
    // Only options 1..MaxFeedbackAxes can be chosen, and none at all without a GUI state.
    m_row->enableUpTo(guiState() ? guiState()->MaxFeedbackAxes() : 0);
    if (!m_row->selectAxis(opening)) {
        // A current axis without an option: nothing to edit until an axis is chosen.
        for (QWidget* w : std::initializer_list<QWidget*>{framStepper, frameDefineResolution, cboSelectUnits, Label1})
            w->setEnabled(false);
    }
}

bool frmSetupUnits::readAxis(short axis)
{
    // With no link there is nothing to read, which is not a departure of the window, so true is
    // returned.
    IMotion* m = motion();
    if (!m)
        return true;
    const QString a = NumberText::integerText(axis);
    // The query is the axis number followed by the mnemonic, e.g. axis 2 asks "2SN?".
    auto read = [&](int field, const char* mnemonic, ReadMarks::Reply form, bool pumpAfter = true) {
        return readValue(axis, field, a + QLatin1String(mnemonic), form, pumpAfter) != Read::Gone;
    };
    using R = ReadMarks::Reply;
    // Units and encoder resolution of every axis with feedback.
    if (!read(SN, "SN?", R::Decimal) || !read(SU, "SU?", R::Decimal))
        return false;
    // A feedback-only axis stops after its units and resolution.
    if (axis > KvlXGlobal::gMaxAxes)
        return true;
    // A motor axis: its motor type, and the stepper fields of one with a motor. The probe lets no
    // events run.
    if (!read(QM, "QM?", R::MarkedHex, false))
        return false;
    // A motor type that was not read, or type 0, means no stepper fields are read; roleOf later
    // shows such an axis as Unknown or NoMotor.
    if (!isKnown(axis, QM) || m->MotorType(axis) == 0)
        return true;
    // A motor axis then reads units and resolution again, followed by full step, micro-step and
    // feedback word; && stops at the first read that finds the window gone.
    return read(SN, "SN?", R::Decimal) && read(SU, "SU?", R::Decimal) && read(FR, "FR?", R::MarkedHex) &&
           read(QS, "QS?", R::MarkedHex) && read(ZB, "ZB?", R::MarkedHex);
}

bool frmSetupUnits::ReadUnitsFromController(short axis)
{
    IMotion* m = motion();
    if (!m)
        return true;
    const QString a = NumberText::integerText(axis);
    using R = ReadMarks::Reply;
    // This one query carries the axis after a blank, as the controller has always been asked it.
    return readValue(axis, SN, QLatin1Char(' ') + a + QStringLiteral("SN?"), R::MarkedHex) != Read::Gone &&
           readValue(axis, SU, a + QStringLiteral("SU?"), R::MarkedHex) != Read::Gone &&
           readValue(axis, ZB, a + QStringLiteral("ZB?"), R::MarkedHex) != Read::Gone;
}

// ---------------------------------------------------------------------------------------------
// Showing an axis

void frmSetupUnits::mobjguistate_AxisChange(short NewAxis, short)
{
    // Follows the shared current axis; the row's selection drives the displayed axis.
    m_row->selectAxis(NewAxis);
}

// The order of tests matters: feedback-only axes are answered before the motor-type mark, since
// their motor type is never read.
frmSetupUnits::Role frmSetupUnits::roleOf(int axis)
{
    IMotion* m = motion();
    if (!m || axis < 1 || axis > ReadMarks::Axes)
        return Role::NoMotor;
    // Loading and Apply take the axes above the controller's motor axes as feedback-only; the
    // display does the same, so such an axis is never shown (or edited) as a motor axis.
    if (axis > KvlXGlobal::gMaxAxes)
        return Role::FeedbackOnly;
    // A probe that failed is no answer of "no motor".
    if (!isKnown(short(axis), QM))
        return Role::Unknown;
    // Type 1 is a servo, 2 and above a stepper, 0 or negative no motor.
    const int type = m->MotorType(short(axis));
    if (type == 1)
        return Role::Servo;
    if (type >= 2)
        return Role::Stepper;
    return Role::NoMotor;
}

void frmSetupUnits::optUnitSelectAxis_Click(int Index)
{
    // What was typed goes to the axis it was typed for, before the boxes show another.
    commitBoxes();
    // Option indices start at 0, axes at 1.
    m_axis = short(Index + 1);
    showAxis();
}

void frmSetupUnits::showRecord()
{
    // Before the first axis choice m_axis is 0 and there is nothing to refresh.
    if (m_axis != 0)
        showAxis();
}

void frmSetupUnits::showAxis()
{
    IMotion* m = motion();
    if (!m)
        return;
    const Role role = roleOf(m_axis);
    const bool stepper = role == Role::Stepper;
    // The stepper widgets are enabled for steppers only; ShowResolution may then narrow them by
    // units code.
    for (QWidget* w : std::initializer_list<QWidget*>{framStepper, lblFactor, lblFullStep, txtMicroStep, txtStepRes,
                                                      lblFeedback})
        w->setEnabled(stepper);
    // The feedback options also need a read feedback word, because optFeedback_Click only changes
    // a known one.
    optFeedback[0]->setEnabled(stepper && isKnown(m_axis, ZB));
    optFeedback[1]->setEnabled(stepper && isKnown(m_axis, ZB));
    lblUnits->setVisible(stepper);
    // A stepper's resolution frame is left as it is here; ShowResolution sets it from the units
    // code and the feedback bit.
    if (role == Role::Servo || role == Role::FeedbackOnly)
        frameDefineResolution->setEnabled(true);
    else if (role == Role::NoMotor || role == Role::Unknown)
        frameDefineResolution->setEnabled(false);
    // Without its motor type the axis's values are shown as read, and none can be edited: which of
    // them Apply sends depends on that type.
    const bool editable = role != Role::NoMotor && role != Role::Unknown;
    cboSelectUnits->setEnabled(editable);
    Label1->setEnabled(editable);

    // A value that was not read shows empty, never the cache's guess.
    showKnown(m_resolution, SU, m->EncoderResolution(m_axis));
    // A feedback-only axis has no stepper values, so those boxes stay empty.
    if (role == Role::FeedbackOnly) {
        m_stepRes->clear();
        m_microStep->clear();
    } else {
        showKnown(m_stepRes, FR, m->Stepsize(m_axis));
        showKnown(m_microStep, QS, m->Microstep(m_axis));
        const bool feedback = (m->FeedbackConfig(m_axis) & kEncoderFeedbackBit) != 0;
        // With the word unread neither option is shown as chosen.
        if (isKnown(m_axis, ZB))
            optFeedback[feedback ? 0 : 1]->setChecked(true);
        else
            showNoChoice(optFeedback[0]);
    }
    // Unknown shows the read code but skips ShowResolution, whose enabling depends on the motor
    // type.
    if (role == Role::Unknown) {
        cboSelectUnits->setCurrentIndex(isKnown(m_axis, SN) ? positionOfCode(m->DisplacementUnits(m_axis)) : -1);
        showUnitName();
        return;
    }
    if (role == Role::NoMotor) {
        // Shown as encoder counts; the code stays as it is (Apply sends nothing for this axis).
        cboSelectUnits->setCurrentIndex(0);
        showUnitName();
        return;
    }
    // A code without an item, or one never read, leaves the list without a selection and the code
    // as it is.
    cboSelectUnits->setCurrentIndex(isKnown(m_axis, SN) ? positionOfCode(m->DisplacementUnits(m_axis)) : -1);
    showUnitName();
    ShowResolution();
}

void frmSetupUnits::showKnown(NumberBox* box, int field, double value)
{
    if (isKnown(m_axis, field))
        box->show(value);
    else
        box->clear();
}

// gUnitNames is indexed by units code, not list position; the label is empty for an unread code or
// one outside UnitNameCount.
void frmSetupUnits::showUnitName()
{
    IMotion* m = motion();
    const int code = m && m_axis != 0 && isKnown(m_axis, SN) ? m->DisplacementUnits(m_axis) : -1;
    lblUnits->setText(code >= 0 && code < KvlXGlobal::UnitNameCount ? KvlXGlobal::gUnitNames[code] : QString());
}

void frmSetupUnits::cboSelectUnits_Click(int position)
{
    IMotion* m = motion();
    const int code = codeOfPosition(position);
    // An invalid position gives code -1 and changes nothing.
    if (!m || m_axis == 0 || code < 0)
        return;
    m->setDisplacementUnits(m_axis, short(code));
    markEdited(m_axis, SN);
    showUnitName();
    // true lets ShowResolution fix the resolutions for motor steps or encoder counts.
    ShowResolution(true);
}

void frmSetupUnits::ShowResolution(bool unitsChosen)
{
    IMotion* m = motion();
    // Only steppers have these fields; other roles keep the enabling showAxis gave them.
    if (!m || m_axis == 0 || roleOf(m_axis) != Role::Stepper)
        return;
    const short axis = m_axis;
    const int code = m->DisplacementUnits(axis);
    // In motor steps or encoder counts a resolution is one by definition. It becomes one when the
    // user chooses those units; shown, the values stay as the controller gave them, so a window
    // that only shows an axis writes nothing the controller did not say. Nothing follows a units
    // code that was not read.
    if (!isKnown(axis, SN))
        return;
    // Motor steps: only the micro-step factor stays editable; on a user's choice both full-step
    // and encoder resolution become 1 and are marked edited so Apply sends them.
    if (code == kMotorSteps) {
        txtMicroStep->setEnabled(true);
        lblFactor->setEnabled(true);
        lblFullStep->setEnabled(false);
        txtStepRes->setEnabled(false);
        frameDefineResolution->setEnabled(false);
        if (unitsChosen) {
            m->setStepsize(axis, 1.0f);
            m->setEncoderResolution(axis, 1.0f);
            markEdited(axis, FR);
            markEdited(axis, SU);
        }
        showKnown(m_stepRes, FR, m->Stepsize(axis));
        showKnown(m_resolution, SU, m->EncoderResolution(axis));
        return;
    }
    lblFullStep->setEnabled(true);
    txtStepRes->setEnabled(true);
    txtMicroStep->setEnabled(true);
    lblFactor->setEnabled(true);
    // Encoder counts: the full-step resolution stays editable and only the encoder resolution is
    // fixed at 1.
    if (code == kEncoderCounts) {
        frameDefineResolution->setEnabled(false);
        if (unitsChosen) {
            m->setEncoderResolution(axis, 1.0f);
            markEdited(axis, SU);
        }
        showKnown(m_resolution, SU, m->EncoderResolution(axis));
        showKnown(m_stepRes, FR, m->Stepsize(axis));
        return;
    }
    showKnown(m_stepRes, FR, m->Stepsize(axis));
    showKnown(m_resolution, SU, m->EncoderResolution(axis));
    // Any other units: the encoder resolution can be edited only when the feedback bit is set.
    frameDefineResolution->setEnabled((m->FeedbackConfig(axis) & kEncoderFeedbackBit) != 0);
}

void frmSetupUnits::optFeedback_Click(int Index)
{
    IMotion* m = motion();
    // An unread word is never changed, so an unknown cache value is not sent with one bit flipped.
    if (!m || m_axis == 0 || !isKnown(m_axis, ZB)) {
        return;
    }
    const int word = m->FeedbackConfig(m_axis);
    // Example: word 0x0003 with "Yes" becomes 0x0103; 0x0103 with "No" becomes 0x0003.
    m->setFeedbackConfig(m_axis, Index == 0 ? (word | kEncoderFeedbackBit) : (word & ~kEncoderFeedbackBit));
}

// ---------------------------------------------------------------------------------------------
// Apply, OK, Cancel

void frmSetupUnits::btnResApply_Click()
{
    IMotion* m = motion();
    if (!m)
        return;
    {
        Exchange exchange(*this, false);
        // When the exchange cannot go ahead nothing is sent.
        if (!exchange)
            return;
        // Taken before writing, so a later Cancel returns to the values as applied.
        takeSnapshot();
        // Rebuilt on each Apply against m_savedMicrostep, so only factors still differing from the
        // last initialised ones are flagged.
        m_microstepMask = 0;
        const int motorAxes = std::clamp<int>(KvlXGlobal::gMaxAxes, 0, ReadMarks::Axes);
        const int feedbackAxes = std::clamp<int>(KvlXGlobal::gMaxFeedbackAxes, 0, ReadMarks::Axes);
        // One setting of an axis: the axis, the mnemonic and the value, as the cache's transfers send it.
        auto send = [&](short axis, int field, const char* mnemonic, const QString& value) {
            const QString name = QLatin1String(mnemonic);
            return writeValue(axis, field, name, NumberText::integerText(axis) + name + value);
        };
        auto units = [&](short axis) {
            return send(axis, SN, "SN", NumberText::integerText(m->DisplacementUnits(axis))) &&
                   send(axis, SU, "SU", NumberText::singleText(m->EncoderResolution(axis)));
        };
        for (short axis = 1; axis <= motorAxes; ++axis) {
            // A motor axis with type 0 sends nothing but still pumps events below.
            if (m->MotorType(axis) != 0) {
                const bool stayed = units(axis) && send(axis, FR, "FR", NumberText::singleText(m->Stepsize(axis))) &&
                                    send(axis, QS, "QS", NumberText::integerText(m->Microstep(axis))) &&
                                    send(axis, ZB, "ZB", NumberText::hexWord(m->FeedbackConfig(axis)));
                // A false write ends Apply at once, skipping the remaining axes and the report.
                if (!stayed)
                    return;
                if (m->Microstep(axis) != m_savedMicrostep[axis - 1]) {
                    // Bit axis - 1, e.g. axis 3 sets 0x4.
                    m_microstepMask |= 1u << (axis - 1);
                    btnUpdateAxorn->setEnabled(true);
                }
            }
            if (!pump())
                return;
        }
        // Feedback-only axes send only their units and encoder resolution.
        for (short axis = short(motorAxes + 1); axis <= feedbackAxes; ++axis) {
            if (!units(axis))
                return;
        }
    }
    // Runs after the exchange's scope has closed.
    reportUnwritten();
    // The hidden button's enabled state marks a pending re-initialisation, possibly left from an
    // earlier Apply.
    if (btnUpdateAxorn->isEnabled())
        btnUpdateAxorn_Click();
}

void frmSetupUnits::btnUpdateAxorn_Click()
{
    const int motorAxes = std::clamp<int>(KvlXGlobal::gMaxAxes, 0, ReadMarks::Axes);
    auto finish = [this] {
        for (QPushButton* b : {btnResApply, btnResOk, btnResCancel})
            b->setEnabled(true);
        btnUpdateAxorn->setEnabled(false);
    };
    // Without an amplifier the pending state is cleared and nothing is asked.
    if (!KvlXGlobal::gAmplifierPresent) {
        finish();
        return;
    }
    // Apply, OK and Cancel stay disabled while the question and the re-initialisation run.
    for (QPushButton* b : {btnResApply, btnResOk, btnResCancel})
        b->setEnabled(false);
    // Built as " 1, 3, " and chopped to " 1, 3", giving "axes 1, 3 now?".
    QString list = QStringLiteral(" ");
    int count = 0;
    for (int axis = 1; axis <= motorAxes; ++axis) {
        if (m_microstepMask & (1u << (axis - 1))) {
            list += QString::number(axis) + QStringLiteral(", ");
            ++count;
        }
    }
    if (count == 0) {
        finish();
        return;
    }
    list.chop(2);
    const QString prompt = QStringLiteral("For the changes in \"micro-step factor\" to take affect,\r\n"
                                          "the Axorn7100 has to be re-initialized.\r\n\r\n"
                                          "Do you want to re-initialize ") +
                           (count == 1 ? QStringLiteral("axis") : QStringLiteral("axes")) + list +
                           QStringLiteral(" now?");
    // The message box runs events, so the window may be closed by the time it returns; then
    // nothing else is touched.
    QPointer<frmSetupUnits> self(this);
    const int answer = platform::MsgBox(prompt, platform::vbYesNo | platform::vbQuestion, QStringLiteral("Moxtrel"));
    if (!self || !isLoaded())
        return;
    IMotion* m = motion();
    if (answer == platform::vbYes && m) {
        Exchange exchange(*this, false);
        for (short axis = 1; axis <= motorAxes; ++axis) {
            if (!(m_microstepMask & (1u << (axis - 1))))
                continue;
            // Each flagged axis is re-initialised in turn, with events pumped between them.
            m->UpdateAxorn(axis);
            if (!pump())
                return;
        }
        // The new factors become the baseline, so the next Apply flags them only if changed again.
        for (short axis = 1; axis <= motorAxes; ++axis) {
            if (m_microstepMask & (1u << (axis - 1)))
                m_savedMicrostep[axis - 1] = m->Microstep(axis);
        }
        takeSnapshot();
    }
    // Also reached on "No": the pending state is cleared while the mask keeps its bits until the
    // next Apply.
    finish();
}

void frmSetupUnits::btnResOk_Click()
{
    // Apply takes its own snapshot too; this one covers the case where Apply returns before
    // reaching it.
    takeSnapshot();
    QPointer<frmSetupUnits> self(this);
    btnResApply_Click();
    // The window may have gone during Apply's exchange or question.
    if (!self || !isLoaded())
        return;
    unloadSelf();
    KvlXGlobal::ReadErrorMessage();
}

void frmSetupUnits::btnResCancel_Click()
{
    // Puts back the five cache values as of the last snapshot (the load, an Apply or a
    // re-initialisation).
    restoreSnapshot();
    unloadSelf();
}
