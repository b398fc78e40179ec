/*
 * Shows the backlash and linear compensation of each axis, lets the user edit them in the
 * parameter cache, and sends them to the controller. The constructor ties four query fields to
 * cache properties and wires two number boxes. Each box's commit writes the typed value into the
 * IMotion cache for the axis now shown and marks that field edited. Form_Load reads motor type,
 * units, backlash and linear compensation for every axis shown, enables only the axes that
 * answered, then snapshots the two edited values for Cancel. Picking an axis refreshes the boxes
 * from the cache, and Apply or OK turn the cache into BA and CO commands.
 */
#include "utility/setup/frmErrComp.h"

#include "library/link/CGuiState.h"
#include "library/link/IMotion.h"
#include "library/link/NumberText.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/setup/NumberBox.h"
#include "utility/shell/ProgramState.h"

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

// Each Field is the index the base form uses for one controller query, and the constructor maps it
// to a cache property; QM, SN, BA and CO match the mnemonics sent in ReadCompensation and
// WriteCompensation.
enum Field { QM, SN, BA, CO };

QString axisText(int axis)
{
    // Every query and write in this file starts with this text, so all of them share one axis
    // format.
    return NumberText::blankSignedInteger(axis);
}

} // namespace

frmErrComp::frmErrComp()
    : SetupForm(QStringLiteral("frmErrComp"), QStringLiteral("Error Compensation"))
{
    // Only the two values the number boxes write are snapshotted, so Cancel restores backlash and
    // linear compensation and nothing else.
    setSnapshotValues({SETUP_CACHE_VALUE(BacklashComp), SETUP_CACHE_VALUE(LinearComp)});
    mapCacheField(QM, "MotorType");
    mapCacheField(SN, "DisplacementUnits");
    mapCacheField(BA, "BacklashComp");
    mapCacheField(CO, "LinearComp");

    auto* axes = new QGroupBox(QStringLiteral("Select Axis"), this);
    axes->setObjectName(QStringLiteral("frmSelectAxis"));
    // The labels count from 1 (index 0 is "Axis 1"), while the click handler receives the
    // zero-based index.
    optSelAxis = new AxisOptionRow(axes, QStringLiteral("optSelAxis"), Options,
                                   [](int i) { return QStringLiteral("Axis %1").arg(i + 1); });
    optSelAxis->setHandler([this](int index) { optSelAxis_Click(index); });
    auto* axesLayout = new QGridLayout(axes);
    // The options fill columns of three: i = 3 lands in row 0, column 1, next to "Axis 1".
    for (int i = 0; i < Options; ++i)
        axesLayout->addWidget(optSelAxis->option(i), i % 3, i / 3);

    auto* backlash = new QGroupBox(QStringLiteral("Backlash Compensation"), this);
    backlash->setObjectName(QStringLiteral("frmBacklashComp"));
    txtBacklash = new QLineEdit(backlash);
    txtBacklash->setObjectName(QStringLiteral("txtBacklash"));
    lblBacklashUnits = new QLabel(QStringLiteral("counts"), backlash);
    lblBacklashUnits->setObjectName(QStringLiteral("lblBacklashUnits"));
    // Wide enough for the longest unit name.
    lblBacklashUnits->setMinimumWidth(lblBacklashUnits->fontMetrics().horizontalAdvance(QStringLiteral("counts")) + 8);
    auto* backlashLayout = new QHBoxLayout(backlash);
    backlashLayout->addWidget(txtBacklash);
    backlashLayout->addWidget(lblBacklashUnits);

    auto* linear = new QGroupBox(QStringLiteral("Linear Compensation"), this);
    linear->setObjectName(QStringLiteral("frmLinearComp"));
    txtLinear = new QLineEdit(linear);
    txtLinear->setObjectName(QStringLiteral("txtLinear"));
    auto* linearLayout = new QHBoxLayout(linear);
    linearLayout->addWidget(txtLinear);

    m_backlash = new NumberBox(txtBacklash, NumberBox::Kind::Single);
    // A commit changes only the cache entry for m_axis; nothing reaches the controller until Apply
    // or OK. With no motion link the typed value is dropped.
    m_backlash->setCommitHandler([this](double value) {
        if (IMotion* m = motion()) {
            m->setBacklashComp(m_axis, float(value));
            markEdited(m_axis, BA);
        }
    });
    m_linear = new NumberBox(txtLinear, NumberBox::Kind::Single);
    m_linear->setCommitHandler([this](double value) {
        if (IMotion* m = motion()) {
            m->setLinearComp(m_axis, float(value));
            markEdited(m_axis, CO);
        }
    });
    addNumberBox(m_backlash);
    addNumberBox(m_linear);

    cmdApply = addButton(QStringLiteral("cmdApply"), QStringLiteral("&Apply"), [this] { cmdApply_Click(); });
    cmdOK = addButton(QStringLiteral("cmdOK"), QStringLiteral("&OK"), [this] { cmdOK_Click(); });
    cmdCancel = addButton(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), [this] { cmdCancel_Click(); });
    setCancelButton(cmdCancel);

    auto* values = new QVBoxLayout;
    values->addWidget(backlash);
    values->addWidget(linear);
    auto* top = new QHBoxLayout;
    top->addWidget(axes);
    top->addLayout(values);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdApply);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

int frmErrComp::axesShown() const
{
    // The controller's axis count is clamped to the six options. For example, 8 axes show 6, and a
    // negative count shows none, so the read and write loops do not run.
    return std::clamp<int>(KvlXGlobal::gMaxAxes, 0, Options);
}

