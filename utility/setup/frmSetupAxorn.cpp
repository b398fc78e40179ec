/*
 * Shows and edits per-axis motor driver settings: motor type, current, voltage, tachometer
 * constant and gear constant, each read and written through its controller mnemonic. Form_Load
 * reads every setting of every shown axis, enables the axes whose type was not read as 0, and
 * takes a snapshot of all settings except the motor type. The four number boxes commit straight
 * into IMotion for the selected axis and mark that field edited; OK and Apply write every setting
 * of every shown axis, and Cancel restores the snapshot. The update button sends "MF" to each axis
 * with a known nonzero type, then "QD" to a single axis.
 */
#include "utility/setup/frmSetupAxorn.h"

#include "library/link/CGuiState.h"
#include "library/link/IMotion.h"
#include "library/link/NumberText.h"
#include "library/panels/TabOrder.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/setup/NumberBox.h"
#include "utility/shell/ProgramState.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Field values also index kSettings and m_boxes, so the enum order has to match the kSettings
// rows.
enum Field { QM, QI, QV, QT, QG };

// The settings in the order they are read and written; MotorType first.
struct Setting {
    Field field;
    const char* mnemonic;
    const char* name;
    SetupForm::CacheValue value;
};
// Each row's value supplies the get and set on IMotion used by the boxes and writes, and the cache
// property mapped in the constructor.
const Setting kSettings[] = {
    {QM, "QM", "motor type", SETUP_CACHE_VALUE(MotorType)},
    {QI, "QI", "motor current", SETUP_CACHE_VALUE(MaxMotorCurrent)},
    {QV, "QV", "motor voltage", SETUP_CACHE_VALUE(AverageMotorVoltage)},
    {QT, "QT", "tachometer constant", SETUP_CACHE_VALUE(TachGain)},
    {QG, "QG", "gear constant", SETUP_CACHE_VALUE(GearConstant)},
};

// The four edited settings: frame, caption, box and unit label.
struct SettingBox {
    Field field;
    const char* frame;
    const char* caption;
    const char* box;
    const char* label;
    const char* unit;
};
// Each row's field picks both the m_boxes slot and the kSettings row its box commits to.
const SettingBox kBoxes[] = {
    {QI, "frameMotCur", "Motor Current", "txtMotCur", "lblMotCur", "Amps"},
    {QV, "framMotorVolts", "Motor Voltage", "txtVolts", "Label3", "Volts"},
    {QT, "framTachGain", "Tachometer Constant", "txtTachGain", "Label1", "V/Krpm"},
    {QG, "framGearFactor", "Gear Constant", "txtGearFactor", "Label2", "rev/unit"},
};

// The option that shows a motor type: DC Servo for 1, Stepper for 2 and 3, None for the rest.
int motorTypeOption(qint32 type)
{
    if (type == 1)
        return 0;
    if (type == 2 || type == 3)
        return 1;
    // Any other value, such as 0 or 4, shows None.
    return 2;
}

QString valueText(Field field, double value)
{
    // The motor type goes out as integer text; every other setting is rounded to float before it
    // is formatted.
    return field == QM ? NumberText::integerText(qint64(value)) : NumberText::singleText(float(value));
}

} // namespace

