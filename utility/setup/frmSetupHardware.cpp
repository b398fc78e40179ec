/*
 * Edits a motion controller's hardware setup in six tabs: amplifier I/O, travel limits, digital
 * ports, analog inputs, DAC offsets and encoder feedback. On load the window queries the
 * controller per axis and records which values answered; only those are shown, and an option
 * touched while its value is still unknown first asks for that value again. Edits go into the
 * IMotion cache and are marked edited, except the port direction and state words, which the window
 * keeps in its own arrays. Apply writes every group back in a fixed order, OK applies and closes,
 * and Cancel restores the snapshot taken at load.
 */
#include "utility/setup/frmSetupHardware.h"

#include "library/link/CGuiState.h"
#include "library/link/IMotion.h"
#include "library/link/NumberText.h"
#include "library/panels/BitOnOff.h"
#include "library/panels/TabOrder.h"
#include "platform/ui/MsgBox.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/setup/NumberBox.h"
#include "utility/shell/FormPlaces.h"
#include "utility/shell/ProgramState.h"
#include "utility/shell/TextHelpers.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Values read when the window opens, numbered for the read marks. The controller-wide ones are
// kept under axis 1.
enum Field { ZB, QM, ZH, ZS, SR, SL, SN, ZA, DO, AM, BO, SB };

// The option pairs of configuration bits, in the order the amplifier axis shows them first.
struct BitOption {
    // Prefix of the two option object names, which become "<name>_0" and "<name>_1".
    const char* name;
    const char* frame;
    const char* caption;
    // The word holding the bit. The table uses only ZA, ZB, ZH and ZS, the four fields that wordOf
    // and setWordOf handle.
    Field word;
    // Mask of the one bit that the option pair sets or clears within that word.
    quint32 bit;
    // Captions of option 0 and option 1; whether option 0 means the bit set or the bit clear
    // depends on firstSets.
    const char* first;
    const char* second;
    bool firstSets; // option (0) sets the bit (else option (1) does)
};
// Indexes into kBitOptions, so the names must stay in the same order as the table rows: Polarity
// is 9, the row for optPolarity.
enum {
    StepOutput, OutputPolarity, DirectOutputPolarity, AmpInput, AmpEnableOutput, ServoDacOutput,
    PosTravelLimit, HardLimitCheck, SoftLimitCheck, Polarity, Feedback
};
// Example: "Encoder Feedback Polarity" has firstSets false, so option 0 ("Do Not Invert") stands
// for bit 0x20 of the ZB word being clear.
const BitOption kBitOptions[frmSetupHardware::BitOptions] = {
    {"optStepOutput", "frameStepOutput", "Step Output Format", ZA, 0x40, "+Step / -Step", "Step / Direction", true},
    {"optOutputPolarity1", "frameOutputPolarity", "Step Output Polarity", ZA, 0x80, "Active High", "Active Low", true},
    {"optDirectOutputPolarity1", "frameDirectOutputPolarity", "Direction Output Polarity", ZA, 0x100,
     "High For Minus Move", "Low For Minus Move", true},
    {"optAmpInput1", "frameAmpInput", "Amplifier Fault Input", ZA, 0x20, "Active High", "Active Low", true},
    {"optAmpEnableOutput", "frameAmpEnableOutput", "Amplifier Enable Output", ZA, 0x400, "Active High", "Active Low",
     true},
    {"optServoDacOutput1", "frameServoDacOutput", "Servo DAC Output", ZA, 0x200, "Inverted", "Non Inverted", true},
    {"optPosTravelLimit", "framePosTravelLimit", "Hardware Travel Limit", ZH, 0x40, "Active Low", "Active High", true},
    {"optHardLimitCheck", "frameHardLimitCheck", "Hardware Limit Check", ZH, 0x1, "Enabled", "Disabled", true},
    {"optSoftLimitCheck", "frameSoftLimitCheck", "Software Limit Check", ZS, 0x1, "Enabled", "Disabled", true},
    {"optPolarity", "framePolarity", "Encoder Feedback Polarity", ZB, 0x20, "Do Not  Invert Polarity",
     "Invert Polarity", false},
    {"optFeedback", "frameFeedback", "Encoder Feedback For Steppers", ZB, 0x100, "Disable Feedback",
     "Enable Feedback", false},
};

// The analog mode codes: range (0 Unipolar, 1 Bipolar) and gain option (0 "1.25V" .. 3 "10.0V").
struct AnalogMode {
    int range;
    int gain;
};
// Indexed by the AM code. Code 0 is range 1 and gain 3 (Bipolar, "10.0V"); code 7 is Unipolar,
// "1.25V". Each of the eight range and gain pairs appears exactly once, so a full choice maps to a
// single code.
const AnalogMode kAnalogModes[8] = {{1, 3}, {1, 2}, {0, 3}, {0, 2}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};

// Letters used in the port frames' object names and captions, in port order 0 to 2.
const char* const kPortNames[frmSetupHardware::Ports] = {"A", "B", "C"};

// The names the unwritten-values report gives the words.
QString wordName(Field field)
{
    switch (field) {
    case ZA: return QStringLiteral("amplifier word");
    case ZB: return QStringLiteral("feedback word");
    case ZH: return QStringLiteral("hardware limit word");
    case ZS: return QStringLiteral("software limit word");
    default: return QString();
    }
}

// Casts to unsigned first, so a negative word is sent as eight hex digits with no minus sign: -1
// becomes "FFFFFFFF", and 0x41 becomes "41".
QString hexForm(qint32 word)
{
    return QString::number(quint32(word), 16).toUpper();
}

// Reads a config word from the cache. Any field that is not one of the four words yields 0.
qint32 wordOf(IMotion& m, Field field, short axis)
{
    switch (field) {
    case ZA: return m.AmpIOConfig(axis);
    case ZB: return m.FeedbackConfig(axis);
    case ZH: return m.HardLimitConfig(axis);
    case ZS: return m.SoftLimitConfig(axis);
    default: return 0;
    }
}

// Stores a config word in the cache. Any other field is ignored.
void setWordOf(IMotion& m, Field field, short axis, qint32 word)
{
    switch (field) {
    case ZA: m.setAmpIOConfig(axis, word); break;
    case ZB: m.setFeedbackConfig(axis, word); break;
    case ZH: m.setHardLimitConfig(axis, word); break;
    case ZS: m.setSoftLimitConfig(axis, word); break;
    default: break;
    }
}

// The group box, option and label helpers set the object name and hand the widget to the parent's
// ownership.
QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption)
{
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(name);
    return f;
}