void frmErrComp::Form_Load()
{
    bindLink();
    optSelAxis->follow(guiState());
    // Without GUI state the window starts on axis 1.
    m_axis = guiState() ? guiState()->CurrentAxis() : 1;
    // The read must come before takeSnapshot so that the snapshot holds the controller's values
    // and not earlier cache contents.
    ReadCompensation();
    // The snapshot Cancel returns to holds what was just read.
    takeSnapshot();
}

void frmErrComp::ReadCompensation()
{
    IMotion* m = motion();
    // Every axis starts disabled, and only an axis whose reads complete is enabled again below.
    // With no link, all of them stay disabled.
    optSelAxis->disableAll();
    if (m) {
        Exchange busy(*this, false);
        for (short a = 1; a <= axesShown(); ++a) {
            const QString axis = axisText(a);
            const Read motor = readValue(a, QM, axis + QStringLiteral("QM?"), ReadMarks::Reply::MarkedHex, false);
            // Only a type read as none leaves the axis out: a probe that failed concludes nothing.
            if (motor == Read::Gone)
                return;
            if (motor == Read::Answered && m->MotorType(a) <= 0)
                continue;
            // All three queries go out before the check, because the array initializer evaluates
            // every element. A Gone on SN therefore still lets BA and CO be sent.
            const Read reads[] = {
                readValue(a, SN, axis + QStringLiteral("SN?"), ReadMarks::Reply::Decimal),
                readValue(a, BA, axis + QStringLiteral("BA?"), ReadMarks::Reply::Decimal),
                readValue(a, CO, axis + QStringLiteral("CO?"), ReadMarks::Reply::Decimal),
            };
            // Gone ends the whole read at once. Later axes stay disabled and the final selection
            // below is skipped.
            if (std::find(std::begin(reads), std::end(reads), Read::Gone) != std::end(reads))
                return;
            // An axis is enabled even when some reads failed without Gone, and optSelAxis_Click
            // then shows blanks for the fields that are not known.
            optSelAxis->setAxisEnabled(a, true);
        }
    }

    // This is also reached with no link, when every option is disabled.
    optSelAxis->selectAxisOrFirstEnabled(m_axis);
}

void frmErrComp::optSelAxis_Click(int Index)
{
    // The option index is zero-based, and axes are numbered from 1.
    m_axis = short(Index + 1);
    IMotion* m = motion();
    if (!m)
        return;
    // A unit code without a name leaves the label empty; one never read shows no unit.
    const int units = m->DisplacementUnits(m_axis);
    // The unit code must have been read and must index gUnitNames. If UnitNameCount is 3, a code
    // of 3 leaves the label empty.
    const bool unitsKnown = isKnown(m_axis, SN) && units >= 0 && units < KvlXGlobal::UnitNameCount;
    lblBacklashUnits->setText(unitsKnown ? KvlXGlobal::gUnitNames[units] : QString());
    // A field never read clears its box instead of showing whatever the cache holds.
    if (isKnown(m_axis, BA))
        m_backlash->show(m->BacklashComp(m_axis));
    else
        m_backlash->clear();
    if (isKnown(m_axis, CO))
        m_linear->show(m->LinearComp(m_axis));
    else
        m_linear->clear();
}

void frmErrComp::showRecord()
{
    // The record is refreshed only for an axis that is in range and enabled; m_axis - 1 turns it
    // back into the option index.
    if (m_axis >= 1 && m_axis <= axesShown() && optSelAxis->isAxisEnabled(m_axis))
        optSelAxis_Click(m_axis - 1);
}

void frmErrComp::mobjguistate_AxisChange(short, short)
{
    // The option row follows the current axis itself, after this; a value typed for the axis
    // shown so far belongs to that axis, so it is committed first.
    commitBoxes();
}

void frmErrComp::WriteCompensation()
{
    IMotion* m = motion();
    if (!m)
        return;
    for (short a = 1; a <= axesShown(); ++a) {
        // An axis whose motor type could not be read is named in the report, not written.
        const bool unreadMotor = !isKnown(a, QM);
        // An axis whose motor type is known but which is disabled (no motor, or its reads failed)
        // is skipped.
        if (!optSelAxis->isAxisEnabled(a) && !unreadMotor)
            continue;
        const QString axis = axisText(a);
        // Because of the short-circuit, a failed BA write means CO is not attempted for that axis.
        // Either failure ends the loop before reportUnwritten.
        if (!writeValue(a, BA, QStringLiteral("backlash"),
                        axis + QStringLiteral("BA") + NumberText::blankSignedSingle(m->BacklashComp(a)), false,
                        false)
            || !writeValue(a, CO, QStringLiteral("linear compensation"),
                           axis + QStringLiteral("CO") + NumberText::blankSignedSingle(m->LinearComp(a)), false,
                           false))
            return;
    }
    reportUnwritten();
}

void frmErrComp::cmdApply_Click()
{
    // Apply leaves the snapshot from Form_Load in place, so a later Cancel still restores the
    // values read at load.
    WriteCompensation();
}

void frmErrComp::cmdOK_Click()
{
    WriteCompensation();
    // unloadSelf runs after WriteCompensation returns, however the write loop ended.
    unloadSelf();
}

void frmErrComp::cmdCancel_Click()
{
    // The snapshot is restored before the window unloads, so the cache is already back to the
    // values read at load.
    restoreSnapshot();
    unloadSelf();
}