frmSetupAxorn::frmSetupAxorn()
    : SetupForm(QStringLiteral("frmSetupAxorn"), QStringLiteral("Setup Motor Driver"))
{
    // The motor type is only shown here: Cancel leaves it to the window that edits it.
    std::vector<CacheValue> snapshot;
    for (const Setting& s : kSettings) {
        // Every setting, QM included, is mapped to its cache property, while only the four edited
        // values go into the snapshot.
        mapCacheField(s.field, s.value.property);
        if (s.field != QM)
            snapshot.push_back(s.value);
    }
    setSnapshotValues(std::move(snapshot));

    auto* axes = new QGroupBox(QStringLiteral("Select Axis"), this);
    axes->setObjectName(QStringLiteral("frameSetAxornAxis"));
    optSetAxornAxis = new AxisOptionRow(axes, QStringLiteral("optSetAxornAxis"), Options,
                                        [](int i) { return QString::number(i + 1); });
    optSetAxornAxis->setHandler([this](int index) { optSetAxornAxis_Click(index); });
    auto* axesLayout = new QGridLayout(axes);
    for (int i = 0; i < Options; ++i)
        axesLayout->addWidget(optSetAxornAxis->option(i), i % 3, i / 3);

    auto* settings = new QGridLayout;
    int cell = 0;
    for (const SettingBox& b : kBoxes) {
        auto* frame = new QGroupBox(QLatin1String(b.caption), this);
        frame->setObjectName(QLatin1String(b.frame));
        auto* edit = new QLineEdit(frame);
        edit->setObjectName(QLatin1String(b.box));
        auto* unit = new QLabel(QLatin1String(b.unit), frame);
        unit->setObjectName(QLatin1String(b.label));
        auto* l = new QHBoxLayout(frame);
        l->addWidget(edit);
        l->addWidget(unit);
        // makeBox finds the line edit by object name under frame, so the name set above must match
        // b.box.
        m_boxes[b.field] = makeBox(frame, QLatin1String(b.box), b.field);
        settings->addWidget(frame, cell / 2, cell % 2);
        ++cell;
    }
    // These members simply alias the edits the NumberBoxes wrap.
    txtMotCur = m_boxes[QI]->edit();
    txtVolts = m_boxes[QV]->edit();
    txtTachGain = m_boxes[QT]->edit();
    txtGearFactor = m_boxes[QG]->edit();

    // The motor type is shown, never chosen here: the options are disabled as designed.
    auto* motorType = new QGroupBox(QStringLiteral("Motor Type"), this);
    motorType->setObjectName(QStringLiteral("frameMotType"));
    auto* typeGroup = new QButtonGroup(motorType);
    auto* typeLayout = new QVBoxLayout(motorType);
    const char* typeCaptions[] = {"DC Servo", "Stepper", "None"};
    for (int i = 0; i < 3; ++i) {
        optMotType[i] = new QRadioButton(QLatin1String(typeCaptions[i]), motorType);
        optMotType[i]->setObjectName(QStringLiteral("optMotType_%1").arg(i));
        optMotType[i]->setEnabled(false);
        typeGroup->addButton(optMotType[i], i);
        typeLayout->addWidget(optMotType[i]);
    }

    btnAxornOK = addButton(QStringLiteral("btnAxornOK"), QStringLiteral("&OK"), [this] { btnAxornOK_Click(); });
    btnAxornApply = addButton(QStringLiteral("btnAxornApply"), QStringLiteral("&Apply"), [this] { btnAxornApply_Click(); });
    btnAxornCancel =
        addButton(QStringLiteral("btnAxornCancel"), QStringLiteral("&Cancel"), [this] { btnAxornCancel_Click(); });
    setCancelButton(btnAxornCancel);
    btnUpdateAxorn = addButton(QStringLiteral("btnUpdateAxorn"), QStringLiteral("Update Motor Driver"),
                               [this] { btnUpdateAxorn_Click(); });

    auto* left = new QVBoxLayout;
    left->addWidget(axes);
    left->addWidget(motorType);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(settings);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnUpdateAxorn);
    buttons->addStretch(1);
    buttons->addWidget(btnAxornOK);
    buttons->addWidget(btnAxornApply);
    buttons->addWidget(btnAxornCancel);
    TabOrder::chain({btnUpdateAxorn, btnAxornOK, btnAxornApply, btnAxornCancel});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

NumberBox* frmSetupAxorn::makeBox(QWidget* parent, const QString& name, int field)
{
    auto* box = new NumberBox(parent->findChild<QLineEdit*>(name), NumberBox::Kind::Single);
    // The value goes to the axis selected when the commit happens; with no motion object the typed
    // value is dropped and nothing is marked.
    box->setCommitHandler([this, field](double value) {
        IMotion* m = motion();
        if (!m)
            return;
        kSettings[field].value.set(*m, m_axis, value);
        markEdited(m_axis, field);
    });
    addNumberBox(box);
    return box;
}

int frmSetupAxorn::axesShown() const
{
    // The count comes from the program-wide global, not the GUI state, and is clamped to the
    // number of axis options.
    return std::clamp<int>(KvlXGlobal::gMaxAxes, 0, Options);
}

void frmSetupAxorn::Form_Load()
{
    bindLink();
    // Only the window title and the update button's caption depend on the model.
    const bool axorn = KvlXGlobal::gModel == QLatin1String("KVL7100");
    setWindowTitle(axorn ? QStringLiteral("Setup Axorn") : QStringLiteral("Setup Motor Driver"));
    btnUpdateAxorn->setText(axorn ? QStringLiteral("Update Axorn") : QStringLiteral("Update Motor Driver"));
    optSetAxornAxis->follow(guiState());
    // With no GUI state, axis 1 is the starting axis.
    m_axis = guiState() ? guiState()->CurrentAxis() : 1;

    ReadDriverSettings();
    if (!isLoaded())
        return;
    IMotion* m = motion();
    // Only a type read as 0 takes an axis out: one that was not read concludes nothing.
    for (short a = 1; a <= Options; ++a)
        optSetAxornAxis->setAxisEnabled(a, m && a <= axesShown() && (m->MotorType(a) != 0 || !isKnown(a, QM)));

    optSetAxornAxis->selectAxisOrFirstEnabled(m_axis);
    // The snapshot is taken after the reads, so Cancel returns to the values read at open.
    takeSnapshot();
}