QRadioButton* option(QWidget* parent, const QString& name, const QString& caption)
{
    auto* o = new QRadioButton(caption, parent);
    o->setObjectName(name);
    return o;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

frmSetupHardware::frmSetupHardware()
    : SetupForm(QStringLiteral("frmSetupHardware"), QStringLiteral("Setup Hardware"))
{
    // The cache values the snapshot covers. DisplacementUnits is mapped below for reading but is
    // only shown, never set, so it is not listed here.
    setSnapshotValues({SETUP_CACHE_VALUE(FeedbackConfig), SETUP_CACHE_VALUE(MotorType),
                       SETUP_CACHE_VALUE(HardLimitConfig), SETUP_CACHE_VALUE(SoftLimitConfig),
                       SETUP_CACHE_VALUE(PosTravelLimit), SETUP_CACHE_VALUE(NegTravelLimit),
                       SETUP_CACHE_VALUE(AmpIOConfig), SETUP_CACHE_VALUE(DacOffset),
                       SETUP_CACHE_VALUE(AnalogInputMode)});
    // The port words are the window's own: the cache holds none of what it shows of them.
    const std::pair<Field, const char*> cached[] = {
        {ZB, "FeedbackConfig"}, {QM, "MotorType"},  {ZH, "HardLimitConfig"}, {ZS, "SoftLimitConfig"},
        {SR, "PosTravelLimit"}, {SL, "NegTravelLimit"}, {SN, "DisplacementUnits"}, {ZA, "AmpIOConfig"},
        {DO, "DacOffset"},      {AM, "AnalogInputMode"},
    };
    // Links each read-mark field to the cache property it reads into, so isKnown and markEdited
    // refer to cache values.
    for (const auto& [field, property] : cached)
        mapCacheField(field, property);
    // BO and SB have no cache property: their values are kept in m_directionShown, m_portBitsRead
    // and m_portBitsClicked.
    markWordField(BO);
    markWordField(SB);

    tabSetupAmpIO = new QTabWidget(this);
    tabSetupAmpIO->setObjectName(QStringLiteral("tabSetupAmpIO"));
    // Every tab in view: the window is as wide as its six captions.
    tabSetupAmpIO->setUsesScrollButtons(false);
    // The pages start without a parent; addTab below gives them to the tab widget.
    std::array<QWidget*, 6> pages{};
    for (int i = 0; i < 6; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QStringLiteral("frameTabContainer_%1").arg(i));
    }

    // The option pairs, each in its frame on its page.
    std::array<QGroupBox*, BitOptions> bitFrames{};
    // Builds every bit-option frame without a parent. The tab sections below move each one onto
    // its page or into frameStepSetup. Button ids 0 and 1 in one group keep the pair exclusive.
    for (int k = 0; k < BitOptions; ++k) {
        const BitOption& b = kBitOptions[k];
        auto* f = new QGroupBox(QLatin1String(b.caption));
        f->setObjectName(QLatin1String(b.frame));
        auto* group = new QButtonGroup(f);
        auto* l = new QVBoxLayout(f);
        const char* captions[2] = {b.first, b.second};
        for (int i = 0; i < 2; ++i) {
            m_bitOptions[k][i] = option(f, QStringLiteral("%1_%2").arg(QLatin1String(b.name)).arg(i), QLatin1String(captions[i]));
            group->addButton(m_bitOptions[k][i], i);
            l->addWidget(m_bitOptions[k][i]);
            // The clicked signal fires only on a user click, not on setChecked, so showBitOption
            // can check an option without calling optBit_Click.
            connect(m_bitOptions[k][i], &QRadioButton::clicked, this, [this, k, i] { optBit_Click(k, i); });
        }
        bitFrames[k] = f;
    }

    // Tab 1: amplifier I/O.
    auto* motorType = makeFrame(pages[0], QStringLiteral("frameAmpMotType"), QStringLiteral("Motor Type"));
    // Options 0, 1 and 2 stand for motor types 1, 2 and 0, the mapping that optAmpMotType_Click
    // uses.
    auto* motorGroup = new QButtonGroup(motorType);
    auto* motorLayout = new QVBoxLayout(motorType);
    const char* motorCaptions[3] = {"DC Servo", "Stepper", "None"};
    for (int i = 0; i < 3; ++i) {
        optAmpMotType[i] = option(motorType, QStringLiteral("optAmpMotType_%1").arg(i), QLatin1String(motorCaptions[i]));
        motorGroup->addButton(optAmpMotType[i], i);
        motorLayout->addWidget(optAmpMotType[i]);
        connect(optAmpMotType[i], &QRadioButton::clicked, this, [this, i] { optAmpMotType_Click(i); });
    }
    frameStepSetup = makeFrame(pages[0], QStringLiteral("frameStepSetup"), QString());
    auto* stepLayout = new QVBoxLayout(frameStepSetup);
    // Adds the frames top to bottom in the order Direction, Step polarity, Step format.
    for (int k : {DirectOutputPolarity, OutputPolarity, StepOutput}) {
        bitFrames[k]->setParent(frameStepSetup);
        stepLayout->addWidget(bitFrames[k]);
    }
    // The three step-output frames that EnableStepperControls and DisableStepperControls switch
    // together.
    m_stepperFrames = {bitFrames[StepOutput], bitFrames[OutputPolarity], bitFrames[DirectOutputPolarity]};
    auto* ampAxes = makeFrame(pages[0], QStringLiteral("frameAmpSelectAxis"), QStringLiteral("Select Axis"));
    optAmpSelectAxis1 = new AxisOptionRow(ampAxes, QStringLiteral("optAmpSelectAxis1"), AxisOptions,
                                          [](int i) { return QString::number(i + 1); });
    auto* ampAxesLayout = new QGridLayout(ampAxes);
    // Places the options three to a column: row i % 3, column i / 3, so option 4 (axis 5) sits at
    // row 1, column 1.
    for (int i = 0; i < AxisOptions; ++i)
        ampAxesLayout->addWidget(optAmpSelectAxis1->option(i), i % 3, i / 3);
    auto* ampLeft = new QVBoxLayout;
    ampLeft->addWidget(motorType);
    ampLeft->addWidget(bitFrames[ServoDacOutput]);
    ampLeft->addWidget(ampAxes);
    auto* ampRight = new QVBoxLayout;
    ampRight->addWidget(bitFrames[AmpEnableOutput]);
    ampRight->addWidget(bitFrames[AmpInput]);
    ampRight->addStretch(1);
    for (int k : {ServoDacOutput, AmpEnableOutput, AmpInput})
        bitFrames[k]->setParent(pages[0]);
    auto* ampLayout = new QHBoxLayout(pages[0]);
    ampLayout->addLayout(ampLeft);
    ampLayout->addWidget(frameStepSetup);
    ampLayout->addLayout(ampRight);

    // Tab 2: travel limits.
    auto* limitAxes = makeFrame(pages[1], QStringLiteral("frameLimitAxis"), QStringLiteral("Select Axis"));
    optLimitAxis = new AxisOptionRow(limitAxes, QStringLiteral("optLimitAxis"), AxisOptions,
                                     [](int i) { return QString::number(i + 1); });
    auto* limitAxesLayout = new QGridLayout(limitAxes);
    for (int i = 0; i < AxisOptions; ++i)
        limitAxesLayout->addWidget(optLimitAxis->option(i), i % 3, i / 3);
    auto* softLimits = makeFrame(pages[1], QStringLiteral("frameSoftLimitUnits"), QStringLiteral("Travel Software Limit"));
    auto* softLayout = new QGridLayout(softLimits);
    const char* signs[2] = {"(+)", "(-)"};
    const char* tips[2] = {"Enter Positive Software Travel Limit", "Enter Negative Software Travel Limit"};
    for (int i = 0; i < 2; ++i) {
        txtSoftLimitUnits[i] = new QLineEdit(softLimits);
        txtSoftLimitUnits[i]->setObjectName(QStringLiteral("txtSoftLimitUnits_%1").arg(i));
        txtSoftLimitUnits[i]->setToolTip(QLatin1String(tips[i]));
        lblLimitUnits[i] = label(softLimits, QStringLiteral("lblLimitUnits_%1").arg(i), QStringLiteral("units"));
        // Keeps room for the word "counts" plus 8 pixels, so the width stays put as the unit name
        // changes.
        lblLimitUnits[i]->setMinimumWidth(lblLimitUnits[i]->fontMetrics().horizontalAdvance(QStringLiteral("counts")) + 8);
        softLayout->addWidget(label(softLimits, QStringLiteral("lblSoftLimitSign_%1").arg(i), QLatin1String(signs[i])), i, 0);
        softLayout->addWidget(txtSoftLimitUnits[i], i, 1);
        softLayout->addWidget(lblLimitUnits[i], i, 2);
        m_limitBoxes[i] = new NumberBox(txtSoftLimitUnits[i], NumberBox::Kind::Double);
        // The handler writes to whichever axis m_axis names when the commit happens. That is why
        // every axis switch calls commitBoxes before changing m_axis: otherwise pending text would
        // land on the new axis.
        m_limitBoxes[i]->setCommitHandler([this, i](double value) {
            IMotion* m = motion();
            // With no link the value is neither stored nor marked edited.
            if (!m)
                return;
            if (i == 0)
                m->setPosTravelLimit(m_axis, value);
            else
                m->setNegTravelLimit(m_axis, value);
            // Marks SR for the (+) box and SL for the (-) box, so Apply sends that limit for this
            // axis.
            markEdited(m_axis, i == 0 ? SR : SL);
        });
        addNumberBox(m_limitBoxes[i]);
    }
    for (int k : {PosTravelLimit, HardLimitCheck, SoftLimitCheck})
        bitFrames[k]->setParent(pages[1]);
    auto* limitGrid = new QGridLayout(pages[1]);
    limitGrid->addWidget(bitFrames[PosTravelLimit], 0, 0);
    limitGrid->addWidget(bitFrames[HardLimitCheck], 0, 1);
    limitGrid->addWidget(limitAxes, 0, 2, 2, 1);
    limitGrid->addWidget(bitFrames[SoftLimitCheck], 1, 0);
    limitGrid->addWidget(softLimits, 1, 1);
    // Frames moved onto a page join Tab's round at its end: Tab goes by where they stand.
    TabOrder::chain({motorType, bitFrames[ServoDacOutput], ampAxes, frameStepSetup, bitFrames[AmpEnableOutput],
                     bitFrames[AmpInput]});
    TabOrder::chain({bitFrames[PosTravelLimit], bitFrames[HardLimitCheck], bitFrames[SoftLimitCheck], softLimits,
                     limitAxes});

    // Tab 3: digital ports.
    auto* portsLayout = new QGridLayout(pages[2]);
    // Each port gets an Input/Output pair and eight bit lamps. The lamps' frame is enabled only
    // while Output is chosen; optPortDirection_Click handles this.
    for (int p = 0; p < Ports; ++p) {
        const QString port = QLatin1String(kPortNames[p]);
        auto* direction = makeFrame(pages[2], QStringLiteral("framePort%1Direction").arg(port),
                                QStringLiteral("Define Port %1 Direction").arg(port));
        auto* directionGroup = new QButtonGroup(direction);
        auto* directionLayout = new QVBoxLayout(direction);
        const char* directions[2] = {"Input", "Output"};
        for (int i = 0; i < 2; ++i) {
            m_portDirection[p][i] = option(direction, QStringLiteral("optPort%1Direction_%2").arg(port).arg(i),
                                           QLatin1String(directions[i]));
            directionGroup->addButton(m_portDirection[p][i], i);
            directionLayout->addWidget(m_portDirection[p][i]);
            connect(m_portDirection[p][i], &QRadioButton::clicked, this, [this, p, i] { optPortDirectionChosen(p, i); });
        }
        auto* bits = makeFrame(pages[2], QStringLiteral("framePort%1Bits").arg(port), QStringLiteral("Port %1 Bit Settings").arg(port));
        auto* inner = new QWidget(bits);
        inner->setObjectName(QStringLiteral("framePort%1BitsInner").arg(port));
        auto* bitsGrid = new QGridLayout(inner);
        for (int k = 0; k < PortBits; ++k) {
            const int column = PortBits - 1 - k; // bit 7 leftmost
            bitsGrid->addWidget(label(inner, QStringLiteral("lblPort%1Bit_%2").arg(port).arg(k), QString::number(k)),
                                0, column, Qt::AlignHCenter);
            auto* indicator = new BitOnOff(inner);
            indicator->setObjectName(QStringLiteral("Port%1Bits_%2").arg(port).arg(k));
            // Fixed lamp size, so the eight lamps line up above their bit labels.
            indicator->setFixedSize(17, 17);
            bitsGrid->addWidget(indicator, 1, column, Qt::AlignHCenter);
            // A lamp click goes to portBit_Click, which confirms both port words are known before
            // keeping the change.
            connect(indicator, &BitOnOff::Click, this, [this, p, k] { portBit_Click(p, k); });
            m_portBits[p][k] = indicator;
        }
        auto* bitsLayout = new QVBoxLayout(bits);
        bitsLayout->addWidget(inner);
        m_portDirectionFrames[p] = direction;
        m_portBitFrames[p] = bits;
        m_portBitInner[p] = inner;
        portsLayout->addWidget(direction, p, 0);
        portsLayout->addWidget(bits, p, 1);
    }

    // Tab 4: analog inputs.
    m_analogPage = pages[3];
    auto* range = makeFrame(pages[3], QStringLiteral("frameSelectRange"), QStringLiteral("Select ADC Range"));
    auto* rangeGroup = new QButtonGroup(range);
    auto* rangeLayout = new QVBoxLayout(range);
    const char* ranges[2] = {"Unipolar", "Bipolar"};
    for (int i = 0; i < 2; ++i) {
        optSelectRange[i] = option(range, QStringLiteral("optSelectRange_%1").arg(i), QLatin1String(ranges[i]));
        rangeGroup->addButton(optSelectRange[i], i);
        rangeLayout->addWidget(optSelectRange[i]);
        // Range and gain clicks both go to analogModeChosen with the clicked button, which may
        // need to re-check it after showing the controller's mode.
        connect(optSelectRange[i], &QRadioButton::clicked, this, [this, i] { analogModeChosen(optSelectRange[i]); });
    }
    auto* gain = makeFrame(pages[3], QStringLiteral("frameADCGain"), QStringLiteral("Select ADC Gain"));
    auto* gainGroup = new QButtonGroup(gain);
    auto* gainLayout = new QVBoxLayout(gain);
    const char* gains[4] = {"1.25V", "2.50V", "5.00V", "10.0V"};
    for (int i = 0; i < 4; ++i) {
        optADCGain[i] = option(gain, QStringLiteral("optADCGain_%1").arg(i), QLatin1String(gains[i]));
        gainGroup->addButton(optADCGain[i], i);
        gainLayout->addWidget(optADCGain[i]);
        connect(optADCGain[i], &QRadioButton::clicked, this, [this, i] { analogModeChosen(optADCGain[i]); });
    }
    auto* status = makeFrame(pages[3], QStringLiteral("frameADCStatus"), QStringLiteral("ADC Status"));
    auto* statusGrid = new QGridLayout(status);
    statusGrid->addWidget(label(status, QStringLiteral("lblChannel"), QStringLiteral("Channel")), 0, 0);
    statusGrid->addWidget(label(status, QStringLiteral("lblVolts"), QStringLiteral("Volts")), 0, 1);
    for (int i = 0; i < AnalogChannels; ++i) {
        statusGrid->addWidget(label(status, QStringLiteral("lblADCChannel_%1").arg(i), QString::number(i + 1)), i + 1, 0);
        // The ADC boxes are read-only and show readings only; DoAnalogInput fills them.
        txtADCStatus[i] = new QLineEdit(status);
        txtADCStatus[i]->setObjectName(QStringLiteral("txtADCStatus_%1").arg(i));
        txtADCStatus[i]->setReadOnly(true);
        statusGrid->addWidget(txtADCStatus[i], i + 1, 1);
    }
    statusGrid->setRowStretch(AnalogChannels + 1, 1);
    auto* analogLeft = new QVBoxLayout;
    analogLeft->addWidget(range);
    analogLeft->addWidget(gain);
    analogLeft->addStretch(1);
    auto* analogLayout = new QHBoxLayout(pages[3]);
    analogLayout->addLayout(analogLeft);
    analogLayout->addWidget(status);

    // Tab 5: DAC offsets.
    auto* offsets = makeFrame(pages[4], QStringLiteral("frameDACOffset"), QStringLiteral("Set DAC Offset Compensation"));
    auto* offsetsGrid = new QGridLayout(offsets);
    offsetsGrid->addWidget(label(offsets, QStringLiteral("lblDACAxis"), QStringLiteral("Axis")), 0, 0);
    offsetsGrid->addWidget(label(offsets, QStringLiteral("lblDACOffset"), QStringLiteral("Offset")), 0, 1);
    offsetsGrid->addWidget(label(offsets, QStringLiteral("lblDACVolt"), QStringLiteral("(Volt)")), 0, 2);
    for (int i = 0; i < AxisOptions; ++i) {
        offsetsGrid->addWidget(label(offsets, QStringLiteral("lblDACAxis_%1").arg(i), QString::number(i + 1)), i + 1, 0);
        txtDACOffset[i] = new QLineEdit(offsets);
        txtDACOffset[i]->setObjectName(QStringLiteral("txtDACOffset_%1").arg(i));
        offsetsGrid->addWidget(txtDACOffset[i], i + 1, 1);
        // Unlike the limit boxes, each DAC box's handler captures its own row's axis, so its
        // commit does not depend on m_axis.
        m_dacBoxes[i] = new NumberBox(txtDACOffset[i], NumberBox::Kind::Single);
        const short axis = short(i + 1);
        m_dacBoxes[i]->setCommitHandler([this, axis](double value) {
            if (IMotion* m = motion()) {
                m->setDacOffset(axis, float(value));
                markEdited(axis, DO);
            }
        });
        addNumberBox(m_dacBoxes[i]);
    }
    offsetsGrid->setRowStretch(AxisOptions + 1, 1);
    auto* offsetsLayout = new QHBoxLayout(pages[4]);
    offsetsLayout->addWidget(offsets);
    offsetsLayout->addStretch(1);

    // Tab 6: feedback.
    auto* feedbackAxes = makeFrame(pages[5], QStringLiteral("frameAxFeedback"), QStringLiteral("Select Axis"));
    // Feedback options go four to a column (row i % 4), so option 5 (axis 6) sits at row 1, column
    // 1.
    optAxFeedback = new AxisOptionRow(feedbackAxes, QStringLiteral("optAxFeedback"), FeedbackOptions,
                                      [](int i) { return QString::number(i + 1); });
    auto* feedbackAxesLayout = new QGridLayout(feedbackAxes);
    for (int i = 0; i < FeedbackOptions; ++i)
        feedbackAxesLayout->addWidget(optAxFeedback->option(i), i % 4, i / 4);
    for (int k : {Feedback, Polarity})
        bitFrames[k]->setParent(pages[5]);
    auto* feedbackLayout = new QHBoxLayout(pages[5]);
    feedbackLayout->addWidget(feedbackAxes);
    feedbackLayout->addWidget(bitFrames[Feedback]);
    feedbackLayout->addWidget(bitFrames[Polarity]);

    const char* tabCaptions[6] = {"Amplifier I/O", "Travel Limit", "Digital I/O", "Analog I/O", "Servo DAC Offset",
                                  "Feedback"};
    for (int i = 0; i < 6; ++i)
        tabSetupAmpIO->addTab(pages[i], QLatin1String(tabCaptions[i]));

    // The handlers are attached only after all rows and pages are built.
    optAmpSelectAxis1->setHandler([this](int i) { optAmpSelectAxis1_Click(i); });
    optLimitAxis->setHandler([this](int i) { optLimitAxis_Click(i); });
    optAxFeedback->setHandler([this](int i) { optAxFeedback_Click(i); });

    btnHardwareApply =
        addButton(QStringLiteral("btnHardwareApply"), QStringLiteral("&Apply"), [this] { btnHardwareApply_Click(); });
    btnHardwareCancel =
        addButton(QStringLiteral("btnHardwareCancel"), QStringLiteral("&Cancel"), [this] { btnHardwareCancel_Click(); });
    setCancelButton(btnHardwareCancel);
    btnHardwareOK = addButton(QStringLiteral("btnHardwareOK"), QStringLiteral("&OK"), [this] { btnHardwareOK_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnHardwareApply);
    buttons->addWidget(btnHardwareCancel);
    buttons->addWidget(btnHardwareOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabSetupAmpIO);
    layout->addLayout(buttons);
}

// Clamps the global axis count into the option range. A count of 0 or below gives 0, and then
// every per-axis loop bounded by it does nothing.
int frmSetupHardware::axesShown() const
{
    return std::clamp<int>(KvlXGlobal::gMaxAxes, 0, AxisOptions);
}

int frmSetupHardware::feedbackAxesShown() const
{
    return std::clamp<int>(KvlXGlobal::gMaxFeedbackAxes, 0, FeedbackOptions);
}

void frmSetupHardware::Form_Load()
{
    bindLink();
    CGuiState* gui = guiState();
    // Every row follows the shared GUI state. Only the amplifier and limit rows may set the
    // current axis themselves; optAxFeedback_Click sets it for feedback axes only within
    // AxisOptions.
    optAmpSelectAxis1->follow(gui, false);
    optLimitAxis->follow(gui, false);
    optAxFeedback->follow(gui, false);
    optAxFeedback->setSetsCurrentAxis(false);
    // Axes 7 and 8 have no amplifier or limit option: the window starts on the first axis then.
    const short current = gui ? gui->CurrentAxis() : 1;
    // A current axis outside 1..AxisOptions falls back to 1. The feedback axis starts on the same
    // axis.
    m_axis = current >= 1 && current <= AxisOptions ? current : 1;
    m_feedbackAxis = m_axis;

    // With no link, or a bus type of 0, the window reads nothing and m_valuesShown stays false.
    // The snapshot still lets Cancel restore the cache.
    if (KVLComm1().isNull() || KVLComm1().BusType() == 0) {
        takeSnapshot();
        return;
    }
    KvlXGlobal::RestoreFormPosition(this);
    for (int a = 1; a <= FeedbackOptions; ++a)
        optAxFeedback->setAxisEnabled(a, gui && a <= gui->MaxFeedbackAxes());
    if (gui && gui->MaxAxes() < AxisOptions) {
        // The max with 1 means a MaxAxes of 0 or less disables every option from axis 1 up.
        for (int a = std::max<int>(gui->MaxAxes() + 1, 1); a <= AxisOptions; ++a) {
            optAmpSelectAxis1->setAxisEnabled(a, false);
            optLimitAxis->setAxisEnabled(a, false);
        }
    }
    tabSetupAmpIO->setCurrentIndex(0);

    {
        // All load-time reads run inside one Exchange scope, which closes before the controls are
        // filled. If the window is no longer loaded after the reads, nothing else is touched.
        Exchange busy(*this, false);
        ReadHardwareSettings();
        if (!isLoaded())
            return;
        if (gui && gui->MaxAnalogChannels() >= 1)
            DoAnalogInput();
        else
            disableAnalog();
        DoDacIO();
        DoDigitalIO();
        if (!isLoaded())
            return;
    }
    // DoAmpio and DoTravelLimit take a zero-based index, hence m_axis - 1.
    DoAmpio(m_axis - 1);
    optAmpSelectAxis1->selectAxis(m_axis);
    optLimitAxis->selectAxis(m_axis);
    optAxFeedback->selectAxis(m_axis);
    DoTravelLimit(m_axis - 1);
    DoFeedBack();
    // From here on showRecord refreshes the controls even when reads are not tracked.
    m_valuesShown = true;

    const QString& model = KvlXGlobal::gModel;
    // Disables the step output setup frame for three models and enables it for all others.
    frameStepSetup->setEnabled(model != QLatin1String("KVL410") && model != QLatin1String("KVL400")
                               && model != QLatin1String("KVL200"));
    // Taken after the reads, so Cancel restores the cache as the controller reported it.
    takeSnapshot();
}

void frmSetupHardware::ReadHardwareSettings()
{
    IMotion* m = motion();
    if (!m)
        return;
    // Reads ZB for every feedback axis, and the other seven values only for axes up to gMaxAxes.
    // With 8 feedback axes and 6 axes, axes 7 and 8 get ZB only. A reply of Gone stops all further
    // reads.
    const int feedbackAxes = std::clamp<int>(KvlXGlobal::gMaxFeedbackAxes, 0, ReadMarks::Axes);
    for (short a = 1; a <= feedbackAxes; ++a) {
        const QString axis = NumberText::blankSignedInteger(a);
        // Each query is the axis text, the mnemonic and '?'. ZH and ZS replies are parsed as
        // MarkedHex, ZB and ZA as Hex, the rest as Decimal.
        auto ask = [&](Field field, const char* mnemonic, ReadMarks::Reply form) {
            return readValue(a, field, axis + QLatin1String(mnemonic) + QLatin1Char('?'), form) != Read::Gone;
        };
        using R = ReadMarks::Reply;
        if (!ask(ZB, "ZB", R::Hex))
            return;
        if (a > KvlXGlobal::gMaxAxes)
            continue;
        if (!ask(QM, "QM", R::Decimal) || !ask(ZH, "ZH", R::MarkedHex) || !ask(ZS, "ZS", R::MarkedHex)
            || !ask(SR, "SR", R::Decimal) || !ask(SL, "SL", R::Decimal) || !ask(SN, "SN", R::Decimal)
            || !ask(ZA, "ZA", R::Hex))
            return;
    }
}

void frmSetupHardware::disableAnalog()
{
    for (QWidget* w : m_analogPage->findChildren<QWidget*>())
        w->setEnabled(false);
}

// Does nothing without analog channels, a link or a bus. The AM mode is controller-wide and is
// kept under axis 1.
void frmSetupHardware::DoAnalogInput()
{
    CGuiState* gui = guiState();
    IMotion* m = motion();
    if (!gui || !m || gui->MaxAnalogChannels() < 1 || KVLComm1().BusType() == 0)
        return;
    const Read read = readValue(1, AM, QStringLiteral(" 0AM?"), ReadMarks::Reply::Decimal);
    if (read == Read::Gone)
        return;
    // Only an answered reply moves the range and gain options. Any other result leaves them as
    // they were.
    if (read == Read::Answered)
        showAnalogMode();
    QString reply;
    const int status = KVLComm1().SendReadAscii(QStringLiteral(" 0RA?\r"), reply);
    // If the exchange reports failure after the RA query, the readings are not shown.
    if (!pump())
        return;
    // Readings that did not come leave the boxes as they were.
    const QString readings = reply.trimmed();
    if (status != 0 || readings.isEmpty() || readings.contains(QLatin1String("No data"))
        || readings.contains(QLatin1String("No Message")))
        return;
    // One field a channel; the last display takes the rest of the reply. A field that holds no
    // number is no reading and shows empty.
    const QStringList fields = reply.trimmed().split(QLatin1Char(','));
    const int channels = std::min<int>(gui->MaxAnalogChannels(), AnalogChannels);
    for (int i = 0; i < channels; ++i) {
        QString text;
        if (i < fields.size())
            text = i == channels - 1 ? fields.mid(i).join(QLatin1Char(',')) : fields.at(i);
        txtADCStatus[i]->setText(NumberText::readingText(text).value_or(QString()));
    }
}

void frmSetupHardware::showAnalogMode()
{
    IMotion* m = motion();
    if (!m)
        return;
    const int code = m->AnalogInputMode(1);
    // A code outside 0..7 leaves both option groups as they are.
    if (code >= 0 && code < 8) {
        optSelectRange[kAnalogModes[code].range]->setChecked(true);
        optADCGain[kAnalogModes[code].gain]->setChecked(true);
    }
}

// Returns -1 unless one range and one gain option are both checked. Example: Unipolar (0) with
// "2.50V" (1) matches table entry 6, so the result is 6.
int frmSetupHardware::chosenAnalogCode() const
{
    int range = -1;
    for (int i = 0; i < 2; ++i) {
        if (optSelectRange[i]->isChecked())
            range = i;
    }
    int gainIndex = -1;
    for (int i = 0; i < 4; ++i) {
        if (optADCGain[i]->isChecked())
            gainIndex = i;
    }
    for (int c = 0; c < 8; ++c) {
        if (kAnalogModes[c].range == range && kAnalogModes[c].gain == gainIndex)
            return c;
    }
    return -1;
}

void frmSetupHardware::takeAnalogChoice()
{
    // The options are the window's edit as soon as they are chosen; a code they cannot show
    // (9, say) stays as the controller gave it until a whole choice is made.
    IMotion* m = motion();
    const int code = chosenAnalogCode();
    if (m && code >= 0 && code != m->AnalogInputMode(1))
        m->setAnalogInputMode(1, short(code));
    // Marked edited even if the cache did not change, so Apply still sends the mode.
    markEdited(1, AM);
}

void frmSetupHardware::analogModeChosen(QRadioButton* chosen)
{
    // Once AM is known, a click simply takes the combined choice.
    if (isKnown(1, AM)) {
        takeAnalogChoice();
        return;
    }
    // The mode is one code for range and gain: the half not chosen must be the controller's.
    IMotion* m = motion();
    // An Exchange that cannot start leaves read as Unanswered. The options are then cleared
    // without a report.
    Exchange busy(*this, false);
    Read read = Read::Unanswered;
    if (m && busy) {
        read = readValue(1, AM, QStringLiteral(" 0AM?"), ReadMarks::Reply::Decimal);
    }
    if (read == Read::Gone)
        return;
    const int code = m ? m->AnalogInputMode(1) : -1;
    // Example: Bipolar is clicked before AM was read, and the controller answers 7 (Unipolar,
    // 1.25V). The options show that mode, then Bipolar is re-checked, which gives range 1 and gain
    // 0, so the code is 5.
    if (read == Read::Answered && code >= 0 && code < 8) {
        showAnalogMode();
        chosen->setChecked(true);
        takeAnalogChoice();
        return;
    }
    showNoChoice(optSelectRange[0]);
    showNoChoice(optADCGain[0]);
    if (busy)
        reportNotChanged(QStringLiteral("The analog input mode"));
}

// Reads DO for each shown axis. A known value is shown; an unknown one empties the box. A reply of
// Gone ends the loop and leaves the later boxes as they were.
void frmSetupHardware::DoDacIO()
{
    IMotion* m = motion();
    if (!m)
        return;
    for (short a = 1; a <= axesShown(); ++a) {
        const Read read =
            readValue(a, DO, NumberText::blankSignedInteger(a) + QStringLiteral("DO?"), ReadMarks::Reply::Decimal);
        if (read == Read::Gone)
            return;
        if (isKnown(a, DO))
            m_dacBoxes[a - 1]->show(m->DacOffset(a));
        else
            m_dacBoxes[a - 1]->clear();
    }
}

void frmSetupHardware::DoDigitalIO()
{
    if (KVLComm1().isNull())
        return;
    QString direction;
    QString state;
    // The port words are controller-wide queries with no axis prefix, recorded under axis 1.
    const int directionStatus = KVLComm1().SendReadAscii(QStringLiteral("BO?\r"), direction);
    const int stateStatus = KVLComm1().SendReadAscii(QStringLiteral("SB?\r"), state);
    double ignored = 0;
    // A word that did not come leaves its controls as they were (none chosen when nothing was
    // read yet): its digits are not the controller's.
    const bool directionRead =
        ReadMarks::replyValue(directionStatus, direction, ReadMarks::Reply::Hex, NumberText::Target::I32, ignored)
        || !tracksReads();
    const bool stateRead =
        ReadMarks::replyValue(stateStatus, state, ReadMarks::Reply::Hex, NumberText::Target::I32, ignored)
        || !tracksReads();
    if (directionRead)
        marks().markRead(1, BO);
    if (stateRead)
        marks().markRead(1, SB);
    // Digits the reply lacks read as 0.
    const QString directionBits = KvlXGlobal::HexToBinary(direction.trimmed());
    const QString stateBits = KvlXGlobal::HexToBinary(state.trimmed());
    // Port p's state is bits 8p to 8p+7 of SB, and its direction is bit p of BO. For example, SB
    // bit 10 is port B, bit 2.
    for (int p = 0; p < Ports; ++p) {
        if (stateRead) {
            // Rebuilt only from a read word. The last read value is what CheckBits keeps for
            // unclicked bits of ports whose lamps are not shown.
            m_portBitsRead[p] = 0;
            for (int k = 0; k < PortBits; ++k) {
                if (KvlXGlobal::GetBinaryBit(stateBits, short(8 * p + k)) == 1)
                    m_portBitsRead[p] |= 1 << k;
            }
        }
        if (directionRead)
            m_directionShown[p] = KvlXGlobal::GetBinaryBit(directionBits, short(p)) == 1 ? 1 : 0;
        showPortDirection(p);
        SetDigitalIOControls(p, stateBits, stateRead);
    }
}

void frmSetupHardware::showPortDirection(int Port)
{
    // A negative direction means none has been read yet, so neither option is checked.
    if (m_directionShown[Port] < 0)
        showNoChoice(m_portDirection[Port][0]);
    else
        m_portDirection[Port][m_directionShown[Port]]->setChecked(true);
    // Enables the bit lamps only while Output is checked.
    optPortDirection_Click(Port);
}

// Returns true only when both BO and SB are known, rereading them if needed. If the Exchange
// cannot start, it returns false with no report.
bool frmSetupHardware::readPortsAgain()
{
    if (isKnown(1, BO) && isKnown(1, SB))
        return true;
    Exchange busy(*this, false);
    if (!busy)
        return false;
    DoDigitalIO();
    if (!isLoaded())
        return false;
    if (isKnown(1, BO) && isKnown(1, SB))
        return true;
    reportNotChanged(QStringLiteral("The digital port setting"));
    return false;
}

void frmSetupHardware::optPortDirectionChosen(int Port, int Index)
{
    // Apply writes every port's direction and bits in one word each: all must be the controller's.
    if (!readPortsAgain()) {
        // Restores the shown direction, undoing the option the click checked. Skipped if the
        // window was unloaded during the reread.
        if (isLoaded())
            showPortDirection(Port);
        return;
    }
    m_directionShown[Port] = Index;
    showPortDirection(Port);
    // Both words are marked, because Apply sends the port bits only for ports set to Output.
    markEdited(1, BO);
    markEdited(1, SB);
}

void frmSetupHardware::portBit_Click(int Port, int Bit)
{
    // The lamp's value after the click. A failed reread flips it back to the other value.
    const bool chosen = m_portBits[Port][Bit]->Value();
    if (!readPortsAgain()) {
        if (isLoaded())
            m_portBits[Port][Bit]->setValue(!chosen);
        return;
    }
    // Set again because the reread in readPortsAgain may have redrawn the lamps from the
    // controller's word.
    m_portBits[Port][Bit]->setValue(chosen);
    // Records the bit as the operator's own; for example, Bit 3 adds 0x08. Apply keeps it even on
    // a port whose lamps are not shown.
    m_portBitsClicked[Port] |= 1 << Bit;
    markEdited(1, SB);
}

void frmSetupHardware::SetDigitalIOControls(int Port, const QString& Bits, bool haveBits)
{
    CGuiState* gui = guiState();
    const int channels = gui ? gui->MaxDigitalChannels() : 0;
    const int firstChannelOf[Ports] = {0, 8, 16};
    for (int p = 0; p < Ports; ++p) {
        // Disables every port whose first channel is at or past the channel count. With 16
        // channels only port C is disabled.
        if (channels > firstChannelOf[p])
            continue;
        m_portDirectionFrames[p]->setEnabled(false);
        m_portBitFrames[p]->setEnabled(false);
        m_portBitInner[p]->setEnabled(false);
        for (QRadioButton* o : m_portDirection[p])
            o->setEnabled(false);
        for (BitOnOff* bit : m_portBits[p]) {
            showLamp(bit, true, false);
            bit->setEnabled(false);
        }
    }
    if (Port < 0 || Port >= Ports)
        return;
    // Enables only the lamps that have a channel. With 12 channels, port B's bits 0 to 3 (channels
    // 8 to 11) are enabled and bits 4 to 7 are not.
    for (int k = 0; k < PortBits; ++k)
        m_portBits[Port][k]->setEnabled(8 * Port + k < channels);
    if (!haveBits) {
        // Bits never read are neither on nor off; ones read before stay as they were.
        if (!isKnown(1, SB)) {
            for (BitOnOff* bit : m_portBits[Port])
                showLamp(bit, false, false);
        }
        return;
    }
    const bool shown = portBitsShown(Port);
    for (int k = 0; k < PortBits; ++k)
        showLamp(m_portBits[Port][k], true, shown && KvlXGlobal::GetBinaryBit(Bits, short(8 * Port + k)) == 1);
}

bool frmSetupHardware::portBitsShown(int Port) const
{
    CGuiState* gui = guiState();
    const int channels = gui ? gui->MaxDigitalChannels() : 0;
    const QString& model = KvlXGlobal::gModel;
    // Port C's lamps are shown only on the two named models. Any port needs more channels than its
    // first bit number.
    return channels > 8 * Port
           && (Port != 2 || model == QLatin1String("KVL8100") || model == QLatin1String("KVL7100"));
}

// Returns a port's state byte for Apply. An out-of-range port gives 0.
short frmSetupHardware::CheckBits(int Port) const
{
    if (Port < 0 || Port >= Ports)
        return 0;
    int lamps = 0;
    for (int k = 0; k < PortBits; ++k) {
        if (m_portBits[Port][k]->Value())
            lamps |= 1 << k;
    }
    if (portBitsShown(Port))
        return short(lamps);
    // A port whose state the window does not show: the bits the operator clicked go out as the
    // lamps show them, the others as read.
    const int clicked = m_portBitsClicked[Port];
    // Example: read 0xA5 and clicked 0x01 with lamp 0 off give (0xA5 & ~0x01) | (0 & 0x01) = 0xA4.
    return short((m_portBitsRead[Port] & ~clicked) | (lamps & clicked));
}

void frmSetupHardware::optPortDirection_Click(int Port)
{
    m_portBitFrames[Port]->setEnabled(m_portDirection[Port][1]->isChecked());
}

void frmSetupHardware::EnableStepperControls()
{
    for (QGroupBox* f : m_stepperFrames)
        f->setEnabled(true);
}

void frmSetupHardware::DisableStepperControls()
{
    for (QGroupBox* f : m_stepperFrames)
        f->setEnabled(false);
}

void frmSetupHardware::DoAmpio(int Index)
{
    IMotion* m = motion();
    if (!m || Index < 0 || Index >= AxisOptions)
        return;
    const short a = short(Index + 1);
    // Showing the type selects its option only: a type 3 shown as "Stepper" stays 3.
    const qint32 type = m->MotorType(a);
    if (!isKnown(a, QM)) {
        showNoChoice(optAmpMotType[0]);
    } else if (type == 1) {
        optAmpMotType[0]->setChecked(true);
        DisableStepperControls();
    } else {
        optAmpMotType[type == 2 || type == 3 ? 1 : 2]->setChecked(true);
        EnableStepperControls();
    }
    for (int k : {StepOutput, OutputPolarity, DirectOutputPolarity, AmpInput, AmpEnableOutput, ServoDacOutput})
        showBitOption(k, a);
}

void frmSetupHardware::DoTravelLimit(int Index)
{
    IMotion* m = motion();
    if (!m || Index < 0 || Index >= AxisOptions)
        return;
    const short a = short(Index + 1);
    // Shows the limit and check options of the chosen axis. Each travel limit box shows its value
    // only once that value is known.
    for (int k : {HardLimitCheck, PosTravelLimit, SoftLimitCheck})
        showBitOption(k, a);
    const Field limits[2] = {SR, SL};
    for (int i = 0; i < 2; ++i) {
        if (isKnown(a, limits[i]))
            m_limitBoxes[i]->showText(NumberText::displayText(i == 0 ? m->PosTravelLimit(a) : m->NegTravelLimit(a), 4));
        else
            m_limitBoxes[i]->clear();
    }
    const int units = m->DisplacementUnits(a);
    // The unit name is shown only when SN was read and falls inside the names table. Otherwise
    // both unit labels go blank.
    const QString name = isKnown(a, SN) && units >= 0 && units < KvlXGlobal::UnitNameCount ? KvlXGlobal::gUnitNames[units]
                                                                                          : QString();
    for (QLabel* l : lblLimitUnits)
        l->setText(name);
}

void frmSetupHardware::DoFeedBack()
{
    IMotion* m = motion();
    if (!m)
        return;
    // Uses m_feedbackAxis, which can be an axis beyond the amplifier and limit rows.
    for (int k : {Polarity, Feedback})
        showBitOption(k, m_feedbackAxis);
}

void frmSetupHardware::showBitOption(int option, short axis)
{
    IMotion* m = motion();
    if (!m)
        return;
    const BitOption& b = kBitOptions[option];
    if (!isKnown(axis, b.word)) {
        showNoChoice(m_bitOptions[option][0]);
        return;
    }
    const bool set = (quint32(wordOf(*m, b.word, axis)) & b.bit) != 0;
    // Option 0 is checked when the bit's state agrees with firstSets. Example: Polarity has
    // firstSets false, so with 0x20 set in ZB, option 1 ("Invert Polarity") is checked.
    m_bitOptions[option][set == b.firstSets ? 0 : 1]->setChecked(true);
}

void frmSetupHardware::showWord(int field, short axis)
{
    for (int k = 0; k < BitOptions; ++k) {
        if (kBitOptions[k].word == field)
            showBitOption(k, axis);
    }
}

void frmSetupHardware::optBit_Click(int option, int index)
{
    IMotion* m = motion();
    if (!m)
        return;
    const BitOption& b = kBitOptions[option];
    // Feedback-word options act on the feedback axis; all other words act on the amplifier and
    // limit axis.
    const short a = b.word == ZB ? m_feedbackAxis : m_axis;
    if (!isKnown(a, b.word)) {
        // One bit of a word never read: the others would go back as guesses. Ask for it again.
        Exchange busy(*this, false);
        Read read = Read::Unanswered;
        if (busy) {
            // Uses the same query and reply form as ReadHardwareSettings: Hex for ZA and ZB,
            // MarkedHex for ZH and ZS.
            const bool hex = b.word == ZA || b.word == ZB;
            const char* mnemonic = b.word == ZA ? "ZA" : b.word == ZB ? "ZB" : b.word == ZH ? "ZH" : "ZS";
            read = readValue(a, b.word, NumberText::blankSignedInteger(a) + QLatin1String(mnemonic) + QLatin1Char('?'),
                             hex ? ReadMarks::Reply::Hex : ReadMarks::Reply::MarkedHex);
        }
        if (read == Read::Gone)
            return;
        if (read != Read::Answered) {
            showNoChoice(m_bitOptions[option][0]);
            if (busy)
                reportNotChanged(QStringLiteral("Axis %1's %2").arg(a).arg(wordName(b.word)));
            return;
        }
    }
    // Example: "Hardware Limit Check" option 1 ("Disabled") has firstSets true, so set is false
    // and a ZH word of 0x41 becomes 0x40.
    const bool set = (index == 0) == b.firstSets;
    const quint32 word = quint32(wordOf(*m, b.word, a));
    setWordOf(*m, b.word, a, qint32(set ? word | b.bit : word & ~b.bit));
    markEdited(a, b.word);
    // The other options of the word now show what was read.
    showWord(b.word, a);
}

void frmSetupHardware::optAmpMotType_Click(int Index)
{
    IMotion* m = motion();
    if (!m)
        return;
    // Option index to motor type. A type-3 axis becomes 2 once Stepper is clicked.
    const qint32 types[3] = {1, 2, 0};
    m->setMotorType(m_axis, types[Index]);
    markEdited(m_axis, QM);
    if (Index == 0)
        DisableStepperControls();
    else
        EnableStepperControls();
}

void frmSetupHardware::optAmpSelectAxis1_Click(int i)
{
    // Commits pending box text to the old axis before m_axis changes, then moves the limit row to
    // the same axis.
    commitBoxes();
    m_axis = short(i + 1);
    optLimitAxis->selectAxis(m_axis);
    DoAmpio(i);
}

void frmSetupHardware::optLimitAxis_Click(int i)
{
    commitBoxes();
    m_axis = short(i + 1);
    optAmpSelectAxis1->selectAxis(m_axis);
    DoTravelLimit(i);
}

void frmSetupHardware::optAxFeedback_Click(int i)
{
    m_feedbackAxis = short(i + 1);
    // Feedback axes beyond the amplifier options change only m_feedbackAxis. The amplifier and
    // limit axis and the current axis stay as they were.
    if (i < AxisOptions) {
        m_axis = m_feedbackAxis;
        if (CGuiState* gui = guiState())
            gui->setCurrentAxis(m_axis);
    }
    DoFeedBack();
}

void frmSetupHardware::mobjguistate_AxisChange(short NewAxis, short)
{
    // Commits first, so text typed for the old axis is not stored under the new one.
    commitBoxes();
    optAmpSelectAxis1->selectAxis(NewAxis);
    optLimitAxis->selectAxis(NewAxis);
    optAxFeedback->selectAxis(NewAxis);
}

void frmSetupHardware::ApplyHardwareSettings()
{
    IMotion* m = motion();
    if (!m)
        return;
    // Nothing is written when the Exchange cannot start.
    Exchange busy(*this, false);
    if (!busy)
        return;
    // 1-3: the ports.
    int mask = 0;
    QString portTexts[Ports];
    for (int p = 0; p < Ports; ++p) {
        if (m_portDirection[p][1]->isChecked()) {
            // Each Output port sends CheckBits as two uppercase hex digits, and each Input port
            // sends "00". Example: A output 0x05, B input, C output 0x80 give mask 5, "BO 05" and
            // "SB 0800005", with port C first.
            portTexts[p] = QStringLiteral("%1").arg(CheckBits(p), 2, 16, QLatin1Char('0')).toUpper();
            mask |= 1 << p;
        } else {
            portTexts[p] = QStringLiteral("00");
        }
    }
    writeValue(1, BO, QStringLiteral("port directions"), QStringLiteral("BO 0") + QString::number(mask), true, false);
    if (mask != 0)
        writeValue(1, SB, QStringLiteral("port bits"), QStringLiteral("SB 0") + portTexts[2] + portTexts[1] + portTexts[0],
                   true, false);
    // Clicked bits are dropped only once SB is known, so they still apply on a later Apply.
    if (isKnown(1, SB))
        m_portBitsClicked.fill(0);

    auto dacPass = [&] {
        for (short a = 1; a <= axesShown(); ++a)
            writeValue(a, DO, QStringLiteral("DAC offset"),
                       NumberText::blankSignedInteger(a) + QStringLiteral("DO") + NumberText::singleText(m->DacOffset(a)),
                       false, false);
    };
    dacPass();
    // Reads the port words back after writing them, which redraws the port controls.
    DoDigitalIO();

    CGuiState* gui = guiState();
    if (gui && gui->MaxAnalogChannels() > 0) {
        // A code the options cannot show (9, say) leaves them without a whole choice: it goes
        // back as the controller gave it, never as the code of an option nobody chose.
        int code = chosenAnalogCode();
        // With no full choice, the cached code is sent back unchanged.
        if (code < 0)
            code = m->AnalogInputMode(1);
        if (code != m->AnalogInputMode(1))
            m->setAnalogInputMode(1, short(code));
        writeValue(1, AM, QStringLiteral("analog input mode"), QStringLiteral("AM") + NumberText::blankSignedInteger(code),
                   true, false);
    } else {
        disableAnalog();
    }
    dacPass();

    const int feedbackAxes = std::clamp<int>(KvlXGlobal::gMaxFeedbackAxes, 0, ReadMarks::Axes);
    // ZB goes to every feedback axis; the other words and limits go only to the shown axes.
    for (short a = 1; a <= feedbackAxes; ++a)
        writeValue(a, ZB, wordName(ZB),
                   NumberText::blankSignedInteger(a) + QStringLiteral("ZB") + hexForm(m->FeedbackConfig(a)), false, false);
    for (short a = 1; a <= axesShown(); ++a) {
        const QString axis = NumberText::blankSignedInteger(a);
        // The limit words travel as the controller gives them ("41H") and as the cache's own
        // transfers send them: in hexadecimal. Decimal digits would be taken as hexadecimal ones.
        writeValue(a, ZH, wordName(ZH), axis + QStringLiteral("ZH") + hexForm(m->HardLimitConfig(a)), false, false);
        writeValue(a, ZS, wordName(ZS), axis + QStringLiteral("ZS") + hexForm(m->SoftLimitConfig(a)), false, false);
        writeValue(a, SR, QStringLiteral("positive travel limit"),
                   axis + QStringLiteral("SR") + NumberText::blankSignedDouble(m->PosTravelLimit(a)), false, false);
        writeValue(a, SL, QStringLiteral("negative travel limit"),
                   axis + QStringLiteral("SL") + NumberText::blankSignedDouble(m->NegTravelLimit(a)), false, false);
        writeValue(a, ZA, wordName(ZA),
                   axis + QStringLiteral("ZA") + hexForm(m->AmpIOConfig(a)), false, false);
        // Sent through hexForm; motor types 0 to 3 give the same digit in hex as in decimal.
        writeValue(a, QM, QStringLiteral("motor type"), axis + QStringLiteral("QM") + hexForm(m->MotorType(a)), false,
                   false);
    }
    reportUnwritten();
}

void frmSetupHardware::showRecord()
{
    // Demo mode shows what the window opened with; once a link is open the record is shown, also
    // in a window opened in demo mode.
    IMotion* m = motion();
    if (!m || (!m_valuesShown && !tracksReads()))
        return;
    // Bits clicked on ports of a controller whose words are no longer known are no edit any more.
    if (!isKnown(1, SB))
        m_portBitsClicked.fill(0);
    DoAmpio(m_axis - 1);
    DoTravelLimit(m_axis - 1);
    DoFeedBack();
    for (short a = 1; a <= axesShown(); ++a) {
        if (isKnown(a, DO))
            m_dacBoxes[a - 1]->show(m->DacOffset(a));
        else
            m_dacBoxes[a - 1]->clear();
    }
    CGuiState* gui = guiState();
    if (gui && gui->MaxAnalogChannels() >= 1 && isKnown(1, AM))
        showAnalogMode();
}

void frmSetupHardware::btnHardwareApply_Click()
{
    ApplyHardwareSettings();
}

void frmSetupHardware::btnHardwareCancel_Click()
{
    // Puts back the snapshot cache values; nothing is sent to the controller.
    restoreSnapshot();
    unloadSelf();
}

void frmSetupHardware::btnHardwareOK_Click()
{
    // Closes even when Apply wrote nothing, for example when no link or Exchange was available.
    ApplyHardwareSettings();
    unloadSelf();
}