void frmSetupAxorn::ReadDriverSettings()
{
    IMotion* m = motion();
    if (!m)
        return;
    Exchange busy(*this, false);
    for (short a = 1; a <= axesShown(); ++a) {
        for (const Setting& s : kSettings) {
            // No callback is given: the boxes later show the values through IMotion's getters, and
            // only once isKnown holds. A Gone result stops every remaining read.
            const Read read = readValue(
                a, s.field, NumberText::blankSignedInteger(a) + QLatin1String(s.mnemonic) + QLatin1Char('?'),
                ReadMarks::Reply::Decimal);
            if (read == Read::Gone)
                return;
        }
    }
}

void frmSetupAxorn::optSetAxornAxis_Click(int Index)
{
    m_axis = short(Index + 1);
    DoMotorCurrent(m_axis);
    DoMotorVoltage(m_axis);
}

void frmSetupAxorn::DoMotorCurrent(short Axis)
{
    IMotion* m = motion();
    if (!m)
        return;
    auto showValue = [&](Field field) {
        if (isKnown(Axis, field))
            m_boxes[field]->show(kSettings[field].value.get(*m, Axis));
        else
            m_boxes[field]->clear();
    };
    showValue(QI);
    // Showing the type selects its option only: the cached type stays as read (3 stays 3).
    // A type never read shows no option.
    if (isKnown(Axis, QM))
        optMotType[motorTypeOption(m->MotorType(Axis))]->setChecked(true);
    else
        showNoChoice(optMotType[0]);
    showValue(QG);
    showValue(QT);
}

void frmSetupAxorn::DoMotorVoltage(short Axis)
{
    IMotion* m = motion();
    if (!m)
        return;
    if (isKnown(Axis, QV))
        m_boxes[QV]->show(m->AverageMotorVoltage(Axis));
    else
        m_boxes[QV]->clear();
}

void frmSetupAxorn::showRecord()
{
    // Redraws only a shown, enabled axis; otherwise the boxes keep what they show.
    if (m_axis >= 1 && m_axis <= axesShown() && optSetAxornAxis->isAxisEnabled(m_axis)) {
        DoMotorCurrent(m_axis);
        DoMotorVoltage(m_axis);
    }
}

void frmSetupAxorn::mobjguistate_AxisChange(short, short)
{
    // A value typed for the axis shown so far goes to that axis before the row follows.
    commitBoxes();
}

void frmSetupAxorn::WriteDriverSettings()
{
    IMotion* m = motion();
    if (!m)
        return;
    for (short a = 1; a <= axesShown(); ++a) {
        for (const Setting& s : kSettings) {
            // Every setting of every shown axis is written from the current IMotion values, the
            // motor type included, not only the edited ones.
            const QString line = NumberText::blankSignedInteger(a) + QLatin1String(s.mnemonic)
                + valueText(s.field, s.value.get(*m, a));
            writeValue(a, s.field, QLatin1String(s.name), line, false, false);
        }
    }
    reportUnwritten();
}

void frmSetupAxorn::btnAxornApply_Click()
{
    WriteDriverSettings();
}

void frmSetupAxorn::btnAxornOK_Click()
{
    WriteDriverSettings();
    unloadSelf();
}

void frmSetupAxorn::btnAxornCancel_Click()
{
    // Closes after restoring the snapshot; the motor type is not part of it.
    restoreSnapshot();
    unloadSelf();
}

void frmSetupAxorn::btnUpdateAxorn_Click()
{
    IMotion* m = motion();
    if (!m || KVLComm1().isNull())
        return;
    Exchange busy(*this, false);
    // When the Exchange converts to false, nothing is sent.
    if (!busy)
        return;
    for (short a = 1; a <= axesShown(); ++a) {
        // "MF" goes only to axes whose type is known and nonzero; an unread type sends nothing.
        if (isKnown(a, QM) && m->MotorType(a) != 0)
            KVLComm1().SendAscii(NumberText::blankSignedInteger(a) + QStringLiteral("MF\r"));
    }
    // A false from pump stops before "QD" goes out.
    if (!pump())
        return;
    // The amplifier update goes to the axis shown, or to the current axis when it is one of ours.
    short target = short(optSetAxornAxis->shownAxis());
    // With no axis shown, a current axis of 3 within range gets the "QD"; when neither applies, no
    // "QD" is sent.
    if (target == 0 && m_axis >= 1 && m_axis <= axesShown())
        target = m_axis;
    if (target != 0)
        KVLComm1().SendAscii(NumberText::blankSignedInteger(target) + QStringLiteral("QD\r"));
}
